#pragma once

#include "Model/ModelTimers.h"
#include "Model/Preferences.h"
#include "Shell/Dialogs.h"
#include "Shell/OstrelQuitController.h"

#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class MIDIServiceManager;
class OstrinViewModel;
class OstrelAlwaysOnTopSetting;
class OstrelFileController;
class OstrelMainWindow;
class OstrelStatusMenu;
class OstrelUpdateController;
class OstrelUpdatesPresenter;
class OstrelWindowRegistry;
class QSessionManager;
class QSystemTrayIcon;

// What the application frame takes from the platform, so that tests put their own in place.
struct OstrelShellEnvironment {
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<TimerScheduler> timers;
    // The file commands' panels and alerts; Qt's own, over the main window, when absent.
    std::shared_ptr<Dialogs> dialogs;
    // Whether the desktop has a system tray to put the status menu in.
    bool systemTray = false;
    // Ends the application; called once the quit rule allows it.
    std::function<void()> terminate;
    // Opens a web page in the user's browser.
    std::function<bool(const QUrl&)> openExternalURL;
    // The maker's donation page; empty in a build that has none.
    QUrl donationURL;
    // The update controller, made after the central model; required. A build without updates configured
    // still has one: its Updates window and status then say that updates are not configured.
    std::shared_ptr<OstrelUpdateController> updates;
    // The MIDI service's installer and health check for a new main window; the real one when absent.
    std::function<MIDIServiceManager*()> makeServiceManager;
};

// The application's frame around the central model: its windows, one of each; the tray with its status
// menu; the menu bar's commands; the quit rule that every quit goes through; the file controller, made
// on first use; and the files the application is asked to open, which go to the file controller one at
// a time once the main window shows.
//
// Main thread only.
class OstrelApplicationShell final : public QObject {
    Q_OBJECT

public:
    OstrelApplicationShell(OstrinViewModel& model, OstrelShellEnvironment environment,
                           QObject* parent = nullptr);
    ~OstrelApplicationShell() override;

    // Opens the main window; the files open once it shows.
    void start(const QStringList& files);
    // Files handed over by a later launch (none: it only asks for the main window): brings the main
    // window forward and opens them.
    void openFiles(const QStringList& files);
    // Opens the main window, or brings it forward, and activates it.
    void showMainWindow();
    void openWindow(const QString& id);

    OstrelQuitController& quitController() { return m_quit; }
    OstrelWindowRegistry& windows() { return *m_windows; }
    // Made on first use.
    OstrelFileController& files();
    OstrelAlwaysOnTopSetting& alwaysOnTop() { return *m_alwaysOnTop; }
    OstrelUpdatesPresenter* updatesPresenter() const { return m_updatesPresenter; }
    OstrelMainWindow* mainWindow() const;
    OstrelStatusMenu* statusMenu() const { return m_statusMenu.get(); }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    // Files waiting for the main window or for the file controller.
    const QStringList& pendingFiles() const { return m_pendingFiles; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeMainWindow();
    // Opens the donation page in the browser; none without a donation page, so that the Help menu
    // offers no item that leads nowhere.
    std::function<void()> donationPageOpener();
    void addUpdateCommand(OstrelMainWindow& window);
    void mainWindowShown();
    void queueFiles(const QStringList& files);
    void openPendingFiles();
    void refreshTrayIcon();
#if QT_CONFIG(sessionmanager)
    void sessionEnding(QSessionManager& manager);
#endif

    QPointer<OstrinViewModel> m_model;
    OstrelShellEnvironment m_environment;
    OstrelQuitController m_quit;
    OstrelAlwaysOnTopSetting* m_alwaysOnTop;
    OstrelWindowRegistry* m_windows;
    std::shared_ptr<Dialogs> m_dialogs;
    OstrelFileController* m_files = nullptr;
    OstrelUpdatesPresenter* m_updatesPresenter = nullptr;
    std::unique_ptr<OstrelStatusMenu> m_statusMenu;
    QSystemTrayIcon* m_tray = nullptr;
    QStringList m_pendingFiles;
    bool m_openingFiles = false;
};
