#pragma once

#include "Shell/Dialogs.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QMessageBox;

// The file commands' panels and alerts as Qt dialogs, application-modal, over the window that
// `parentWindow` gives (the main window when it is open). Texts are shown as plain text: preset names
// come from documents, and must not turn into markup or links.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(std::function<QWidget*()> parentWindow);

    std::optional<std::filesystem::path> runOpenPanel(const FilePanelRequest& request) override;
    std::optional<std::filesystem::path> runSavePanel(const FilePanelRequest& request) override;
    AlertAnswer runAlert(const AlertRequest& request) override;
    bool showFolder(const std::filesystem::path& folder) override;

    // The alert as it is shown, before it runs; `checkbox` receives its checkbox (nothing without one).
    // Public so that its buttons, defaults and texts can be checked without running it.
    static QMessageBox* makeAlert(const AlertRequest& request, QWidget* parent);

    // The name filter of a panel: the types' descriptions and their file patterns.
    static QString nameFilter(const std::vector<OstrelContentType>& types);

private:
    std::function<QWidget*()> m_parentWindow;
};
