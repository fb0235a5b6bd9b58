// One bridge per controller: the lock file held by a running service, and the managed start that
// first stops a development build left running from the project folder.
#include "ManagedBridge.h"
#include "TestSupport.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zi3::testing {
namespace {

namespace fs = std::filesystem;

// A started service is recognised by this line on its standard output; every test below waits for
// it, up to 20 seconds.
const std::string readyLine = "CoreMIDI source created: ";
// The whole standard error of a start refused by the held lock, newline included, since results
// are compared with EXPECT_EQ.
const std::string lockHeld = "error: Another MIDI service is already running\n";

// The live start passes the root check first; without root the tests below would only see it.
#define REQUIRE_ROOT()                                                                                       \
    if (geteuid() != 0) {                                                                                    \
        GTEST_SKIP() << "the live start needs root";                                                         \
    }

// An executable at B.app/Contents/MacOS/footlink points to the development build in B.app's
// folder: project/Tambrook MIDI.app/Contents/MacOS/footlink gives project/.build/debug/footlink,
// and /X.app/Contents/MacOS/footlink gives /.build/debug/footlink. Any other layout, including a
// lowercase "contents", gives nullopt.
TEST(ManagedBridge, FindsTheDevelopmentBuildNextToAnApplicationBundle) {
    TemporaryDirectory folder;
    const fs::path project = folder.path();
    // `stale` is nullopt where no development build is expected; `shows` names the row in a
    // failure message.
    struct Case {
        const char* shows;
        fs::path location;
        std::optional<fs::path> stale;
    };
    const std::vector<Case> cases = {
        {"an executable inside a bundle", project / "Tambrook MIDI.app/Contents/MacOS/footlink",
         project / ".build/debug/footlink"},
        {"the bundle may sit at the root", "/X.app/Contents/MacOS/footlink",
         fs::path("/.build/debug/footlink")},
        {"a folder that is not MacOS", project / "X.app/Contents/Resources/footlink", std::nullopt},
        {"a parent that is not Contents", project / "X.app/contents/MacOS/footlink", std::nullopt},
        {"a bundle without the app extension", project / "X.bundle/Contents/MacOS/footlink", std::nullopt},
        {"a plain build folder", project / "build/release/footlink", std::nullopt},
        {"a bare name", "footlink", std::nullopt},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(ManagedBridge::legacyExecutable(row.location), row.stale) << row.shows;
    }

    // Symbolic links in the project path are resolved, so the path compares with what the
    // kernel reports for a running process.
    fs::create_directories(project / "real/.build/debug");
    // The real folder is created first because fs::canonical throws for a path that does not
    // exist.
    fs::create_directory_symlink(project / "real", project / "linked");
    EXPECT_EQ(ManagedBridge::legacyExecutable(project / "linked/X.app/Contents/MacOS/footlink"),
              fs::canonical(project / "real") / ".build/debug/footlink");
}

// A process's executable path matches the canonical /proc/self/exe for this process; pid 0 and -1
// give nullopt.
TEST(ManagedBridge, ReadsTheExecutablePathOfAProcess) {
    EXPECT_EQ(ManagedBridge::executablePath(getpid()), fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(ManagedBridge::executablePath(0), std::nullopt);
    EXPECT_EQ(ManagedBridge::executablePath(-1), std::nullopt);

    // A development build that was rebuilt or removed while running still counts as running
    // from its path.
    TemporaryDirectory folder;
    const fs::path executable = folder.path() / "footlink";
    // A copy of sleep gives the child an executable path of its own inside the temporary folder.
    fs::copy_file("/bin/sleep", executable);
    RunningProcess process(command(executable.string(), {"60"}));
    // Polls every 5 ms, for at most 5 seconds, until the child reports the copied path. After the
    // deadline, the outcome is left to the expectation below.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ManagedBridge::executablePath(process.pid()) != executable.string() &&
           std::chrono::steady_clock::now() < deadline) {
        usleep(5'000);
    }
    // The file is removed while the process runs, and the path must still be reported exactly as
    // it was before the removal.
    fs::remove(executable);
    EXPECT_EQ(ManagedBridge::executablePath(process.pid()), executable.string());
}

// A stand-in for a development build left running: a copy of sleep at the project's
// .build/debug/footlink, so that its executable path is the one the managed start looks for.
class StaleDevelopmentBuild final {
public:
    // With `ignoresTerminate`, the copy keeps running after SIGTERM, which the give-up test needs.
    // The constructor returns once the copy reports its path, or after 5 seconds.
    StaleDevelopmentBuild(const fs::path& project, bool ignoresTerminate) {
        const fs::path executable = project / ".build/debug/footlink";
        fs::create_directories(executable.parent_path());
        fs::copy_file("/bin/sleep", executable);
        ProcessLaunch launch = command(executable.string(), {"60"});
        launch.ignoresTerminate = ignoresTerminate;
        m_process.emplace(launch);
        // Started once the kernel reports the copied executable for it.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ManagedBridge::executablePath(m_process->pid()) != executable.string() &&
               std::chrono::steady_clock::now() < deadline) {
            usleep(5'000);
        }
    }
    // m_process is always emplaced by the constructor, so this dereference needs no check.
    RunningProcess& process() { return *m_process; }

private:
    // Optional, so the process is launched only after the copy exists and the launch is
    // configured.
    std::optional<RunningProcess> m_process;
};

TEST(InstanceLock, ASecondServiceFailsWhileTheFirstHoldsTheLock) {
    REQUIRE_ROOT();
    TemporaryDirectory folder;
    RunningProcess first(simulatedService(folder, {}));
    ASSERT_TRUE(first.waitForOutputLine(readyLine, 20s));

    // The mode is masked with 0777 to drop the file-type bits, so only owner read and write may
    // remain.
    struct stat lockFile {};
    ASSERT_EQ(stat(folder.file("service.lock").c_str(), &lockFile), 0);
    EXPECT_EQ(lockFile.st_mode & 0777, 0600u);

    // The managed variant names a project folder with no development build in it, so it too
    // reaches the lock and is refused.
    ProcessLaunch managed = simulatedService(folder, {"--managed"});
    managed.environment["OSTREL_LEGACY_PROJECT"] = folder.file("project");
    // Both a plain --quiet start and a managed start must exit with status 1, print exactly
    // lockHeld, and write nothing to standard output.
    for (const ProcessLaunch& second : {simulatedService(folder, {"--quiet"}), managed}) {
        const ProcessResult result = runProcess(second);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, lockHeld);
        EXPECT_EQ(result.standardOutput, "") << "nothing of the second bridge was created";
    }

    // The first service stops with status 0 on SIGTERM. A third start then gets ready, which shows
    // the lock was released with the process.
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(10s).exitStatus, 0);

    // The lock goes with the process that held it.
    RunningProcess third(simulatedService(folder, {}));
    EXPECT_TRUE(third.waitForOutputLine(readyLine, 20s));
    third.signal(SIGINT);
    EXPECT_EQ(third.wait(10s).exitStatus, 0);
}

TEST(InstanceLock, ALockFileThatCannotBeCreatedStopsTheStart) {
    REQUIRE_ROOT();
    TemporaryDirectory folder;
    ProcessLaunch launch = simulatedService(folder, {});
    // The lock path lies inside a folder that does not exist, so the lock file cannot be created.
    launch.environment["FOOTLINK_SIM_LOCK"] = folder.file("missing-folder/service.lock");
    const ProcessResult result = runProcess(launch);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "error: Cannot create the MIDI service lock\n");
}

// The managed start sends SIGTERM to the build at project/.build/debug/footlink. The stale process
// must end by that signal within 5 seconds of the service becoming ready.
TEST(ManagedStart, StopsTheDevelopmentBuildNamedByTheProjectVariableAndTakesTheLock) {
    REQUIRE_ROOT();
    TemporaryDirectory folder;
    StaleDevelopmentBuild stale(folder.path() / "project", false);

    ProcessLaunch launch = simulatedService(folder, {"--managed"});
    launch.environment["OSTREL_LEGACY_PROJECT"] = folder.file("project");
    RunningProcess service(launch);
    ASSERT_TRUE(service.waitForOutputLine(readyLine, 20s));
    EXPECT_EQ(stale.process().wait(5s).terminatingSignal, SIGTERM);

    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(10s).exitStatus, 0);
}

TEST(ManagedStart, StopsTheDevelopmentBuildNextToItsApplicationBundle) {
    REQUIRE_ROOT();
    TemporaryDirectory folder;
    StaleDevelopmentBuild stale(folder.path(), false);
    // A copy of the service inside a bundle next to the stale build. The managed start finds the
    // build from its own path, with no project variable.
    const fs::path bundled = folder.path() / "Tambrook MIDI.app/Contents/MacOS/footlink";
    fs::create_directories(bundled.parent_path());
    fs::copy_file(footlinkSimProgram, bundled);

    ProcessLaunch launch = simulatedService(folder, {"--managed"});
    // The service runs from the bundled copy instead of footlinkSimProgram.
    launch.program = bundled.string();
    RunningProcess service(launch);
    ASSERT_TRUE(service.waitForOutputLine(readyLine, 20s));
    EXPECT_EQ(stale.process().wait(5s).terminatingSignal, SIGTERM);
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(10s).exitStatus, 0);
}

TEST(ManagedStart, LeavesADevelopmentBuildAloneWhenNotManaged) {
    REQUIRE_ROOT();
    TemporaryDirectory folder;
    StaleDevelopmentBuild stale(folder.path() / "project", false);

    ProcessLaunch launch = simulatedService(folder, {});
    launch.environment["OSTREL_LEGACY_PROJECT"] = folder.file("project");
    RunningProcess service(launch);
    ASSERT_TRUE(service.waitForOutputLine(readyLine, 20s));
    // A non-empty executable path shows the stale process is still alive.
    EXPECT_TRUE(ManagedBridge::executablePath(stale.process().pid())) << "the development build still runs";
    service.signal(SIGTERM);
    EXPECT_EQ(service.wait(10s).exitStatus, 0);
}

TEST(ManagedStart, GivesUpOnADevelopmentBuildThatIgnoresTheStopSignal) {
    REQUIRE_ROOT();
    TemporaryDirectory folder;
    // The stale build ignores SIGTERM, so the managed start waits and then gives up.
    StaleDevelopmentBuild stale(folder.path() / "project", true);

    ProcessLaunch launch = simulatedService(folder, {"--managed"});
    launch.environment["OSTREL_LEGACY_PROJECT"] = folder.file("project");
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = runProcess(launch);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "error: The previous MIDI service has not stopped; USB was not opened\n");
    // The stale build is given five seconds to stop before the start gives up.
    EXPECT_GE(waited, 5s) << "the stale build is given five seconds to stop";
    EXPECT_TRUE(ManagedBridge::executablePath(stale.process().pid())) << "it still runs";
    // No lock file exists afterwards, so the lock is taken only after the stale build is gone.
    EXPECT_FALSE(fs::exists(folder.file("service.lock")))
        << "the lock is taken only after the stale build is gone";
}

TEST(ManagedStart, OutsideAnApplicationBundleNeedsTheProjectVariable) {
    REQUIRE_ROOT();
    TemporaryDirectory folder;
    // With neither a bundle around the program nor the project variable, the managed start refuses
    // with status 1.
    const ProcessResult result = runProcess(simulatedService(folder, {"--managed"}));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "error: The managed MIDI helper must be started by its system service\n");
}

} // namespace
} // namespace zi3::testing
