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
#include "Shell/OstrelSingleInstance.h"
#include "Shell/OstrelWindowLog.h"
#include "Shell/TerminationSignals.h"
#include "Support/OstrelResourceFolder.h"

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

namespace {

int runApplication(int argc, char* argv[]) {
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
    // Loads the library and the preferences and starts connecting to the MIDI service.
    OstrinViewModel model(services, OstrinModelOptions{});
    OstrelShellEnvironment environment{
        .preferences = services.preferences,
        .timers = services.timers,
        .dialogs = nullptr,
        .systemTray = QSystemTrayIcon::isSystemTrayAvailable(),
        .terminate = [] { QCoreApplication::exit(0); },
        .openExternalURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); },
        .donationURL = QUrl(QString::fromStdString(
            infoText(compiledApplicationInfo(), ApplicationInfoKeys::donationURL).value_or(std::string()))),
    };
    OstrelApplicationShell shell(model, std::move(environment));
    QObject::connect(&terminationSignals, &TerminationSignals::received, &shell,
                     [&shell] { shell.quitController().requestQuit(); });
    if (instance) {
        QObject::connect(instance.get(), &OstrelSingleInstance::filesReceived, &shell,
                         [&shell](const QStringList& forwarded) { shell.openFiles(forwarded); });
    }
    shell.start(files);
    return QApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    // Before the toolkit exists: no display is needed and nothing is read or written.
    if (LaunchArguments::isBuildInformationRequest(argc, argv)) {
        std::cout << OstrelBuild::informationJSON() << '\n' << std::flush;
        return 0;
    }
    return runApplication(argc, argv);
}
