#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>

class OstrinViewModel;
class OstrelAlwaysOnTopSetting;
class OstrelAppRoot;

// The File menu's commands.
struct OstrelFileCommands {
    std::function<void()> open;
    std::function<void()> savePreset;
    std::function<void()> savePresetAs;
    std::function<void()> saveSetlistAs;
    std::function<void()> saveLibraryAs;
    std::function<void()> openFolder;
    std::function<void()> configureStorage;
    std::function<void()> restoreLibrary;
    std::function<void()> retryLibraryAccess;
};

// What the main window's menus and its close button ask of the application.
struct OstrelMainWindowCommands {
    // Opens (or brings forward) the window with the identifier.
    std::function<void(const QString&)> openWindow;
    // Asks the quit rule.
    std::function<void()> quit;
    // Whether closing the main window just closes it (true while the tray can bring it back).
    std::function<bool()> closeMayHide;
    // Opens the maker's donation page; absent in a build without one, which has no menu item for it.
    std::function<void()> openDonationPage;
    OstrelFileCommands file;
};

// The main window: the root view below the menu bar. Its menu bar holds the application menu
// ("About Tambrook MIDI", "Quit Tambrook MIDI"), File, Rig (edit mode and always on top) and Help.
//
// Closing it while the tray can bring it back closes it; without a tray, closing asks the quit rule
// and the window stays unless the application quits, so that the application never runs on without a
// window or a tray.
class OstrelMainWindow final : public QMainWindow {
    Q_OBJECT

public:
    OstrelMainWindow(OstrinViewModel& model, OstrelAlwaysOnTopSetting& alwaysOnTop, OstrelAppRoot* root,
                     OstrelMainWindowCommands commands, QWidget* parent = nullptr);

    OstrelAppRoot* root() const { return m_root; }

    QMenu* applicationMenu() const { return m_applicationMenu; }
    // The update command goes directly after this item.
    QAction* aboutItem() const { return m_about; }
    QAction* editModeItem() const { return m_editMode; }
    QAction* alwaysOnTopItem() const { return m_alwaysOnTop; }

signals:
    // The window was shown (opened, or shown again), not when it comes back from being minimised.
    void shown();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildApplicationMenu();
    void buildFileMenu();
    void buildRigMenu(OstrinViewModel& model, OstrelAlwaysOnTopSetting& alwaysOnTop);
    void buildHelpMenu();

    OstrelAppRoot* m_root;
    OstrelMainWindowCommands m_commands;
    QMenu* m_applicationMenu = nullptr;
    QAction* m_about = nullptr;
    QAction* m_editMode = nullptr;
    QAction* m_alwaysOnTop = nullptr;
};
