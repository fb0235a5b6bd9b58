// The service over a long performance: a hundred thousand foot presses with three applications
// reading its telemetry. Not part of `make test`; run it with `ctest -L soak`.
#include "../ServiceProcessSupport.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace zi3::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t presses = 100000;
constexpr std::size_t warmUpPresses = 10000;
constexpr std::size_t allowedGrowthKilobytes = 2 * 1024;
// What an application hears of one press and release of a momentary switch: the switch going down,
// its message, its release message and the switch coming up.
constexpr std::size_t telemetryPerPress = 4;

// An application that reads every telemetry frame and only counts them, so that the test's own memory
// stays flat too.
class CountingApplication final {
public:
    explicit CountingApplication(const std::string& socketPath) : m_client(socketPath) {
        m_client.setOnTelemetry([this](ZI3TelemetryEvent) {
            std::lock_guard guard(m_lock);
            ++m_received;
            m_changed.notify_all();
        });
    }
    bool connect() { return m_client.connect(50, 0.05); }
    bool answersPing() {
        const auto answer = m_client.send(ZI3IPCRequest::Ping{}, 5.0);
        return answer && std::holds_alternative<ZI3IPCResponse::Pong>(answer->value);
    }
    std::size_t received() {
        std::lock_guard guard(m_lock);
        return m_received;
    }
    bool waitUntilReceived(std::size_t count) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, patience, [&] { return m_received >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_received = 0; // guarded by m_lock
    ZI3IPCClient m_client;      // last, so that its reader is gone before the counter
};

} // namespace

TEST(ServiceSoak, AHundredThousandPressesKeepMemoryFlatAndGiveOneMessageEach) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the live start needs root";
    }
    // The sanitiser's quarantine of freed memory would otherwise grow the process on its own.
    SimulatedServiceRun service({"--quiet"}, {{"ASAN_OPTIONS", "quarantine_size_mb=1:detect_leaks=0"}});
    ASSERT_TRUE(service.started);
    ASSERT_TRUE(service.attach());
    std::vector<std::unique_ptr<CountingApplication>> applications;
    for (int client = 0; client < 3; ++client) {
        applications.push_back(std::make_unique<CountingApplication>(service.linkPath()));
        ASSERT_TRUE(applications.back()->connect());
    }
    service.control->remainingEvents({"midi"});

    // Each round also waits until every application has heard all of it, as a reading application keeps
    // up with a performer; the server's telemetry queue then never grows long enough to cut them off.
    std::size_t residentAfterWarmUp = 0;
    bool telemetryKeptUp = true;
    PressRounds rounds(*service.control);
    ASSERT_TRUE(rounds.run(presses, [&](std::size_t sent) {
        for (const auto& application : applications) {
            telemetryKeptUp = telemetryKeptUp && application->waitUntilReceived(telemetryPerPress * sent);
        }
        if (residentAfterWarmUp == 0 && sent >= warmUpPresses) {
            residentAfterWarmUp = residentKilobytes(service.process->pid());
        }
    }));
    const std::size_t residentAtEnd = residentKilobytes(service.process->pid());

    EXPECT_EQ(rounds.wrongOrMissing, 0u);
    EXPECT_EQ(service.control->remainingEvents({"midi"}), std::vector<std::string>{});
    EXPECT_LE(residentAtEnd, residentAfterWarmUp + allowedGrowthKilobytes)
        << "from " << residentAfterWarmUp << " kB to " << residentAtEnd << " kB";
    EXPECT_TRUE(telemetryKeptUp);
    for (const auto& application : applications) {
        EXPECT_TRUE(application->answersPing());
        EXPECT_EQ(application->received(), telemetryPerPress * presses);
    }
    std::printf("resident memory: %zu kB after %zu presses, %zu kB after %zu\n", residentAfterWarmUp,
                warmUpPresses, residentAtEnd, presses);

    service.process->signal(SIGTERM);
    EXPECT_EQ(service.process->wait(patience).exitStatus, 0);
}

} // namespace zi3::testing
