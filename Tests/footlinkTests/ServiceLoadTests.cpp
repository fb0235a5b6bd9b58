// The service under a long run of foot presses with several applications connected, one of which
// has stopped reading.
#include "ServiceProcessSupport.h"

#include <cstdlib>

namespace zi3::testing {
namespace {

using namespace std::chrono_literals;

// 10,000 presses, about a quarter of a minute in the sanitised debug build; FOOTLINK_LOAD_PRESSES
// sets another count.
std::size_t pressCount() {
    if (const char* value = std::getenv("FOOTLINK_LOAD_PRESSES"); value != nullptr && *value != '\0') {
        return static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
    }
    return 10000;
}

} // namespace

TEST(ServiceLoad, EveryPressGivesOneMessageInOrderWhileAClientStallsAndMemoryStaysFlat) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the live start needs root";
    }
    const std::size_t presses = pressCount();
    // The sanitiser's quarantine of freed memory would otherwise grow the process on its own.
    SimulatedServiceRun service({"--quiet"}, {{"ASAN_OPTIONS", "quarantine_size_mb=1:detect_leaks=0"}});
    ASSERT_TRUE(service.started);
    ASSERT_TRUE(service.attach());
    std::vector<std::unique_ptr<ApplicationClient>> applications;
    for (int client = 0; client < 3; ++client) {
        applications.push_back(std::make_unique<ApplicationClient>(service.linkPath()));
        ASSERT_TRUE(applications.back()->connect());
    }
    StalledClient stalled(service.linkPath());
    ASSERT_TRUE(stalled.connected);
    service.control->remainingEvents({"midi"});

    std::size_t rssAfterWarmUp = 0;
    PressRounds rounds(*service.control);
    ASSERT_TRUE(rounds.run(presses, [&](std::size_t sent) {
        if (rssAfterWarmUp == 0 && sent >= presses / 10) {
            rssAfterWarmUp = residentKilobytes(service.process->pid());
        }
    }));
    EXPECT_EQ(rounds.wrongOrMissing, 0u);
    // Nothing doubled: no message is left over once the last round has come in.
    EXPECT_EQ(service.control->remainingEvents({"midi"}), std::vector<std::string>{});
    // A round of 25 presses takes milliseconds; one that waited for the stalled client's one-second send
    // time-out would show here.
    EXPECT_LT(rounds.slowestRound, 900ms);
    const std::size_t rssAtEnd = residentKilobytes(service.process->pid());
    EXPECT_LT(rssAtEnd, rssAfterWarmUp + 16 * 1024)
        << "from " << rssAfterWarmUp << " kB to " << rssAtEnd << " kB";

    const auto pong = applications.front()->send(ZI3IPCRequest::Ping{});
    if (pong) {
        EXPECT_TRUE(std::holds_alternative<ZI3IPCResponse::Pong>(pong->value));
    }
    service.process->signal(SIGTERM);
    EXPECT_EQ(service.process->wait(patience).exitStatus, 0);
}

} // namespace zi3::testing
