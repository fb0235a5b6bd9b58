// The service status on real files, with a stand-in for the system's service query (a script that
// logs each run and exits as told) and a link server in this process answering the ping.
#include "Link/ZI3IPCServer.h"
#include "Service/MIDIServiceStatusProbe.h"
#include "Service/SystemServiceProbes.h"
#include "ServiceTestSupport.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace servicetest {
namespace {

// For absent no server is started, so nothing listens on the socket path. The other two start a
// server that answers every request with Pong or with Success.
enum class Service { absent, answersPong, answersSuccess };
// Who asks: this process, or an account without root's rights over files (the user of a desktop).
enum class Reader { thisProcess, plainAccount };

// One row of the table. change alters the fixture's files before the probe runs, queryStatus is
// the exit status the query script returns, and status is the expected result. queryRuns says
// whether the query script must log exactly one run, and pingAnswered whether the server must
// count exactly one Ping.
struct StatusCase {
    const char* shows;
    std::function<void(const MIDIServiceLayout&)> change;
    int queryStatus;
    Service service;
    MIDIServiceStatus status;
    bool queryRuns;
    bool pingAnswered;
    Reader reader = Reader::thisProcess;
};

// The change for rows that keep the fixture as it was built.
void nothing(const MIDIServiceLayout&) {}

// The folder that holds the application's service executable. Relative link targets written by the
// rows below resolve inside this folder.
std::string bundleFolder(const MIDIServiceLayout& layout) {
    return std::filesystem::path(layout.bundleExecutable).parent_path().string();
}

// Puts a symbolic link to `target` where the file was.
void replaceWithLink(const std::string& path, const std::string& target) {
    // The file is removed first because create_symlink fails when something already exists at the
    // path. A relative target resolves from the link's own folder.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
}

// Each run of the query script appends one line, so counting '\n' counts runs. A log that was
// never written, meaning no run, gives 0.
int lineCount(const std::string& path) {
    const std::optional<std::string> contents = readFile(path);
    return contents ? static_cast<int>(std::count(contents->begin(), contents->end(), '\n')) : 0;
}

// Each row builds its own TemporaryFolder and ServiceFixture inside the loop, so a change made by
// one row never reaches the next, and every row runs the real probe against real files.
TEST(MIDIServiceStatusProbe, DecidesTheStatusByTheTableOfFilesQueryAndPing) {
    const std::vector<StatusCase> cases = {
        {"the application has no service executable",
         [](const MIDIServiceLayout& layout) { std::filesystem::remove(layout.bundleExecutable); }, 0,
         Service::answersPong, MIDIServiceStatus::missing, false, false},
        {"the application's service executable is not executable",
         [](const MIDIServiceLayout& layout) { chmod(layout.bundleExecutable.c_str(), 0644); }, 0,
         Service::answersPong, MIDIServiceStatus::missing, false, false},
        {"no unit, though an installed copy exists",
         [](const MIDIServiceLayout& layout) { std::filesystem::remove(layout.unitPath); }, 0,
         Service::answersPong, MIDIServiceStatus::disabled, false, false},
        {"the installed start script differs by one byte, though the service answers",
         [](const MIDIServiceLayout& layout) {
             writeFile(layout.installedStartScript, "#!/bin/bash\nexec footlink --managee\n", 0755);
         },
         0, Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
        {"the installed executable differs in its last byte, past the first piece read",
         [](const MIDIServiceLayout& layout) {
             // This is 70,000 bytes in all. Per the row's name only the final byte differs, so a
             // comparison that stopped after its first piece would find the two copies equal.
             writeFile(layout.installedExecutable, std::string(69'999, 'x') + "y", 0755);
         },
         0, Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
        {"no installed start script, the query succeeds",
         [](const MIDIServiceLayout& layout) { std::filesystem::remove(layout.installedStartScript); }, 0,
         Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
        {"no installed start script, the query fails",
         [](const MIDIServiceLayout& layout) { std::filesystem::remove(layout.installedStartScript); }, 3,
         Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
        {"the installed start script is a FIFO that no one writes",
         [](const MIDIServiceLayout& layout) {
             // The regular file is removed first, since mkfifo fails on an existing path. A FIFO
             // with no writer blocks whoever opens it for reading, and the five-second check after
             // the probe shows the probe does not wait on it.
             std::filesystem::remove(layout.installedStartScript);
             mkfifo(layout.installedStartScript.c_str(), 0644);
         },
         0, Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
        {"the program's tree has no libexec/tambrook-midi beside its folder",
         [](const MIDIServiceLayout& layout) { std::filesystem::remove_all(bundleFolder(layout)); }, 0,
         Service::answersPong, MIDIServiceStatus::missing, false, false},
        {"the application's service executable is a folder",
         [](const MIDIServiceLayout& layout) {
             // The probe finds a folder where a file is expected and reports missing without
             // running the query.
             std::filesystem::remove(layout.bundleExecutable);
             std::filesystem::create_directory(layout.bundleExecutable);
         },
         0, Service::answersPong, MIDIServiceStatus::missing, false, false},
        {"the application's service executable is a link that leads nowhere",
         [](const MIDIServiceLayout& layout) { replaceWithLink(layout.bundleExecutable, "footlink.gone"); },
         0, Service::answersPong, MIDIServiceStatus::missing, false, false},
        {"the application's service executable is a link to a folder",
         [](const MIDIServiceLayout& layout) { replaceWithLink(layout.bundleExecutable, "."); }, 0,
         Service::answersPong, MIDIServiceStatus::missing, false, false},
        {"the application's service executable is a link to itself",
         [](const MIDIServiceLayout& layout) { replaceWithLink(layout.bundleExecutable, "footlink"); }, 0,
         Service::answersPong, MIDIServiceStatus::missing, false, false},
        {"the application's service executable is a link to an equal copy",
         [](const MIDIServiceLayout& layout) {
             // The real content is kept under another name and reached through a relative link.
             // The expected enabled result shows the probe follows the link and compares what it
             // points to.
             std::filesystem::rename(layout.bundleExecutable, bundleFolder(layout) + "/footlink.real");
             std::filesystem::create_symlink("footlink.real", layout.bundleExecutable);
         },
         0, Service::answersPong, MIDIServiceStatus::enabled, true, true},
        {"the application's start script is a link to a differing copy",
         [](const MIDIServiceLayout& layout) {
             // A two-line script whose content differs from the installed start script, reached
             // through a link.
             writeFile(bundleFolder(layout) + "/start-midi.other", "#!/bin/bash\nexit 1\n", 0755);
             replaceWithLink(layout.bundleStartScript, "start-midi.other");
         },
         0, Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
        {"the application's service executable differs from the installed one",
         [](const MIDIServiceLayout& layout) {
             // 70,000 bytes of 'z', so the executable differs from the installed copy from its
             // first byte on.
             writeFile(layout.bundleExecutable, std::string(70'000, 'z'), 0755);
         },
         0, Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
        {"the application's start script is missing",
         [](const MIDIServiceLayout& layout) { std::filesystem::remove(layout.bundleStartScript); }, 0,
         Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
        {"the application's folder cannot be searched by the user",
         [](const MIDIServiceLayout& layout) { chmod(bundleFolder(layout).c_str(), 0); }, 0,
         Service::answersPong, MIDIServiceStatus::missing, false, false, Reader::plainAccount},
        {"the application's start script cannot be read by the user",
         [](const MIDIServiceLayout& layout) { chmod(layout.bundleStartScript.c_str(), 0); }, 0,
         Service::answersPong, MIDIServiceStatus::updateAvailable, true, false, Reader::plainAccount},
        {"the application's service executable cannot be read by the user",
         [](const MIDIServiceLayout& layout) { chmod(layout.bundleExecutable.c_str(), 0111); }, 3,
         Service::answersPong, MIDIServiceStatus::updateAvailable, true, false, Reader::plainAccount},
        {"current, the query exits with 3", nothing, 3, Service::answersPong, MIDIServiceStatus::unavailable,
         true, false},
        {"current, the query program does not exist",
         [](const MIDIServiceLayout& layout) { std::filesystem::remove(layout.queryProgram); }, 0,
         Service::answersPong, MIDIServiceStatus::unavailable, false, false},
        {"current, known to the system, no socket", nothing, 0, Service::absent,
         MIDIServiceStatus::unavailable, true, false},
        {"current, known to the system, the service answers something else", nothing, 0,
         Service::answersSuccess, MIDIServiceStatus::unavailable, true, true},
        {"current, known to the system, the service answers pong", nothing, 0, Service::answersPong,
         MIDIServiceStatus::enabled, true, true},
    };
    for (const StatusCase& row : cases) {
        const TemporaryFolder folder;
        const ServiceFixture fixture(folder);
        const std::string queries = folder.file("queries.log");
        // The query script appends all of its arguments as one line to queries.log, then exits
        // with the row's status. The log path is single-quoted inside the script.
        writeScript(fixture.layout.queryProgram, "printf '%s\\n' \"$*\" >> '" + queries + "'\nexit " +
                                                     std::to_string(row.queryStatus) + "\n");
        // The change runs after the query script is written, so the row that removes queryProgram
        // removes this script.
        row.change(fixture.layout);

        // Only Ping requests are counted. Any other request is still answered, but the count stays
        // the same.
        std::atomic<int> pings = 0;
        std::unique_ptr<ZI3IPCServer> server;
        if (row.service != Service::absent) {
            const bool pong = row.service == Service::answersPong;
            // The handler holds pings by reference. server is declared after pings, so it is
            // destroyed first and never outlives the counter.
            server = std::make_unique<ZI3IPCServer>(
                fixture.layout.socketPath, [&pings, pong](const ZI3IPCRequest& request) -> ZI3IPCResponse {
                    if (std::holds_alternative<ZI3IPCRequest::Ping>(request.value)) {
                        ++pings;
                    }
                    return pong ? ZI3IPCResponse(ZI3IPCResponse::Pong{})
                                : ZI3IPCResponse(ZI3IPCResponse::Success{});
                });
            // The server is started before the probe, so a ping sent by the probe finds a listener
            // on the socket path.
            server->start();
        }

        const auto started = std::chrono::steady_clock::now();
        {
            // Only plainAccount rows construct this object. The inner block ends its life right
            // after the probe, so the checks below run without it.
            std::optional<FilesReadAsAnotherAccount> plain;
            if (row.reader == Reader::plainAccount) {
                plain.emplace();
            }
            EXPECT_EQ(probeMIDIServiceStatus(fixture.layout, SystemServiceProbes()), row.status) << row.shows;
        }
        // Every row must finish well within five seconds. A probe that waited for its time-out on
        // any row would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s)
            << row.shows << ": nothing here waits for a time-out";
        EXPECT_EQ(lineCount(queries), row.queryRuns ? 1 : 0) << row.shows;
        if (row.queryRuns) {
            // The whole log must be this single line, so the probe ran the query once and passed
            // it only is-enabled and the unit name.
            EXPECT_EQ(readFile(queries), "is-enabled org.pedalforge.quenvale.midi.service\n") << row.shows;
        }
        // Rows with no server, and rows that never reach the ping, expect 0.
        EXPECT_EQ(pings.load(), row.pingAnswered ? 1 : 0) << row.shows;
    }
}

// No server is started here, and the query script never exits on its own within the test's bounds.
TEST(MIDIServiceStatusProbe, EndsAHangingQueryAfterItsTimeOutAndLeavesNoProcess) {
    const TemporaryFolder folder;
    const ServiceFixture fixture(folder);
    // The query starts a program of its own as well, which must not outlive it either.
    writeScript(fixture.layout.queryProgram, "echo $$ > '" + folder.file("query.pid") +
                                                 "'\n/usr/bin/sleep 10 &\necho $! > '" +
                                                 folder.file("helper.pid") + "'\nwait\n");

    const auto started = std::chrono::steady_clock::now();
    // The fixture is left unchanged apart from the hanging query script.
    const MIDIServiceStatus status = probeMIDIServiceStatus(fixture.layout, SystemServiceProbes());
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(status, MIDIServiceStatus::unavailable);
    // Together the two bounds place the end after about 1.9 s, so the probe did wait. They also
    // place it before the helper's 10 s sleep could end, so the probe cut the query short.
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_LT(elapsed, 8s);
    // The script writes both pids before it waits, so each file exists even though the query was
    // ended.
    for (const char* name : {"query.pid", "helper.pid"}) {
        const std::optional<std::string> pid = readFile(folder.file(name));
        ASSERT_TRUE(pid) << name;
        // std::stoi stops at the trailing newline. processEventsUntil allows each process up to 5
        // s to disappear after the probe has returned.
        EXPECT_TRUE(processEventsUntil([&pid] { return processIsGone(std::stoi(*pid)); }, 5s)) << name;
    }
}

} // namespace
} // namespace servicetest
