// The service's device loop and bridge in this process, over the real libusb backend, against the
// controller emulated at the usbfs level, with the in-memory MIDI endpoint in place of the
// sequencer.
#include "BridgeOutput.h"
#include "DeviceLoop.h"
#include "EmulatedController.h"
#include "InMemoryMIDIEndpoint.h"
#include "LibusbHost.h"
#include "LineSink.h"
#include "Protocol/ZI3LightState.h"
#include "USBControllerSession.h"
#include "VirtualMIDISource.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <streambuf>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using zi3::emulated::Bytes;

// An output stream that keeps what is written to it as lines and lets a test wait for one.
class LineRecorder final : public std::streambuf {
public:
    std::vector<std::string> lines() const {
        const std::lock_guard guard(m_lock);
        return m_lines;
    }

    std::size_t count(const std::string& line) const {
        const std::lock_guard guard(m_lock);
        return static_cast<std::size_t>(std::count(m_lines.begin(), m_lines.end(), line));
    }

    void add(std::string line) {
        const std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }

    bool waitForCount(const std::string& line, std::size_t wanted, std::chrono::milliseconds timeout) const {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] {
            return static_cast<std::size_t>(std::count(m_lines.begin(), m_lines.end(), line)) >= wanted;
        });
    }

protected:
    int_type overflow(int_type character) override {
        if (character == traits_type::eof()) {
            return traits_type::not_eof(character);
        }
        const std::lock_guard guard(m_lock);
        if (character == '\n') {
            m_lines.push_back(std::exchange(m_partial, std::string()));
            m_changed.notify_all();
        } else {
            m_partial.push_back(static_cast<char>(character));
        }
        return character;
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines; // guarded by m_lock
    std::string m_partial;            // guarded by m_lock
};

// The service's two streams, each kept line by line.
class RecordedStreams final : public LineSink {
public:
    void writeLine(OutputStream stream, std::string line) noexcept override {
        (stream == OutputStream::standardOutput ? output : errors).add(std::move(line));
    }

    LineRecorder output;
    LineRecorder errors;
};

// A control change as the in-memory sequencer records it: a MIDI 1.0 channel-voice packet word.
std::uint32_t word(std::uint8_t status, std::uint8_t number, std::uint8_t value) {
    return 0x20000000u | (std::uint32_t{status} << 16) | (std::uint32_t{number} << 8) | value;
}

Bytes lampCommand(const ZI3LightState& state) {
    const auto command = state.command();
    return {command.begin(), command.end()};
}

TEST(ServiceOverLibusb, PlaysPressesOverUSBAndComesBackAfterTheControllerWasUnplugged) {
    zi3::testbed::DeviceTestbed testbed;
    const auto controller = std::make_shared<zi3::emulated::EmulatedController>(testbed);
    controller->plugIn();

    const std::shared_ptr<zi3::InMemoryMIDISystem> midi = zi3::InMemoryMIDISystem::make();
    VirtualMIDISource source("Rig Kontrol 3 MIDI", midi->factory());
    char folder[] = "/tmp/zi3-emulated-service-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);

    const auto lines = std::make_shared<RecordedStreams>();
    LineRecorder& outputLines = lines->output;
    LineRecorder& errorLines = lines->errors;
    BridgeOutput::Settings settings;
    settings.socketPath = std::string(folder) + "/service.sock";
    BridgeOutput::Environment environment;
    environment.sendToComputer = [&source](std::span<const std::uint8_t> message) { source.send(message); };
    environment.log = lines;
    environment.endProcess = [](int) {};
    const std::shared_ptr<BridgeOutput> bridge = BridgeOutput::create(settings, environment);

    // Every attempt of the device loop to open the controller is counted, so that the test can wait
    // for the loop to have retried without the controller.
    std::mutex attemptsLock;
    std::condition_variable attemptsChanged;
    std::size_t attempts = 0; // guarded by attemptsLock
    ControllerSessionOpener openUSB = zi3::usbControllerOpener(std::make_shared<LibusbHost>());
    const ControllerSessionOpener open = [&]() {
        {
            const std::lock_guard guard(attemptsLock);
            ++attempts;
        }
        attemptsChanged.notify_all();
        return openUSB();
    };
    const auto waitForAttempts = [&](std::size_t wanted) {
        std::unique_lock guard(attemptsLock);
        return attemptsChanged.wait_for(guard, 10s, [&] { return attempts >= wanted; });
    };

    std::atomic<bool> running = true;
    std::thread deviceLoop(
        [&] { zi3::runDeviceLoop(*bridge, open, *lines, 20ms, [&] { return running.load(); }); });

    const std::string readyLine = zi3::controllerReadyLine;
    const std::string disconnectedLine = "Rig Kontrol 3 disconnected; waiting for reconnect\u2026";
    ASSERT_TRUE(outputLines.waitForCount(readyLine, 1, 10s));
    // The ready handler lit the lamps the bridge keeps: all off, the display showing its dashes.
    ASSERT_TRUE(controller->waitUntil([&] { return controller->commandsWritten().size() >= 4; }, 5s));
    EXPECT_EQ(controller->commandsWritten()[3], lampCommand(ZI3LightState()));

    // Switch 1 of the factory preset: control change 20 on channel 1, momentary, its lamp with it.
    const std::size_t publishedBefore = midi->publishedWords().size();
    controller->report({0x04, 0x10, 0x00});
    ZI3LightState lit;
    lit.setPhysicalLight(1, true);
    ASSERT_TRUE(
        controller->waitUntil([&] { return controller->commandsWritten().back() == lampCommand(lit); }, 5s));
    controller->report({0x04, 0x00, 0x00});
    ASSERT_TRUE(controller->waitUntil(
        [&] { return controller->commandsWritten().back() == lampCommand(ZI3LightState()); }, 5s));
    const std::vector<std::uint32_t> published = midi->publishedWords();
    EXPECT_EQ(std::vector<std::uint32_t>(published.begin() + static_cast<std::ptrdiff_t>(publishedBefore),
                                         published.end()),
              (std::vector<std::uint32_t>{word(0xB0, 20, 127), word(0xB0, 20, 0)}));

    // Pulled: one reconnect line, however often the loop looks for the controller meanwhile.
    controller->unplug();
    ASSERT_TRUE(errorLines.waitForCount(disconnectedLine, 1, 10s));
    std::size_t attemptsSoFar = 0;
    {
        const std::lock_guard guard(attemptsLock);
        attemptsSoFar = attempts;
    }
    ASSERT_TRUE(waitForAttempts(attemptsSoFar + 5));
    EXPECT_EQ(errorLines.count(disconnectedLine), 1u);

    // A new controller: the ready line again, and the lamps written to it.
    controller->plugIn();
    ASSERT_TRUE(outputLines.waitForCount(readyLine, 2, 10s));
    ASSERT_TRUE(controller->waitUntil([&] { return controller->commandsWritten().size() >= 4; }, 5s));
    EXPECT_EQ(controller->commandsWritten()[3], lampCommand(ZI3LightState()));
    controller->report({0x04, 0x10, 0x00});
    ASSERT_TRUE(
        controller->waitUntil([&] { return controller->commandsWritten().back() == lampCommand(lit); }, 5s));
    EXPECT_EQ(midi->publishedWords().back(), word(0xB0, 20, 127));
    EXPECT_EQ(errorLines.lines(), std::vector<std::string>{disconnectedLine})
        << "and nothing else went wrong";
    EXPECT_EQ(controller->irregularities(), std::vector<std::string>{});

    running = false;
    controller->unplug();
    deviceLoop.join();
    std::filesystem::remove_all(folder);
    // The testbed goes last, once the host has closed the device files for good.
    openUSB = nullptr;
    EXPECT_TRUE(controller->waitUntilClosed(5s)) << "the host kept a device file open";
}

} // namespace
