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

enum class Service { absent, answersPong, answersSuccess };

struct StatusCase {
    const char* shows;
    std::function<void(const MIDIServiceLayout&)> change;
    int queryStatus;
    Service service;
    MIDIServiceStatus status;
    bool queryRuns;
    bool pingAnswered;
};

void nothing(const MIDIServiceLayout&) {}

int lineCount(const std::string& path) {
    const std::optional<std::string> contents = readFile(path);
    return contents ? static_cast<int>(std::count(contents->begin(), contents->end(), '\n')) : 0;
}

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
             std::filesystem::remove(layout.installedStartScript);
             mkfifo(layout.installedStartScript.c_str(), 0644);
         },
         0, Service::answersPong, MIDIServiceStatus::updateAvailable, true, false},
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
        writeScript(fixture.layout.queryProgram, "printf '%s\\n' \"$*\" >> '" + queries + "'\nexit " +
                                                     std::to_string(row.queryStatus) + "\n");
        row.change(fixture.layout);

        std::atomic<int> pings = 0;
        std::unique_ptr<ZI3IPCServer> server;
        if (row.service != Service::absent) {
            const bool pong = row.service == Service::answersPong;
            server = std::make_unique<ZI3IPCServer>(
                fixture.layout.socketPath, [&pings, pong](const ZI3IPCRequest& request) -> ZI3IPCResponse {
                    if (std::holds_alternative<ZI3IPCRequest::Ping>(request.value)) {
                        ++pings;
                    }
                    return pong ? ZI3IPCResponse(ZI3IPCResponse::Pong{})
                                : ZI3IPCResponse(ZI3IPCResponse::Success{});
                });
            server->start();
        }

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(probeMIDIServiceStatus(fixture.layout, SystemServiceProbes()), row.status) << row.shows;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s)
            << row.shows << ": nothing here waits for a time-out";
        EXPECT_EQ(lineCount(queries), row.queryRuns ? 1 : 0) << row.shows;
        if (row.queryRuns) {
            EXPECT_EQ(readFile(queries), "is-enabled org.pedalforge.quenvale.midi.service\n") << row.shows;
        }
        EXPECT_EQ(pings.load(), row.pingAnswered ? 1 : 0) << row.shows;
    }
}

TEST(MIDIServiceStatusProbe, EndsAHangingQueryAfterItsTimeOutAndLeavesNoProcess) {
    const TemporaryFolder folder;
    const ServiceFixture fixture(folder);
    // The query starts a program of its own as well, which must not outlive it either.
    writeScript(fixture.layout.queryProgram, "echo $$ > '" + folder.file("query.pid") +
                                                 "'\n/usr/bin/sleep 10 &\necho $! > '" +
                                                 folder.file("helper.pid") + "'\nwait\n");

    const auto started = std::chrono::steady_clock::now();
    const MIDIServiceStatus status = probeMIDIServiceStatus(fixture.layout, SystemServiceProbes());
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(status, MIDIServiceStatus::unavailable);
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_LT(elapsed, 8s);
    for (const char* name : {"query.pid", "helper.pid"}) {
        const std::optional<std::string> pid = readFile(folder.file(name));
        ASSERT_TRUE(pid) << name;
        EXPECT_TRUE(processEventsUntil([&pid] { return processIsGone(std::stoi(*pid)); }, 5s)) << name;
    }
}

} // namespace
} // namespace servicetest
