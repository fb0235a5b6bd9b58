/*
 * Implements the dialog interface for tests. Each call is first appended to events, then answered
 * from the front of a queue for its kind. Panels return the next queued path, or nothing once the
 * queue is empty. Alerts turn a scripted button title into its index, offset by firstAlertButton,
 * and throw when that title is not one of the request's buttons. alerts() and panels() filter the
 * recorded events afterwards, so a test fills the queues, runs the code under test, then inspects
 * what was asked.
 */
#include "Shell/ScriptedDialogs.h"

#include <stdexcept>

namespace {

// An exhausted queue gives nothing, the same as a scripted cancel, so every unscripted panel reads
// as cancelled.
std::optional<std::filesystem::path> takeFront(std::deque<std::optional<std::filesystem::path>>& answers) {
    if (answers.empty()) {
        return std::nullopt;
    }
    std::optional<std::filesystem::path> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
}

} // namespace

std::optional<std::filesystem::path> ScriptedDialogs::runOpenPanel(const FilePanelRequest& request) {
    events.emplace_back(OpenPanel{request});
    return takeFront(openPanelAnswers);
}

std::optional<std::filesystem::path> ScriptedDialogs::runSavePanel(const FilePanelRequest& request) {
    events.emplace_back(SavePanel{request});
    return takeFront(savePanelAnswers);
}

AlertAnswer ScriptedDialogs::runAlert(const AlertRequest& request) {
    events.emplace_back(Alert{request});
    // The hook runs after the alert is recorded, so it already sees this alert in alerts() and
    // events.
    if (duringAlert) {
        duringAlert(request);
    }
    // A script without a checkbox value falls back to this state; an alert with no checkbox always
    // answers false below.
    const bool initialCheckbox = request.checkbox && request.checkbox->checked;
    QString button;
    std::optional<bool> checkbox;
    if (!alertAnswers.empty()) {
        button = alertAnswers.front().button;
        checkbox = alertAnswers.front().checkbox;
        alertAnswers.pop_front();
    } else if (request.buttons.contains(QStringLiteral("Cancel"))) {
        button = QStringLiteral("Cancel");
    } else if (!request.buttons.isEmpty()) {
        button = request.buttons.front();
    }
    const qsizetype index = request.buttons.indexOf(button);
    if (index < 0) {
        throw std::logic_error("scripted alert answer \"" + button.toStdString() +
                               "\" is not a button of \"" + request.message.toStdString() + "\"");
    }
    // Example: buttons {"OK", "Cancel"} answered "Cancel" give index 1, so the answer is
    // firstAlertButton + 1.
    return {firstAlertButton + static_cast<int>(index),
            request.checkbox ? checkbox.value_or(initialCheckbox) : false};
}

bool ScriptedDialogs::showFolder(const std::filesystem::path& folder) {
    events.emplace_back(FolderShown{folder});
    return folderShows;
}

std::vector<AlertRequest> ScriptedDialogs::alerts() const {
    std::vector<AlertRequest> result;
    for (const Event& event : events) {
        if (const auto* alert = std::get_if<Alert>(&event)) {
            result.push_back(alert->request);
        }
    }
    return result;
}

std::vector<FilePanelRequest> ScriptedDialogs::panels() const {
    std::vector<FilePanelRequest> result;
    for (const Event& event : events) {
        if (const auto* open = std::get_if<OpenPanel>(&event)) {
            result.push_back(open->request);
        } else if (const auto* save = std::get_if<SavePanel>(&event)) {
            result.push_back(save->request);
        }
    }
    return result;
}
