#pragma once

#include "Shell/OstrelContentType.h"
#include "Shell/OstrelFileText.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <vector>

// An open or save panel: always one regular file, never a folder.
struct FilePanelRequest {
    QString title;
    // Shown with the panel when not empty.
    QString message;
    std::vector<OstrelContentType> allowedTypes;
    // Where the panel starts; the panel's own choice when absent.
    std::optional<std::filesystem::path> startFolder;
    // Save panels: the proposed file name.
    QString proposedName;
};

enum class AlertStyle { informational, warning };

struct AlertCheckbox {
    QString title;
    bool checked = false;
};

// A modal alert. The first button is the default one; a button "Cancel", when there is one, is also
// what Escape and closing the alert answer, and without one they answer nothing (the alert stays).
struct AlertRequest {
    AlertStyle style = AlertStyle::informational;
    QString message;
    QString informativeText;
    QStringList buttons;
    std::optional<AlertCheckbox> checkbox;
};

struct AlertAnswer {
    // The first button answers 1000, the second 1001, the third 1002.
    int button = 0;
    // The checkbox's state when the alert ended; false without a checkbox.
    bool checkboxChecked = false;
};

inline constexpr int firstAlertButton = 1000;

// The one alert of every file failure: a warning with the failure's own text and a single "OK".
inline AlertRequest fileErrorAlert(const QString& text) {
    return {.style = AlertStyle::warning,
            .message = OstrelFileText::errorAlertMessage,
            .informativeText = text,
            .buttons = {QStringLiteral("OK")},
            .checkbox = std::nullopt};
}

// What the file commands need of the desktop: the open and save panels, the alerts and the file
// manager. Calls block (the panels and alerts are application-modal) and run on the main thread.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen file; nothing when the panel was cancelled.
    virtual std::optional<std::filesystem::path> runOpenPanel(const FilePanelRequest& request) = 0;
    virtual std::optional<std::filesystem::path> runSavePanel(const FilePanelRequest& request) = 0;
    virtual AlertAnswer runAlert(const AlertRequest& request) = 0;
    // Shows the folder in the desktop's file manager; false when the desktop could not.
    virtual bool showFolder(const std::filesystem::path& folder) = 0;
};
