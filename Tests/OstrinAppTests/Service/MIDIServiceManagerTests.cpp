// The manager on the event loop: its refreshes against held-back probes, and its installer runs with
// a stand-in for pkexec that records its arguments, writes to standard error and exits as told.
#include "Service/InMemoryServiceProbes.h"
#include "Service/MIDIServiceManager.h"
#include "Service/SystemServiceProbes.h"
#include "ServiceTestSupport.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace servicetest {
namespace {

// Lets a blocked thread go on once it is opened. Every wait has a deadline.
class Gate final {
public:
    void open() {
        const std::lock_guard guard(m_lock);
        m_open = true;
        // notify_all under the lock wakes every waiter, and the flag stays set, so later waits
        // return at once.
        m_changed.notify_all();
    }
    bool wait() {
        std::unique_lock guard(m_lock);
        // Returns false only when 20 seconds pass without open, so a test can assert instead of
        // hanging.
        return m_changed.wait_for(guard, 20s, [this] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false; // guarded by m_lock
};

// Builds an in-memory file for the probes; only its contents and its executable bit are set.
InMemoryServiceProbes::File regularFile(std::string contents, bool executable) {
    InMemoryServiceProbes::File file;
    file.contents = std::move(contents);
    file.executable = executable;
    return file;
}

// Files of a current installation, so that every refresh queries and then pings.
std::shared_ptr<InMemoryServiceProbes> currentInstallation(const MIDIServiceLayout& layout) {
    auto probes = std::make_shared<InMemoryServiceProbes>();
    probes->setFile(layout.bundleExecutable, regularFile("binary", true));
    probes->setFile(layout.installedExecutable, regularFile("binary", true));
    probes->setFile(layout.bundleStartScript, regularFile("script", true));
    probes->setFile(layout.installedStartScript, regularFile("script", true));
    // The bundled and installed copies hold the same contents, and the unit file exists but is not
    // executable.
    probes->setFile(layout.unitPath, regularFile("[Service]\n", false));
    return probes;
}

// Lets every task of the pool end and then delivers what they posted.
void settle(QThreadPool& pool) {
    // The 20000 ms bounds the wait; processEvents then delivers the signals the pool's tasks
    // queued for the main thread.
    ASSERT_TRUE(pool.waitForDone(20'000));
    QCoreApplication::processEvents();
}

TEST(MIDIServiceManager, StartsDisabledAndIdleAndRefreshesAtOnce) {
    ensureApplication();
    QThreadPool pool;
    const MIDIServiceLayout layout = MIDIServiceLayout::installed();
    auto probes = currentInstallation(layout);
    probes->setPingAnswer(true);

    MIDIServiceManager manager(layout, probes, &pool);
    EXPECT_EQ(manager.status(), MIDIServiceStatus::disabled);
    EXPECT_FALSE(manager.isBusy());
    EXPECT_EQ(manager.errorMessage(), std::nullopt);
    // Status reads disabled until the refresh started by the constructor lands, and then turns
    // enabled.
    EXPECT_TRUE(processEventsUntil([&] { return manager.status() == MIDIServiceStatus::enabled; }));
}

TEST(MIDIServiceManager, KeepsTheResultOfTheLaterRefreshWhenTheEarlierOneFinishesLast) {
    ensureApplication();
    QThreadPool pool;
    // Four threads let the blocked earlier refresh and the later one run at the same time.
    pool.setMaxThreadCount(4);
    const MIDIServiceLayout layout = MIDIServiceLayout::installed();
    auto probes = currentInstallation(layout);
    probes->setPingAnswer(true);
    Gate earlierMayAnswer;
    Gate earlierIsAsking;
    probes->setQueryAnswer([&] {
        // The constructor's refresh fails its query, but only after the later refresh has answered.
        earlierIsAsking.open();
        earlierMayAnswer.wait();
        // The earlier refresh opens its gate, blocks, and once released answers 3, after the later
        // refresh has finished.
        return std::optional<int>(3);
    });

    MIDIServiceManager manager(layout, probes, &pool);
    ASSERT_TRUE(earlierIsAsking.wait());
    // The answer is swapped before refresh(), so the later refresh answers 0 without blocking.
    probes->setQueryAnswer([] { return std::optional<int>(0); });
    std::vector<MIDIServiceStatus> shown;
    // Connected after the constructor, so shown holds only the changes from here on.
    QObject::connect(&manager, &MIDIServiceManager::statusChanged,
                     [&shown](MIDIServiceStatus status) { shown.push_back(status); });
    manager.refresh();
    EXPECT_TRUE(processEventsUntil([&] { return manager.status() == MIDIServiceStatus::enabled; }));

    earlierMayAnswer.open();
    settle(pool);
    EXPECT_EQ(manager.status(), MIDIServiceStatus::enabled);
    // The earlier result arrives last and is dropped, so statusChanged fired once, for enabled.
    EXPECT_EQ(shown, std::vector<MIDIServiceStatus>{MIDIServiceStatus::enabled});
    // One query per refresh, and both ran to the end.
    EXPECT_EQ(probes->queryCount(), 2);
}

TEST(MIDIServiceManager, DropsARefreshThatFinishesAfterTheManagerIsGone) {
    ensureApplication();
    QThreadPool pool;
    const MIDIServiceLayout layout = MIDIServiceLayout::installed();
    auto probes = currentInstallation(layout);
    Gate mayAnswer;
    Gate isAsking;
    probes->setQueryAnswer([&] {
        isAsking.open();
        mayAnswer.wait();
        return std::optional<int>(0);
    });
    {
        MIDIServiceManager manager(layout, probes, &pool);
        ASSERT_TRUE(isAsking.wait());
    }
    mayAnswer.open();
    settle(pool);
    // The task still goes on to ping after the manager is gone; only what it reports is dropped.
    EXPECT_EQ(probes->pingCount(), 1);
}

// The installer and pkexec laid out in a folder that only root can change, the service files
// current and the unit absent, so that a refresh after a run that installs the unit tells.
struct InstallerRun {
    explicit InstallerRun(const std::string& pkexecBody) : fixture(folder) {
        // The unit starts absent, so the first refresh sees no unit.
        std::filesystem::remove(fixture.layout.unitPath);
        writeScript(fixture.layout.queryProgram,
                    "printf '%s\\n' \"$*\" >> '" + folder.file("queries.log") + "'\nexit 0\n");
        writeScript(fixture.layout.elevationProgram,
                    "printf '%s\\0' \"$@\" > '" + folder.file("pkexec.arguments") + "'\necho run >> '" +
                        folder.file("pkexec.log") + "'\necho '[Service]' > '" + fixture.layout.unitPath +
                        "'\n" + pkexecBody);
        pool.setMaxThreadCount(4);
    }

    int pkexecRuns() const { return lineCount(folder.file("pkexec.log")); }
    int queries() const { return lineCount(folder.file("queries.log")); }
    std::vector<std::string> pkexecArguments() const {
        std::vector<std::string> arguments;
        const std::string contents = readFile(folder.file("pkexec.arguments")).value_or("");
        std::size_t start = 0;
        // Splits on the NUL written after each argument, so blanks, quotes and line breaks come
        // back whole; a missing file gives no arguments.
        for (std::size_t end; (end = contents.find('\0', start)) != std::string::npos; start = end + 1) {
            arguments.push_back(contents.substr(start, end - start));
        }
        return arguments;
    }
    static int lineCount(const std::string& path) {
        const std::string contents = readFile(path).value_or("");
        // Counts newlines, one per logged run or query; a missing file counts 0.
        return static_cast<int>(std::count(contents.begin(), contents.end(), '\n'));
    }

    TemporaryFolder folder;
    ServiceFixture fixture;
    QThreadPool pool;
};

struct OutcomeCase {
    const char* shows;
    std::string pkexecBody;
    std::optional<QString> errorMessage;
};

TEST(MIDIServiceManager, ShowsWhatAFailedInstallerRunSaysAndRefreshesAfterEveryRun) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer must be owned by root";
    }
    ensureApplication();
    // Each row's body exits as given. nullopt is expected for success, for a dismissed prompt
    // (exit 126) and for a failure with nothing on standard error; the failing row prints two
    // blanks, boom and a blank line, and boom alone is expected.
    const std::vector<OutcomeCase> cases = {
        {"success", "exit 0\n", std::nullopt},
        {"the password prompt dismissed", "echo 'Request dismissed' >&2\nexit 126\n", std::nullopt},
        {"a failing installer", "printf '  boom\\n\\n' >&2\nexit 1\n", QStringLiteral("boom")},
        {"not authorised", "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
         QStringLiteral("Error executing command as another user: Not authorized")},
        {"a failure without a message", "exit 1\n", std::nullopt},
        {"ended by a signal", "echo 'half done' >&2\nkill -KILL $$\n", QStringLiteral("half done")},
    };
    for (const OutcomeCase& row : cases) {
        InstallerRun run(row.pkexecBody);
        MIDIServiceManager manager(run.fixture.layout, std::make_shared<SystemServiceProbes>(), &run.pool);
        settle(run.pool);
        ASSERT_EQ(manager.status(), MIDIServiceStatus::disabled) << row.shows;
        // A prior text lets the test check that repair clears it when the run starts.
        manager.setErrorMessage(QStringLiteral("an earlier failure"));

        manager.repair();
        EXPECT_TRUE(manager.isBusy()) << row.shows;
        EXPECT_EQ(manager.errorMessage(), std::nullopt) << row.shows << ": cleared when the run starts";
        ASSERT_TRUE(processEventsUntil([&] { return !manager.isBusy(); })) << row.shows;
        EXPECT_EQ(manager.errorMessage(), row.errorMessage) << row.shows;
        EXPECT_TRUE(processEventsUntil([&] { return manager.status() == MIDIServiceStatus::unavailable; }))
            << row.shows << ": the refresh after the run sees the unit the run wrote";
        // The installer path and the mode repair arrive as two separate arguments.
        EXPECT_EQ(run.pkexecArguments(), (std::vector<std::string>{run.fixture.layout.installer, "repair"}))
            << row.shows;
    }
}

TEST(MIDIServiceManager, RunsTheInstallerOnceWhenAskedTwiceWhileItRuns) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer must be owned by root";
    }
    ensureApplication();
    InstallerRun run("exit 0\n");
    MIDIServiceManager manager(run.fixture.layout, std::make_shared<SystemServiceProbes>(), &run.pool);
    manager.repair();
    manager.repair();
    // The second repair and the enable arrive while the first run is busy and are dropped, so one
    // run with repair is logged.
    manager.enable();
    ASSERT_TRUE(processEventsUntil([&] { return !manager.isBusy(); }));
    EXPECT_EQ(run.pkexecRuns(), 1);
    EXPECT_EQ(run.pkexecArguments(), (std::vector<std::string>{run.fixture.layout.installer, "repair"}));
}

struct RefusalCase {
    const char* shows;
    std::function<void(InstallerRun&)> change;
    QString errorMessage;
};

TEST(MIDIServiceManager, RefusesAMissingOrReplaceableInstallerWithATextAlone) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "handing files to another account needs root";
    }
    ensureApplication();
    const std::vector<RefusalCase> cases = {
        {"no installer", [](InstallerRun& run) { std::filesystem::remove(run.fixture.layout.installer); },
         MIDIServiceManager::missingInstallerMessage},
        {"the program's tree holds no installer, though root's is in place",
         [](InstallerRun& run) {
             MIDIServiceLayout& layout = run.fixture.layout;
             layout.installer = run.folder.file("system/libexec/tambrook-midi/manage-midi-service.sh");
             writeFile(layout.installer, "#!/bin/bash\nexit 0\n", 0755);
             // The system path holds an installer, but the bundled one is removed, and the manager
             // still reports the installer missing.
             std::filesystem::remove(layout.bundleInstaller);
         },
         MIDIServiceManager::missingInstallerMessage},
        {"the installer's folder belongs to another account",
         [](InstallerRun& run) {
             const std::string folder = std::filesystem::path(run.fixture.layout.installer).parent_path();
             // chown needs root, which is why the test skips without it.
             chown(folder.c_str(), nobody, nobody);
         },
         MIDIServiceManager::untrustedInstallerMessage},
        {"the installer is writable by its group",
         [](InstallerRun& run) { chmod(run.fixture.layout.installer.c_str(), 0775); },
         MIDIServiceManager::untrustedInstallerMessage},
    };
    for (const RefusalCase& row : cases) {
        InstallerRun run("exit 0\n");
        std::filesystem::remove(run.fixture.layout.unitPath);
        writeFile(run.fixture.layout.unitPath, "[Service]\n");
        row.change(run);
        MIDIServiceManager manager(run.fixture.layout, std::make_shared<SystemServiceProbes>(), &run.pool);
        settle(run.pool);
        // The query count after the constructor's refresh; a refused enable must add none.
        const int queriesBefore = run.queries();

        manager.enable();
        EXPECT_FALSE(manager.isBusy()) << row.shows;
        // The refusal is synchronous: enable returns not busy, with the text already set.
        EXPECT_EQ(manager.errorMessage(), row.errorMessage) << row.shows;
        settle(run.pool);
        EXPECT_EQ(run.queries(), queriesBefore) << row.shows << ": no refresh follows";
        EXPECT_EQ(run.pkexecRuns(), 0) << row.shows;
    }
}

// The build tree as the build lays it out, with the system's side in a folder of the test: no unit,
// and a stand-in for pkexec that records any run.
TEST(MIDIServiceManager, ABuildRunFromItsFolderOffersToEnableAndRefusesWithoutAskingForAPassword) {
    ensureApplication();
    const TemporaryFolder folder;
    const ServiceFixture system(folder);
    MIDIServiceLayout layout =
        MIDIServiceLayout::forProgramFolder(std::string(MIDI_SERVICE_BUILD_DIR) + "/bin");
    for (const std::string& field :
         {layout.bundleExecutable, layout.bundleStartScript, layout.bundleInstaller}) {
        EXPECT_TRUE(field.starts_with(std::string(MIDI_SERVICE_BUILD_DIR) + "/libexec/tambrook-midi/"))
            << field;
    }
    EXPECT_EQ(readFile(layout.bundleExecutable), readFile(FOOTLINK_PROGRAM));
    EXPECT_EQ(readFile(layout.bundleStartScript),
              readFile(std::string(MIDI_SERVICE_PACKAGING_OUTPUT_DIR) + "/start-midi.sh"));
    // The bundled executable and start script match their build outputs, while the build lays out
    // no installer.
    EXPECT_FALSE(std::filesystem::exists(layout.bundleInstaller));
    layout.installer = system.layout.installer;
    layout.installedExecutable = system.layout.installedExecutable;
    layout.installedStartScript = system.layout.installedStartScript;
    layout.unitPath = system.layout.unitPath;
    layout.queryProgram = system.layout.queryProgram;
    layout.socketPath = system.layout.socketPath;
    // Every system-side path comes from the test folder's fixture, and pkexec points into that
    // folder too.
    layout.elevationProgram = folder.file("bin/pkexec");
    writeScript(layout.elevationProgram, "echo run >> '" + folder.file("pkexec.log") + "'\n");
    std::filesystem::remove(layout.unitPath);
    QThreadPool pool;

    MIDIServiceManager manager(layout, std::make_shared<SystemServiceProbes>(), &pool);
    settle(pool);
    EXPECT_EQ(manager.status(), MIDIServiceStatus::disabled);

    for (const QString& mode : {QStringLiteral("enable"), QStringLiteral("repair")}) {
        // The text is cleared before each mode, so the second check cannot pass on the first
        // mode's text.
        manager.setErrorMessage(std::nullopt);
        manager.run(mode);
        EXPECT_FALSE(manager.isBusy()) << mode.toStdString();
        EXPECT_EQ(manager.errorMessage(), MIDIServiceManager::missingInstallerMessage) << mode.toStdString();
    }
    settle(pool);
    // No log file means pkexec never started for either mode.
    EXPECT_FALSE(std::filesystem::exists(folder.file("pkexec.log")));
    EXPECT_EQ(manager.status(), MIDIServiceStatus::disabled);
}

TEST(MIDIServiceManager, TellsWhyItCouldNotAskForAdministratorRightsAndRefreshes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer must be owned by root";
    }
    ensureApplication();
    InstallerRun run("exit 0\n");
    // With no elevation program, the launch itself fails.
    std::filesystem::remove(run.fixture.layout.elevationProgram);
    writeFile(run.fixture.layout.unitPath, "[Service]\n");
    MIDIServiceManager manager(run.fixture.layout, std::make_shared<SystemServiceProbes>(), &run.pool);
    settle(run.pool);
    const int queriesBefore = run.queries();
    // The one query comes from the constructor's refresh.
    ASSERT_EQ(queriesBefore, 1);

    manager.enable();
    ASSERT_TRUE(processEventsUntil([&] { return !manager.isBusy(); }));
    ASSERT_TRUE(manager.errorMessage());
    EXPECT_TRUE(manager.errorMessage()->startsWith(MIDIServiceManager::launchFailurePrefix))
        << manager.errorMessage()->toStdString();
    // The text starts with launchFailurePrefix and carries more after it.
    EXPECT_GT(manager.errorMessage()->size(), MIDIServiceManager::launchFailurePrefix.size());
    settle(run.pool);
    // Even a failed launch is followed by a refresh, which adds one query.
    EXPECT_EQ(run.queries(), queriesBefore + 1);
}

TEST(MIDIServiceManager, HandsQuotesBlanksAndLineBreaksToPkexecUnchanged) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer must be owned by root";
    }
    ensureApplication();
    InstallerRun run("exit 0\n");
    MIDIServiceLayout layout = run.fixture.layout;
    // The installer's folder name holds a single quote, double quotes, a backslash, $HOME,
    // backticks and a line break, and none of these may be expanded on the way to pkexec.
    layout.installer = run.folder.file("it's \"a\" \\ folder $HOME `id`\nnext line/manage-midi-service.sh");
    writeFile(layout.installer, "#!/bin/bash\n", 0755);
    MIDIServiceManager manager(layout, std::make_shared<SystemServiceProbes>(), &run.pool);

    // The mode holds a blank, both kinds of quote, a line break and a semicolon.
    const QString mode = QStringLiteral("re pair'\"\n;");
    manager.run(mode);
    ASSERT_TRUE(processEventsUntil([&] { return !manager.isBusy(); }));
    EXPECT_EQ(manager.errorMessage(), std::nullopt);
    // The arguments are split on NUL bytes, so equality means each one arrived byte for byte.
    EXPECT_EQ(run.pkexecArguments(), (std::vector<std::string>{layout.installer, mode.toStdString()}));
}

TEST(MIDIServiceManager, LetsARunningInstallerFinishWhenTheManagerGoes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the installer must be owned by root";
    }
    ensureApplication();
    // The pkexec body waits for a release file beside it, then writes finished and exits 1.
    InstallerRun run(
        "while [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.05; done\necho finished > \"$(dirname "
        "\"$0\")/finished\"\nexit 1\n");
    {
        MIDIServiceManager manager(run.fixture.layout, std::make_shared<SystemServiceProbes>(), &run.pool);
        manager.enable();
        ASSERT_TRUE(processEventsUntil([&] { return run.pkexecRuns() == 1; }));
    }
    writeFile(run.folder.file("bin/release"), "");
    // finished can appear only if the process outlived the manager.
    EXPECT_TRUE(processEventsUntil([&] { return readFile(run.folder.file("bin/finished")).has_value(); }));
    // Waits for the pool's task, so the test does not end while it still runs.
    settle(run.pool);
}

} // namespace
} // namespace servicetest
