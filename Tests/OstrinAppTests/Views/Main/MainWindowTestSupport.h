#pragma once

#include "Main/MainWindowView.h"
#include "Model/QtTimerScheduler.h"
#include "ModelTestSupport.h"
#include "Service/InMemoryServiceProbes.h"
#include "Service/MIDIServiceManager.h"
#include "Service/ServiceTestSupport.h"
#include "Shell/OstrelAlwaysOnTopSetting.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace mainwindowtest {

using namespace modeltest;

// Where the service manager of these tests looks. Only the administrator program is a real file (a
// script that records what it was asked); everything else the probes answer from memory.
inline MIDIServiceLayout serviceLayout(const std::string& elevationProgram) {
    MIDIServiceLayout layout;
    layout.bundleExecutable = "/opt/tambrook/libexec/footlink";
    layout.bundleStartScript = "/opt/tambrook/libexec/start-midi.sh";
    layout.bundleInstaller = "/opt/tambrook/libexec/manage-midi-service.sh";
    layout.installer = layout.bundleInstaller;
    layout.installedExecutable = "/usr/lib/ostrel-midi/footlink";
    layout.installedStartScript = "/usr/lib/ostrel-midi/start-midi.sh";
    layout.unitPath = "/etc/systemd/system/footlink.service";
    layout.queryProgram = "/usr/bin/systemctl";
    layout.socketPath = "/run/footlink.sock";
    layout.elevationProgram = elevationProgram;
    return layout;
}

inline InMemoryServiceProbes::File rootFile(ServiceFileEntry::Kind kind, mode_t permissions,
                                            const std::string& contents = {}) {
    InMemoryServiceProbes::File file;
    file.entry = {kind, 0, permissions};
    file.contents = contents;
    file.executable = kind == ServiceFileEntry::Kind::regular && (permissions & 0111) != 0;
    return file;
}

// A started model, the stored always-on-top flag and a service manager over probes in memory. The
// service's program and unit are there, so that every status refresh asks the query exactly once (the
// probes count the queries), and the installer is root's, so that a run reaches the administrator
// program.
struct MainWindowFixture {
    MainWindowFixture() { start(ModelHarness::options()); }

    // With these user presets, listed first in this order.
    explicit MainWindowFixture(const std::vector<ZI3MIDIPreset>& presets) {
        harness.storeUserPresets(presets);
        std::string order = "[";
        for (const ZI3MIDIPreset& preset : presets) {
            order += (order.size() > 1 ? ",\"" : "\"") + preset.id.string() + "\"";
        }
        harness.preferences->setValue("Ostrin_PresetOrder", QString::fromStdString(order + "]"));
        start(ModelHarness::options());
    }

    // Over a model made with these options (a library store, for example).
    explicit MainWindowFixture(OstrinModelOptions options) { start(std::move(options)); }

    ~MainWindowFixture() { pool.waitForDone(); }

    void start(OstrinModelOptions options) {
        harness.start(std::move(options));
        alwaysOnTop = std::make_unique<OstrelAlwaysOnTopSetting>(harness.preferences);
        servicetest::writeScript(installerFolder.file("pkexec"),
                                 "printf '%s\\n' \"$*\" >> '" + installerFolder.file("runs.log") + "'\n");
        using Kind = ServiceFileEntry::Kind;
        for (const char* folder : {"/", "/opt", "/opt/tambrook", "/opt/tambrook/libexec"}) {
            probes->setFile(folder, rootFile(Kind::directory, 0755));
        }
        probes->setFile(layout.installer, rootFile(Kind::regular, 0755, "#!/bin/sh\n"));
        probes->setFile(layout.bundleExecutable, rootFile(Kind::regular, 0755, "footlink"));
        probes->setFile(layout.unitPath, rootFile(Kind::regular, 0644, "[Service]\n"));
        service = std::make_unique<MIDIServiceManager>(layout, probes, &pool);
    }

    // Waits for the library writes asked for so far; gives the last one's result.
    bool finishSaves() {
        std::optional<bool> result;
        harness.model().finishPendingSaves([&result](bool succeeded) { result = succeeded; });
        harness.runUntil([&result] { return result.has_value(); });
        return result.value_or(false);
    }

    std::unique_ptr<MainWindowView> makeView() {
        return std::make_unique<MainWindowView>(
            harness.model(), *alwaysOnTop, *service, std::make_shared<QtTimerScheduler>(),
            MainWindowView::StorageCommands{.restoreLibrary = [this] { ++restoreLibraryCalls; },
                                            .openFolder = [this] { ++openFolderCalls; }});
    }

    // The installed copy made equal to the application's: a service that the query knows but that
    // does not answer its ping is unavailable.
    void installUnansweringService() {
        using Kind = ServiceFileEntry::Kind;
        probes->setFile(layout.installedExecutable, rootFile(Kind::regular, 0755, "footlink"));
        probes->setFile(layout.bundleStartScript, rootFile(Kind::regular, 0755, "start"));
        probes->setFile(layout.installedStartScript, rootFile(Kind::regular, 0755, "start"));
        service->refresh();
        EXPECT_TRUE(servicetest::processEventsUntil(
            [this] { return service->status() == MIDIServiceStatus::unavailable; }));
    }

    // The status refreshes asked for so far, each once its answer came back.
    int refreshes() {
        EXPECT_TRUE(pool.waitForDone(static_cast<int>(patience.count())));
        QCoreApplication::processEvents();
        return probes->queryCount();
    }

    // The mode word of every run of the administrator program, in order.
    std::vector<std::string> installerRuns() const {
        std::vector<std::string> runs;
        const std::string log = servicetest::readFile(installerFolder.file("runs.log")).value_or("");
        std::size_t start = 0;
        for (std::size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = log.substr(start, end - start);
            runs.push_back(line.substr(line.rfind(' ') + 1));
        }
        return runs;
    }

    // Waits for a run of the installer to end.
    void finishRun() {
        EXPECT_TRUE(servicetest::processEventsUntil([this] { return !service->isBusy(); }));
    }

    ModelHarness harness;
    QThreadPool pool;
    servicetest::TemporaryFolder installerFolder;
    MIDIServiceLayout layout = serviceLayout(installerFolder.file("pkexec"));
    std::shared_ptr<InMemoryServiceProbes> probes = std::make_shared<InMemoryServiceProbes>();
    std::unique_ptr<OstrelAlwaysOnTopSetting> alwaysOnTop;
    std::unique_ptr<MIDIServiceManager> service;
    int restoreLibraryCalls = 0;
    int openFolderCalls = 0;
};

// The buttons of an alert by their titles.
inline QPushButton* alertButton(QMessageBox* alert, const QString& title) {
    for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == title) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

inline QStringList alertButtonTitles(QMessageBox* alert) {
    QStringList titles;
    for (QAbstractButton* button : alert->buttons()) {
        titles << button->text();
    }
    titles.sort();
    return titles;
}

// Lets closed alerts and popups go, as the event loop would right after a click.
inline void deleteClosed() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace mainwindowtest
