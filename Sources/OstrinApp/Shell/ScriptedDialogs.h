#pragma once

#include "Shell/Dialogs.h"

#include <deque>
#include <functional>
#include <variant>

// Dialogs that answer from a script and record what they were asked, in order. An unscripted panel is
// cancelled; an unscripted alert answers "Cancel" when it has it, else its first button, and leaves
// its checkbox as it was.
class ScriptedDialogs final : public Dialogs {
public:
    struct OpenPanel {
        FilePanelRequest request;
    };
    struct SavePanel {
        FilePanelRequest request;
    };
    struct Alert {
        AlertRequest request;
    };
    struct FolderShown {
        std::filesystem::path folder;
    };
    using Event = std::variant<OpenPanel, SavePanel, Alert, FolderShown>;

    // An alert's scripted answer: the button by its title, and the checkbox's state when given.
    struct AlertScript {
        QString button;
        std::optional<bool> checkbox;
    };

    // Answers, used from the front. A panel answer of nothing cancels.
    std::deque<std::optional<std::filesystem::path>> openPanelAnswers;
    std::deque<std::optional<std::filesystem::path>> savePanelAnswers;
    std::deque<AlertScript> alertAnswers;
    // Called while an alert is up, before it is answered (to act during a modal alert).
    std::function<void(const AlertRequest&)> duringAlert;
    bool folderShows = true;

    std::vector<Event> events;

    std::optional<std::filesystem::path> runOpenPanel(const FilePanelRequest& request) override;
    std::optional<std::filesystem::path> runSavePanel(const FilePanelRequest& request) override;
    AlertAnswer runAlert(const AlertRequest& request) override;
    bool showFolder(const std::filesystem::path& folder) override;

    // The alerts asked so far, in order.
    std::vector<AlertRequest> alerts() const;
    // The panels asked so far (open and save), in order.
    std::vector<FilePanelRequest> panels() const;
};
