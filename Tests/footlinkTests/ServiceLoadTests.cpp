// The service under a long run of foot presses with several applications connected, one of which
// has stopped reading.
#include "ServiceProcessSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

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

std::size_t residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return static_cast<std::size_t>(std::strtoull(line.c_str() + 6, nullptr, 10));
        }
    }
    return 0;
}

std::string controlChange(int controller, int value) {
    char line[32];
    std::snprintf(line, sizeof line, "midi B0 %02X %02X", controller, value);
    return line;
}

// A client of the link that connects and then never reads a byte.
class StalledClient final {
public:
    explicit StalledClient(const std::string& path) {
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // The smallest receive buffer, so that its backlog builds up at once.
        const int smallest = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
    }
    ~StalledClient() { ::close(m_socket); }
    StalledClient(const StalledClient&) = delete;
    StalledClient& operator=(const StalledClient&) = delete;
    bool connected = false;

private:
    int m_socket = -1;
};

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

    // Presses go in rounds; each round's messages must all have arrived before the next round starts,
    // which keeps the simulated controller's report queue short and times every round.
    constexpr std::size_t pressesPerRound = 25;
    std::size_t rssAfterWarmUp = 0;
    auto slowestRound = std::chrono::steady_clock::duration::zero();
    std::size_t sent = 0;
    std::size_t wrongOrMissing = 0;
    for (std::size_t round = 0; sent < presses; ++round) {
        std::vector<std::string> commands;
        std::vector<std::string> expected;
        for (std::size_t press = 0; press < pressesPerRound && sent < presses; ++press, ++sent) {
            const int index = 1 + static_cast<int>(sent % 8);
            commands.push_back("press " + std::to_string(index));
            commands.push_back("release " + std::to_string(index));
            expected.push_back(controlChange(19 + index, 0x7F));
            expected.push_back(controlChange(19 + index, 0x00));
        }
        const auto start = std::chrono::steady_clock::now();
        const auto answers = service.control->commands(commands);
        ASSERT_EQ(answers, std::vector<std::string>(commands.size(), "ok")) << "round " << round;
        for (const std::string& message : expected) {
            const auto event = service.control->nextEvent({"midi"});
            if (event != message) {
                ++wrongOrMissing;
            }
        }
        slowestRound = std::max(slowestRound, std::chrono::steady_clock::now() - start);
        if (rssAfterWarmUp == 0 && sent >= presses / 10) {
            rssAfterWarmUp = residentKilobytes(service.process->pid());
        }
    }
    EXPECT_EQ(wrongOrMissing, 0u);
    // Nothing doubled: no message is left over once the last round has come in.
    EXPECT_EQ(service.control->remainingEvents({"midi"}), std::vector<std::string>{});
    // A round of 25 presses takes milliseconds; one that waited for the stalled client's one-second send
    // time-out would show here.
    EXPECT_LT(slowestRound, 900ms);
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
