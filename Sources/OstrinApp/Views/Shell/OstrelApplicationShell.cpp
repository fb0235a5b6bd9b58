#include "Shell/OstrelApplicationShell.h"

#include "Main/MainWindowView.h"
#include "Model/OstrinViewModel.h"
#include "Service/MIDIServiceManager.h"
#include "Shell/ApplicationInfo.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"
#include "Shell/OstrelAppHooks.h"
#include "Shell/OstrelAppRoot.h"
#include "Shell/OstrelFileController.h"
#include "Shell/OstrelFileText.h"
#include "Shell/OstrelMainWindow.h"
#include "Shell/OstrelMenuIcon.h"
#include "Shell/OstrelShellText.h"
#include "Shell/OstrelStatusMenu.h"
#include "Shell/OstrelWindowPlacement.h"
#include "Shell/OstrelWindowRegistry.h"
#include "Shell/QtDialogs.h"
#include "Support/OstrelResourceFolder.h"
#include "Updates/OstrelUpdateController.h"
#include "Updates/OstrelUpdateStrip.h"
#include "Updates/OstrelUpdateText.h"
#include "Updates/OstrelUpdatesPresenter.h"
#include "Updates/OstrelUpdatesView.h"
#include "Windows/OstrelAboutView.h"
#include "Windows/OstrelHelpView.h"
#include "Windows/OstrelProblemReportView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QSessionManager>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cassert>
#include <utility>

OstrelApplicationShell::OstrelApplicationShell(OstrinViewModel& model, OstrelShellEnvironment environment,
                                               QObject* parent)
    : QObject(parent), m_model(&model), m_environment(std::move(environment)),
      m_quit(m_environment.terminate),
      m_alwaysOnTop(new OstrelAlwaysOnTopSetting(m_environment.preferences, this)),
      m_windows(new OstrelWindowRegistry(this)), m_dialogs(m_environment.dialogs) {
    // Before any window exists: every quit asks whether the library is written.
    m_quit.setFinishSaving(OstrelAppHooks::finishSaving(m_model));
    // Then the update hook: no update installs before the library is written, copied and MIDI paused.
    assert(m_environment.updates && "the shell needs an update controller, configured or not");
    m_environment.updates->setPrepareInstallation(OstrelAppHooks::prepareInstallation(m_model));
    m_updatesPresenter =
        new OstrelUpdatesPresenter(*m_environment.updates, model, compiledApplicationInfo(), this);
    if (!m_dialogs) {
        m_dialogs = std::make_shared<QtDialogs>([this]() -> QWidget* { return mainWindow(); });
    }

    m_windows->add(OstrelWindowID::main, OstrelShellText::mainWindowTitle,
                   [this] { return makeMainWindow(); });
    m_windows->add(OstrelWindowID::about, OstrelShellText::aboutWindowTitle, [] {
        // Sized to its content, which the user cannot resize, and opened in the middle of the screen.
        // The desktop keeps its frame and title bar: without them the window could not be moved or
        // closed.
        auto* about = new OstrelAboutView;
        OstrelWindowPlacement::centreOnScreen(*about);
        return about;
    });
    m_windows->add(OstrelWindowID::manual, OstrelShellText::manualWindowTitle, [this] {
        return new OstrelHelpView(OstrelResourceFolder::path(), [this](const QUrl& url) {
            if (m_environment.openExternalURL) {
                m_environment.openExternalURL(url);
            }
        });
    });
    m_windows->add(OstrelWindowID::problemReport, OstrelShellText::problemReportWindowTitle,
                   [this] { return new OstrelProblemReportView(*m_model); });
    m_windows->add(OstrelWindowID::updates, OstrelShellText::updatesWindowTitle,
                   [this] { return new OstrelUpdatesView(*m_updatesPresenter); });

    m_statusMenu = std::make_unique<OstrelStatusMenu>(
        model, OstrelStatusMenu::Commands{.showMainWindow = [this] { showMainWindow(); },
                                          .quit = [this] { m_quit.requestQuit(); }});
    if (m_environment.systemTray) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setToolTip(OstrelShellText::applicationName);
        m_tray->setContextMenu(m_statusMenu.get());
        // The tray's item is a pull-down menu: a click shows the same menu as the context click.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                m_statusMenu->popup(QCursor::pos());
            }
        });
        refreshTrayIcon();
        m_tray->show();
    }
    // Quit requests of the toolkit and the desktop (QEvent::Quit), and the palette for the tray icon.
    qApp->installEventFilter(this);
#if QT_CONFIG(sessionmanager)
    connect(qApp, &QGuiApplication::commitDataRequest, this, &OstrelApplicationShell::sessionEnding,
            Qt::DirectConnection);
#endif
}

OstrelApplicationShell::~OstrelApplicationShell() {
    qApp->removeEventFilter(this);
    if (m_tray) {
        m_tray->hide();
    }
    // The windows go before the status menu and the file controller that they call.
    delete m_windows;
    m_windows = nullptr;
}

bool OstrelApplicationShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp) {
        if (event->type() == QEvent::Quit) {
            // QCoreApplication::quit() and the desktop's own requests would close every window and end
            // the loop; they go through the quit rule instead, which ends it with exit().
            m_quit.requestQuit();
            return true;
        }
        if (event->type() == QEvent::ApplicationPaletteChange) {
            refreshTrayIcon();
        }
    }
    return QObject::eventFilter(watched, event);
}

#if QT_CONFIG(sessionmanager)
void OstrelApplicationShell::sessionEnding(QSessionManager& manager) {
    // The desktop session waits for the answer in this call, so the quit hook runs to its end here. A
    // failed last write asks the session not to end, where the session lets the application ask; the
    // application then runs on, as after any refused quit.
    bool finished = false;
    bool succeeded = true;
    QEventLoop loop;
    OstrelAppHooks::finishSaving(m_model)([&](bool lastWriteSucceeded) {
        succeeded = lastWriteSucceeded;
        finished = true;
        loop.quit();
    });
    if (!finished) {
        loop.exec();
    }
    if (!succeeded && manager.allowsInteraction()) {
        manager.cancel();
        manager.release();
    }
}
#endif

void OstrelApplicationShell::refreshTrayIcon() {
    if (m_tray) {
        m_tray->setIcon(OstrelMenuIcon::icon(QGuiApplication::palette().color(QPalette::WindowText)));
    }
}

OstrelFileController& OstrelApplicationShell::files() {
    if (!m_files) {
        m_files = new OstrelFileController(*m_model, m_environment.preferences, *m_dialogs, this);
        connect(m_files, &OstrelFileController::idle, this, &OstrelApplicationShell::openPendingFiles);
    }
    return *m_files;
}

OstrelMainWindow* OstrelApplicationShell::mainWindow() const {
    return m_windows ? qobject_cast<OstrelMainWindow*>(m_windows->window(OstrelWindowID::main)) : nullptr;
}

QWidget* OstrelApplicationShell::makeMainWindow() {
    // One service manager per main view, which owns it.
    MIDIServiceManager* service =
        m_environment.makeServiceManager ? m_environment.makeServiceManager() : new MIDIServiceManager;
    auto* view = new MainWindowView(*m_model, *m_alwaysOnTop, *service, m_environment.timers,
                                    {.restoreLibrary = [this] { files().restoreLibrary(); },
                                     .openFolder = [this] { files().openFolder(); }});
    service->setParent(view);
    auto* root = new OstrelAppRoot(view, [this](const QString& path) {
        files().open(std::filesystem::path(QFile::encodeName(path).toStdString()));
    });
    OstrelFileCommands file{
        .open = [this] { files().open(); },
        .savePreset = [this] { files().savePreset(false); },
        .savePresetAs = [this] { files().savePreset(true); },
        .saveSetlistAs = [this] { files().save(OstrelFileKind::setlist); },
        .saveLibraryAs = [this] { files().save(OstrelFileKind::library); },
        .openFolder = [this] { files().openFolder(); },
        .configureStorage = [this] { files().configureStorage(); },
        .restoreLibrary = [this] { files().restoreLibrary(); },
        .retryLibraryAccess =
            [this] {
                if (m_model) {
                    m_model->retryLibraryAccess();
                }
            },
    };
    auto* window = new OstrelMainWindow(*m_model, *m_alwaysOnTop, root,
                                        {.openWindow = [this](const QString& id) { openWindow(id); },
                                         .quit = [this] { m_quit.requestQuit(); },
                                         .closeMayHide = [this] { return m_tray != nullptr; },
                                         .openDonationPage = donationPageOpener(),
                                         .file = std::move(file)});
    connect(window, &OstrelMainWindow::shown, this, &OstrelApplicationShell::mainWindowShown);
    root->setBottomStrip(new OstrelUpdateStrip(
        *m_updatesPresenter, [this] { openWindow(OstrelWindowID::updates); }, root));
    addUpdateCommand(*window);
    return window;
}

std::function<void()> OstrelApplicationShell::donationPageOpener() {
    if (m_environment.donationURL.isEmpty()) {
        return {};
    }
    return [this] {
        if (m_environment.openExternalURL) {
            m_environment.openExternalURL(m_environment.donationURL);
        }
    };
}

void OstrelApplicationShell::addUpdateCommand(OstrelMainWindow& window) {
    QMenu* menu = window.applicationMenu();
    const QList<QAction*> items = menu->actions();
    const qsizetype about = items.indexOf(window.aboutItem());
    QAction* next = about >= 0 && about + 1 < items.size() ? items[about + 1] : nullptr;
    auto* command = new QAction(QString::fromUtf8(OstrelUpdateText::checkForUpdatesCommand.data(),
                                                  OstrelUpdateText::checkForUpdatesCommand.size()),
                                menu);
    command->setMenuRole(QAction::NoRole);
    // Always enabled: without updates configured the check only sets the status that the window shows.
    connect(command, &QAction::triggered, this, [this] {
        m_environment.updates->check(true);
        openWindow(OstrelWindowID::updates);
    });
    menu->insertAction(next, command);
}

void OstrelApplicationShell::start(const QStringList& files) {
    queueFiles(files);
    showMainWindow();
}

void OstrelApplicationShell::openFiles(const QStringList& files) {
    queueFiles(files);
    const bool wasVisible = mainWindow() && mainWindow()->isVisible();
    showMainWindow();
    if (wasVisible) {
        QTimer::singleShot(0, this, &OstrelApplicationShell::openPendingFiles);
    }
}

void OstrelApplicationShell::showMainWindow() {
    openWindow(OstrelWindowID::main);
}

void OstrelApplicationShell::openWindow(const QString& id) {
    m_windows->open(id);
}

void OstrelApplicationShell::mainWindowShown() {
    // On the next turn, once the window is on screen: the storage question first, then the files.
    QTimer::singleShot(0, this, [this] {
        files().offerStorageSetupIfNeeded();
        openPendingFiles();
    });
}

void OstrelApplicationShell::queueFiles(const QStringList& files) {
    if (static_cast<std::size_t>(files.size()) <= OstrelFileText::maximumFilesAtOnce) {
        m_pendingFiles.append(files);
        return;
    }
    // Each file asks its own question; past a point that is a wall of alerts, not an answer.
    m_pendingFiles.append(files.mid(0, static_cast<qsizetype>(OstrelFileText::maximumFilesAtOnce)));
    const QString text = OstrelFileText::tooManyFiles(static_cast<std::size_t>(files.size()));
    QTimer::singleShot(0, this, [this, text] { m_dialogs->runAlert(fileErrorAlert(text)); });
}

void OstrelApplicationShell::openPendingFiles() {
    if (m_openingFiles || (m_files && m_files->isBusy())) {
        return;
    }
    m_openingFiles = true;
    while (!m_pendingFiles.isEmpty()) {
        OstrelMainWindow* window = mainWindow();
        if (!window || !window->isVisible()) {
            break;
        }
        window->root()->openURL(m_pendingFiles.takeFirst());
    }
    m_openingFiles = false;
}
