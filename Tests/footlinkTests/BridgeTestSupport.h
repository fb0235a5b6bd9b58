/*
 * Test helpers that build a BridgeOutput wired to in-memory fakes in place of the computer's MIDI
 * source, MIDI OUT, the lamps, logging, timers and process exit. BridgeFixture owns a temporary
 * folder for the socket path, a shared Outside record that every fake appends to under its mutex,
 * and a RecordedLines sink for both output streams. A test calls connect before pressing switches:
 * it resets the bridge, hands it a LampWriter backed by the same Outside, then discards everything
 * recorded so far. Delayed work is stored instead of run, so runScheduled decides when timers
 * fire, and the fail switches on Outside make single fakes throw.
 */
#pragma once

#include "BridgeOutput.h"
#include "LineSink.h"
#include "Preset/ZI3MIDIPreset.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace bridgetest {

using Bytes = std::vector<std::uint8_t>;

// A folder under /tmp for one test's sockets, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer;
        // on success it holds the created path.
        std::string pattern = "/tmp/zi3-bridge-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(m_path, ignored);
    }
    // Copying is deleted so two objects never remove the same folder.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Everything the bridge did to the outside, and switches that make each outside fail.
struct Outside {
    std::mutex lock;
    std::vector<Bytes> computer;              // messages on the virtual source
    std::vector<Bytes> din;                   // messages to MIDI OUT
    std::vector<ZI3LightState> images;        // lamp images written
    std::vector<ZI3TelemetryEvent> telemetry; // every broadcast, in order
    // The delay is recorded but never waited on; runScheduled runs each task whatever its delay.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
    // Statuses handed to endProcess; the test process itself keeps running.
    std::vector<int> exits;
    bool failComputer = false;
    bool failDIN = false;
    bool failLamps = false;

    // Leaves scheduled, exits and the fail switches alone, so pending tasks and failure settings
    // survive connect.
    void clear() {
        std::lock_guard guard(lock);
        computer.clear();
        din.clear();
        images.clear();
        telemetry.clear();
    }
};

// Both callbacks hold the shared_ptr, so Outside lives as long as the bridge keeps the writer.
// Each checks its fail switch under the lock before recording, so a throw records nothing.
inline LampWriter lampWriter(const std::shared_ptr<Outside>& outside) {
    return LampWriter{
        [outside](const ZI3LightState& state) {
            std::lock_guard guard(outside->lock);
            if (outside->failLamps) {
                throw std::runtime_error("lamp pipe stalled");
            }
            outside->images.push_back(state);
        },
        [outside](std::span<const std::uint8_t> message) {
            std::lock_guard guard(outside->lock);
            if (outside->failDIN) {
                throw std::runtime_error("Rig Kontrol 3 disconnected");
            }
            outside->din.emplace_back(message.begin(), message.end());
        },
    };
}

// Two switches' worth of preset: a plain assignment on one index.
inline ZI3SwitchMapping switchMapping(std::int64_t index, ZI3MIDIAction action, ZI3SwitchBehavior behavior,
                                      std::int64_t number, ZI3MIDIOutput output = ZI3MIDIOutput::mac,
                                      std::int64_t channel = 1) {
    const bool isNote = action == ZI3MIDIAction::note;
    ZI3SwitchMapping mapping(index, action, behavior, channel, number, 127, isNote ? 0 : 0);
    mapping.output = output;
    return mapping;
}

inline ZI3MIDIPreset preset(std::string name, std::vector<ZI3SwitchMapping> switches,
                            std::optional<ZI3ExpressionMapping> expression = std::nullopt) {
    // Every call draws a new random UUID, so two presets with the same name still differ.
    return ZI3MIDIPreset(1, ZI3UUID::random(), std::move(name), std::move(switches), std::move(expression));
}

// The lines a bridge or a device loop printed, kept as the two streams would show them.
class RecordedLines final : public LineSink {
public:
    // The lock serialises writers on different threads; any stream other than standardOutput lands
    // in errors.
    void writeLine(OutputStream stream, std::string line) noexcept override {
        std::lock_guard guard(lock);
        (stream == OutputStream::standardOutput ? output : errors) << line << '\n';
    }

    std::mutex lock;
    std::ostringstream output;
    std::ostringstream errors;
};

// One bridge with a recorded outside; scheduled tasks run only when the test runs them.
class BridgeFixture {
public:
    // Members initialise in declaration order: folder exists before the body asks it for the
    // socket path, and lines is built before output and errors bind to its streams.
    explicit BridgeFixture(ZI3MIDIPreset startPreset = ZI3MIDIPreset::zi3FactoryDefault(),
                           bool managed = false, bool quiet = false)
        : outside(std::make_shared<Outside>()), lines(std::make_shared<RecordedLines>()),
          output(lines->output), errors(lines->errors) {
        BridgeOutput::Settings settings;
        settings.preset = std::move(startPreset);
        settings.quiet = quiet;
        settings.managed = managed;
        settings.socketPath = folder.file("service.sock");
        BridgeOutput::Environment environment;
        // Each fake takes its own copy of the shared_ptr through an init-capture.
        environment.sendToComputer = [outside = outside](std::span<const std::uint8_t> message) {
            std::lock_guard guard(outside->lock);
            if (outside->failComputer) {
                throw std::runtime_error("Publish MIDI event failed (OSStatus -50)");
            }
            outside->computer.emplace_back(message.begin(), message.end());
        };
        environment.log = lines;
        environment.runAfter = [outside = outside](std::chrono::milliseconds delay,
                                                   std::function<void()> task) {
            std::lock_guard guard(outside->lock);
            outside->scheduled.emplace_back(delay, std::move(task));
        };
        environment.endProcess = [outside = outside](int status) {
            std::lock_guard guard(outside->lock);
            outside->exits.push_back(status);
        };
        environment.observeTelemetry = [outside = outside](const ZI3TelemetryEvent& event) {
            std::lock_guard guard(outside->lock);
            outside->telemetry.push_back(event);
        };
        bridge = BridgeOutput::create(std::move(settings), std::move(environment));
    }

    // The device session has opened and the controller answered its handshake.
    void connect() {
        // The bridge is reset before sessionReady, so the session starts from the reset state.
        bridge->reset(false, false);
        bridge->sessionReady(lampWriter(outside));
        // Clearing after sessionReady drops whatever the session start wrote, so assertions see
        // only the effects of the test's own steps.
        outside->clear();
        output.str("");
        errors.str("");
    }

    void press(std::int64_t index) { bridge->handle(ZI3SwitchPressed{index}); }
    void release(std::int64_t index) { bridge->handle(ZI3SwitchReleased{index}); }
    ZI3IPCResponse request(ZI3IPCRequest request) {
        // Each request is sent with a fresh random UUID.
        return bridge->handleRequest(request, ZI3UUID::random());
    }

    // Runs the scheduled tasks in the order they were scheduled and forgets them.
    void runScheduled() {
        std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> tasks;
        {
            std::lock_guard guard(outside->lock);
            // Tasks are taken out under the lock and run after it is released, so a task that
            // schedules more work can lock in runAfter without deadlock; work scheduled now waits
            // for the next call.
            tasks.swap(outside->scheduled);
        }
        for (auto& task : tasks) {
            task.second();
        }
    }

    TemporaryFolder folder;
    std::shared_ptr<Outside> outside;
    std::shared_ptr<RecordedLines> lines;
    // Refers to the stream inside lines and stays valid while lines is held.
    std::ostringstream& output;
    std::ostringstream& errors;
    std::shared_ptr<BridgeOutput> bridge;
};

inline ZI3TelemetryEvent switchEvent(std::int64_t index, bool pressed, bool lightOn) {
    return ZI3TelemetryEvent::SwitchEvent{index, pressed, lightOn};
}

inline ZI3TelemetryEvent dispatched(Bytes bytes, std::string description,
                                    std::optional<std::int64_t> source) {
    return ZI3TelemetryEvent::MIDIDispatched{std::move(bytes), std::move(description), source};
}

inline ZI3TelemetryEvent failed(std::string text) {
    return ZI3TelemetryEvent::OperationFailed{std::move(text)};
}

inline std::string errorText(const ZI3IPCResponse& response) {
    const auto* error = std::get_if<ZI3IPCResponse::Error>(&response.value);
    // A readable placeholder instead of an empty string makes a mismatched assertion show that the
    // response was not an error.
    return error ? error->text : std::string("<not an error>");
}

inline bool isSuccess(const ZI3IPCResponse& response) {
    // True only for the Success alternative; any other response, including an error, gives false.
    return std::holds_alternative<ZI3IPCResponse::Success>(response.value);
}

} // namespace bridgetest
