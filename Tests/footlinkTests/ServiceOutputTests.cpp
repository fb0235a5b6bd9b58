// The live service's output when nobody reads it: foot presses and stops must not wait for it.
#include "MIDI/ZI3MIDIEncoding.h"
#include "ServiceProcessSupport.h"

#include <csignal>
#include <cstdlib>
#include <sstream>

namespace zi3::testing {
namespace {

using namespace std::chrono_literals;

// The smallest pipe there is: a page. It fills after a few lines of the MIDI log.
constexpr int onePage = 4096;
constexpr std::size_t presses = 1000;
constexpr auto stopLimit = 2s;

// The MIDI and lamp log of one press and release of a switch of the factory default preset.
std::vector<std::string> logOfPress(int index) {
    const auto controller = static_cast<std::uint8_t>(19 + index);
    const std::uint8_t on[] = {0xB0, controller, 0x7F};
    const std::uint8_t off[] = {0xB0, controller, 0x00};
    const std::string led = "LED " + std::to_string(index);
    return {"[Mac] " + ZI3MIDIEncoding::description(on), led + " -> ON",
            "[Mac] " + ZI3MIDIEncoding::description(off), led + " -> OFF"};
}

std::vector<std::string> linesAfter(const std::string& text, const std::string& marker) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    bool seen = false;
    for (std::string line; std::getline(stream, line);) {
        if (seen) {
            lines.push_back(line);
        }
        seen = seen || line == marker;
    }
    return lines;
}

} // namespace

TEST(ServiceOutput, AnUnreadOutputDelaysNeitherPressesNorTheStopAndLosesOnlyCountedLines) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the live start needs root";
    }
    SimulatedServiceRun service({}, {}, onePage);
    ASSERT_TRUE(service.started);
    ASSERT_TRUE(service.attach());
    service.control->remainingEvents({"midi"});

    // Nobody reads standard output from here on: the page fills at once and the log's queue after it.
    PressRounds rounds(*service.control);
    ASSERT_TRUE(rounds.run(presses));
    // Nobody reads until every round is in, so a press that waited for the log would never arrive and
    // would count here; how long a round takes depends only on the machine's load.
    EXPECT_EQ(rounds.wrongOrMissing, 0u);
    std::vector<std::string> expected;
    for (std::size_t press = 0; press < presses; ++press) {
        const auto lines = logOfPress(1 + static_cast<int>(press % 8));
        expected.insert(expected.end(), lines.begin(), lines.end());
    }

    // The reader resumes: what was queued comes out in order, then the count of what was not.
    const std::string noticeStart = "\u2026 ";
    ASSERT_TRUE(service.process->waitForErrorLine(noticeStart, patience)) << service.process->errorsSoFar();
    const std::string notice =
        service.process->errorsSoFar().substr(service.process->errorsSoFar().find(noticeStart));
    const std::size_t dropped = std::strtoull(notice.c_str() + noticeStart.size(), nullptr, 10);
    EXPECT_EQ(notice, noticeStart + std::to_string(dropped) + " log lines dropped\n");
    EXPECT_GT(dropped, 0u);
    // And the log goes on after the notice.
    ASSERT_EQ(service.control->commands({"press 9", "release 9"}), (std::vector<std::string>{"ok", "ok"}));
    ASSERT_TRUE(service.process->waitForOutputLine("LED 9 -> OFF", patience));
    EXPECT_EQ(service.control->nextEvent({"midi"}), PressRounds::controlChange(28, 0x7F));
    EXPECT_EQ(service.control->nextEvent({"midi"}), PressRounds::controlChange(28, 0x00));

    const std::vector<std::string> written = linesAfter(service.process->outputSoFar(), readyLine);
    ASSERT_LE(dropped, expected.size());
    std::vector<std::string> expectedWritten(expected.begin(),
                                             expected.end() - static_cast<std::ptrdiff_t>(dropped));
    const auto last = logOfPress(9);
    expectedWritten.insert(expectedWritten.end(), last.begin(), last.end());
    EXPECT_EQ(written, expectedWritten);

    // Nobody reads again, the page and the queue fill again, and a stop ends the process all the same.
    ASSERT_TRUE(rounds.run(400));
    EXPECT_EQ(rounds.wrongOrMissing, 0u);
    // A process that outlives the limit fails the wait.
    service.process->signal(SIGTERM);
    EXPECT_EQ(service.process->wait(stopLimit, OutputReading::leaveUnread).exitStatus, 0);
}

} // namespace zi3::testing
