#include "InMemoryMIDIEndpoint.h"
#include "Link/ZI3IPCFraming.h"
#include "ServiceBackends.h"
#include "SimControlServer.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace {

// The simulated service keeps the installed service's fixed paths unless a test moves them, so
// that several simulated services can run side by side without touching a real one.
std::string environmentOr(const char* name, std::string fallback) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in the service changes its environment.
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::move(fallback);
}

constexpr const char* defaultControlPath = "/tmp/org.pedalforge.quenvale.midi.sim-control.sock";

std::string hexBytes(std::uint32_t word) {
    // A universal packet word back to the message's bytes: a program change or channel pressure
    // has one data byte, every other channel-voice message two.
    const auto status = static_cast<std::uint8_t>(word >> 16);
    const bool twoBytes = status >= 0xC0 && status <= 0xDF;
    const std::uint8_t bytes[3] = {status, static_cast<std::uint8_t>(word >> 8),
                                   static_cast<std::uint8_t>(word)};
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t position = 0; position < (twoBytes ? 2u : 3u); ++position) {
        if (position > 0) {
            text += ' ';
        }
        text += digits[bytes[position] >> 4];
        text += digits[bytes[position] & 0x0F];
    }
    return text;
}

// "midi-fail-send STATUS|off": every later publish fails with the status, until "off".
std::string failSendCommand(zi3::InMemoryMIDISystem& midi, std::string_view arguments) {
    if (arguments == "off") {
        midi.failOperation(zi3::InMemoryMIDISystem::Operation::publish, std::nullopt);
        return "ok";
    }
    std::string_view digits = arguments;
    const bool negative = digits.starts_with('-');
    if (negative) {
        digits.remove_prefix(1);
    }
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    const std::int64_t status = negative ? -magnitude : magnitude;
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || status == 0 ||
        status < INT32_MIN || status > INT32_MAX) {
        return "error usage: midi-fail-send STATUS|off (STATUS a non-zero 32-bit integer)";
    }
    midi.failOperation(zi3::InMemoryMIDISystem::Operation::publish, static_cast<std::int32_t>(status));
    return "ok";
}

// The simulated controller, its control socket and the in-memory sequencer, started when the
// service first asks for a backend, so that the one-shot modes bind no control socket.
class Simulation final {
public:
    explicit Simulation(std::string controlPath) : m_controlPath(std::move(controlPath)) {}

    const std::shared_ptr<zi3::InMemoryMIDISystem>& midi() {
        start();
        return m_midi;
    }
    std::shared_ptr<SimController> controller() {
        start();
        return m_pair.controller;
    }

private:
    void start() {
        std::call_once(m_started, [this] {
            m_pair = zi3::startSimController(m_controlPath);
            std::weak_ptr<SimControlServer> server = m_pair.server;
            m_pair.server->addCommand("midi-fail-send",
                                      [midi = std::weak_ptr(m_midi)](std::string_view arguments) {
                                          const auto system = midi.lock();
                                          return system ? failSendCommand(*system, arguments)
                                                        : std::string("error the MIDI system is gone");
                                      });
            m_midi->setObserver({
                .sourceCreated =
                    [server](const std::string& clientName, const std::string& portName) {
                        if (const auto live = server.lock()) {
                            live->broadcast("source \"" + clientName + "\" \"" + portName + "\"");
                        }
                    },
                .published =
                    [server](std::uint32_t word) {
                        if (const auto live = server.lock()) {
                            live->broadcast("midi " + hexBytes(word));
                        }
                    },
            });
        });
    }

    const std::string m_controlPath;
    const std::shared_ptr<zi3::InMemoryMIDISystem> m_midi = zi3::InMemoryMIDISystem::make();
    std::once_flag m_started;
    SimControlledController m_pair; // set once, under m_started
};

} // namespace

ServiceBackends makeServiceBackends() {
    const auto simulation =
        std::make_shared<Simulation>(environmentOr("FOOTLINK_SIM_CONTROL", defaultControlPath));
    return ServiceBackends{
        .socketPath = environmentOr("FOOTLINK_SIM_SOCKET", std::string(ZI3DefaultSocketPath)),
        .lockPath = environmentOr("FOOTLINK_SIM_LOCK", "/var/run/org.pedalforge.quenvale.midi.lock"),
        .makeMIDIEndpoint =
            [simulation](const std::string& clientName) { return simulation->midi()->factory()(clientName); },
        .makeUSBHost = [simulation]() -> std::shared_ptr<USBHost> { return simulation->controller(); },
    };
}
