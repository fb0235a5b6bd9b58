/*
 * Runs the built program as a separate process under QProcess, in isolated surroundings, to check
 * how it launches. On its own, --build-info prints one JSON line and writes no file. With further
 * arguments the program starts normally, and a second launch hands its file to the running
 * instance. ProgramSurroundings gives each process a temporary home and runtime folder, removes
 * display and XDG variables, and points the window-log variable at a file in the runtime folder.
 * The program writes to that log a line for each window or alert it shows, and the tests poll it
 * to learn what appeared.
 */
#include "Documents/OstrelDocument.h"
#include "Shell/ShellTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

using namespace shelltest;
using namespace std::chrono_literals;

namespace {

// A process is started and ended on a loaded machine; these deadlines are generous.
constexpr int processDeadlineMilliseconds = 60'000;
// Kept as a chrono duration for processUntil; the process calls take milliseconds instead.
constexpr auto windowDeadline = 60s;

// The program's surroundings: a home folder and a runtime folder of its own, no display.
class ProgramSurroundings {
public:
    ProgramSurroundings() {
        environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : environment.keys()) {
            // Removed so that the desktop session's folders and display do not reach the program
            // under test.
            if (name.startsWith("XDG_") || name == "DISPLAY" || name == "WAYLAND_DISPLAY") {
                environment.remove(name);
            }
        }
        environment.insert("HOME", home.path());
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        // The runtime folder is restricted to its owner, as the XDG base directory rules require
        // of XDG_RUNTIME_DIR.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("TAMBROOK_MIDI_WINDOW_LOG", runtime.filePath("windows.log"));
    }

    // The storage question answered before, as after a first run.
    void recordStorageChoice() {
        // Writes the settings file under the temporary home, where the program is expected to read
        // it.
        QDir(home.path()).mkpath(".config/Ostrel");
        QFile settings(home.filePath(".config/Ostrel/Tambrook MIDI.conf"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\nOstrel_StorageSetupV2=true\n");
    }

    void start(QProcess& process, const QStringList& arguments) {
        process.setProcessEnvironment(environment);
        // The program's path comes from a compile-time macro.
        process.start(TAMBROOK_MIDI_PROGRAM, arguments);
        ASSERT_TRUE(process.waitForStarted(processDeadlineMilliseconds));
    }

    QStringList windowLog() const {
        QFile log(runtime.filePath("windows.log"));
        // A missing log reads as empty, so waiting simply polls until the program has written it.
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        // Skipping empty parts drops the piece after the trailing newline.
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    bool waitForLogLine(const QString& line) const {
        return processUntil([&] { return windowLog().contains(line); }, windowDeadline);
    }

    QTemporaryDir home;
    QTemporaryDir runtime;
    QProcessEnvironment environment;
};

QStringList filesUnder(const QString& folder) {
    QStringList files;
    // Hidden entries and subfolders are included, so even a dot-folder created under home is
    // noticed.
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        files.append(entries.next());
    }
    return files;
}

const QString mainWindowLine = "window OstrelMainWindow Tambrook MIDI";

TEST(LaunchProcess, BuildInformationNeedsNoDisplayAndTouchesNoFile) {
    ProgramSurroundings surroundings;
    // With no platform, no runtime folder and no log, build information must still come out.
    surroundings.environment.remove("QT_QPA_PLATFORM");
    surroundings.environment.remove("TAMBROOK_MIDI_WINDOW_LOG");
    surroundings.environment.remove("XDG_RUNTIME_DIR");
    QProcess process;
    surroundings.start(process, {"--build-info"});
    ASSERT_TRUE(process.waitForFinished(processDeadlineMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();

    const QByteArray output = process.readAllStandardOutput();
    // Exactly one newline, at the very end, makes the output a single line.
    ASSERT_TRUE(output.endsWith('\n'));
    EXPECT_EQ(output.count('\n'), 1) << "one line";
    const nlohmann::json information = nlohmann::json::parse(output.toStdString());
    std::set<std::string> keys;
    for (const auto& [key, value] : information.items()) {
        keys.insert(key);
    }
    EXPECT_EQ(keys, (std::set<std::string>{"build", "channel", "combinedAudioDevelopment", "midiInput",
                                           "protocolVersion", "sourceFingerprint", "version"}));
    // The home folder stays empty, so no file was written.
    EXPECT_EQ(filesUnder(surroundings.home.path()), QStringList{});
}

TEST(LaunchProcess, WithFurtherArgumentsItStartsOpensNothingAndEndsOnTermAfterTheDrain) {
    ProgramSurroundings surroundings;
    surroundings.recordStorageChoice();
    QProcess process;
    // With an extra argument, --build-info is not honoured: the program starts as usual.
    surroundings.start(process, {"--build-info", "--foo"});
    ASSERT_TRUE(surroundings.waitForLogLine(mainWindowLine)) << process.readAllStandardError().toStdString();

    process.terminate(); // SIGTERM
    ASSERT_TRUE(process.waitForFinished(processDeadlineMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // Nothing was written to standard output, so no build information was printed.
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray()) << "no build information";
    EXPECT_EQ(surroundings.windowLog(), QStringList{mainWindowLine}) << "the main window only, no alert";
}

TEST(LaunchProcess, ASecondLaunchHandsItsFileToTheRunningApplication) {
    ProgramSurroundings surroundings;
    surroundings.recordStorageChoice();
    QTemporaryDir documents;
    const QString presetFile = documents.filePath("Handed Over.ostlpres");
    {
        ZI3MIDIPreset preset = ZI3MIDIPreset::defaultDynamic();
        // A fixed id makes the preset the same on every run.
        preset.id = ZI3UUID::fromString("3F2504E0-4F89-41D3-9A0C-0305E82C3301").value();
        preset.name = "Handed Over";
        QFile file(presetFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(
            OstrelDocument::make(OstrelFileKind::preset, "Handed Over", {preset}, {}, std::nullopt)
                .encoded()));
    }
    QProcess first;
    surroundings.start(first, {});
    ASSERT_TRUE(surroundings.waitForLogLine(mainWindowLine)) << first.readAllStandardError().toStdString();

    QProcess second;
    surroundings.start(second, {presetFile});
    // The second process ends on its own with exit code 0 once it has passed the file on.
    ASSERT_TRUE(second.waitForFinished(processDeadlineMilliseconds));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(surroundings.waitForLogLine("alert Import 1 preset?"));
    // The handed-over file raised its import alert in the first instance, and no second main
    // window appeared.
    EXPECT_EQ(surroundings.windowLog().count(mainWindowLine), 1) << "no second main window";

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(processDeadlineMilliseconds));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
