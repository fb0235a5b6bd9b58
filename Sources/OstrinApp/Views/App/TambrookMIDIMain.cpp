// tambrook-midi: the desktop application users start.
//
//   tambrook-midi --build-info     prints the build information (one line of JSON) and ends, without a
//                                  display and without touching a file
//   tambrook-midi [FILE...] [-- FILE...]
//                                  opens the files once the main window shows; options are ignored,
//                                  and every argument after "--" is a file. A second launch hands its
//                                  files to the running application and ends.
#include "Build/OstrelBuild.h"
#include "Model/OstrinModelServices.h"
#include "Model/OstrinViewModel.h"
#include "Shell/ApplicationInfo.h"
#include "Shell/LaunchArguments.h"
#include "Shell/OstrelApplicationShell.h"
#include "Shell/OstrelMainWindow.h"
#include "Shell/OstrelSingleInstance.h"
#include "Shell/OstrelWindowLog.h"
#include "Shell/QtDialogs.h"
#include "Shell/TerminationSignals.h"
#include "Support/OstrelFrameUpdates.h"
#include "Support/OstrelResourceFolder.h"
#include "Updates/AppcastUpdateEngine.h"
#include "Updates/OstrelUpdateController.h"
#include "Updates/OstrelUpdateInstallWindow.h"
#include "Updates/UpdateLibraries.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

namespace {

// The update engine over the signed feed, with its own window for installations.
UpdateEngineFactory updateEngineFactory(const OstrinModelServices& services, const ApplicationInfo& info,
                                        QPointer<OstrelUpdateInstallWindow>& installWindow) {
    const std::string version =
        infoText(info, ApplicationInfoKeys::shortVersion).value_or(std::string(OstrelBuildIdentity::version));
    return appcastUpdateEngineFactory(AppcastUpdateEngineEnvironment::installed(
        services.executor, version, OstrelUpdateSettings::currentBuild(info),
        [&installWindow](std::shared_ptr<UpdateInstallSession> session) {
            OstrelUpdateInstallWindow::present(installWindow, std::move(session));
        }));
}

int runApplication(int argc, char* argv[], UpdateEngineUse updateEngineUse) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QApplication::setApplicationName(QStringLiteral("Tambrook MIDI"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tambrook-midi"));
    QApplication::setWindowIcon(QIcon(OstrelResourceFolder::file(QStringLiteral("Tambrook-Icon.png"))));
    // The tray keeps the application; only the quit rule ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    const QStringList files = LaunchArguments::files(QApplication::arguments(), QDir::currentPath());

    std::unique_ptr<OstrelSingleInstance> instance;
    const QString runtimeFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtimeFolder.isEmpty()) {
        std::fprintf(stderr,
                     "tambrook-midi: no runtime folder; a second launch will start a second application\n");
    } else {
        instance = std::make_unique<OstrelSingleInstance>(runtimeFolder);
        try {
            if (instance->claim() == OstrelSingleInstance::Role::secondary) {
                if (instance->forward(files)) {
                    return 0;
                }
                std::fprintf(stderr, "tambrook-midi: the running Tambrook MIDI did not answer at %s\n",
                             qPrintable(instance->socketPath()));
                return 1;
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tambrook-midi: %s; a second launch will start a second application\n",
                         error.what());
            instance.reset();
        }
    }

    std::unique_ptr<OstrelWindowLog> windowLog;
    if (const QString path = qEnvironmentVariable(OstrelWindowLog::environmentVariable); !path.isEmpty()) {
        windowLog = std::make_unique<OstrelWindowLog>(path);
    }

    TerminationSignals terminationSignals;
    OstrinModelServices services = OstrinModelServices::system();
    // Telemetry comes to the main thread at most once per frame of the display, as the windows repaint.
    OstrinModelOptions options;
    options.telemetryInterval = OstrelFrameUpdates::frameInterval(nullptr);
    // Loads the library and the preferences and starts connecting to the MIDI service.
    OstrinViewModel model(services, std::move(options));

    // After the model, before the frame: the frame installs the update hook after the quit hook. The
    // confirmation comes over the window that asked for the installation, the Updates window.
    OstrelApplicationShell* frame = nullptr;
    auto dialogs = std::make_shared<QtDialogs>([&frame]() -> QWidget* {
        if (QWidget* active = QApplication::activeWindow()) {
            return active;
        }
        return frame ? frame->mainWindow() : nullptr;
    });
    QPointer<OstrelUpdateInstallWindow> installWindow;
    const ApplicationInfo& info = compiledApplicationInfo();
    auto updates = std::make_shared<OstrelUpdateController>(
        info, OstrelBuild::channel(),
        OstrelUpdateControllerServices{.preferences = services.preferences,
                                       .clock = services.clock,
                                       .timers = services.timers,
                                       .mainThread = services.executor,
                                       .dialogs = dialogs,
                                       .makeEngine = updateEngineFactory(services, info, installWindow)},
        updateEngineUse);
    OstrelShellEnvironment environment{
        .preferences = services.preferences,
        .timers = services.timers,
        .dialogs = nullptr,
        .systemTray = QSystemTrayIcon::isSystemTrayAvailable(),
        .terminate = [] { QCoreApplication::exit(0); },
        .openExternalURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); },
        .donationURL = QUrl(QString::fromStdString(
            infoText(compiledApplicationInfo(), ApplicationInfoKeys::donationURL).value_or(std::string()))),
        .updates = updates,
        .makeServiceManager = {},
    };
    OstrelApplicationShell shell(model, std::move(environment));
    frame = &shell;
    QObject::connect(&terminationSignals, &TerminationSignals::received, &shell,
                     [&shell] { shell.quitController().requestQuit(); });
    if (instance) {
        QObject::connect(instance.get(), &OstrelSingleInstance::filesReceived, &shell,
                         [&shell](const QStringList& forwarded) { shell.openFiles(forwarded); });
    }
    shell.start(files);
    const int status = QApplication::exec();
    // Before the engine that its session belongs to.
    delete installWindow;
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    // Before the toolkit exists: no display is needed and nothing is read or written.
    if (LaunchArguments::isBuildInformationRequest(argc, argv)) {
        std::cout << OstrelBuild::informationJSON() << '\n' << std::flush;
        return 0;
    }
    // Before anything starts a thread. Without them the application runs on without its update engine.
    UpdateEngineUse updateEngineUse = UpdateEngineUse::start;
    try {
        initializeUpdateLibraries();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tambrook-midi: %s Updates are off for this run.\n", error.what());
        updateEngineUse = UpdateEngineUse::off;
    }
    return runApplication(argc, argv, updateEngineUse);
}
