// The whole in-process road of one foot press in the service: a digital report through the report
// parser, the bridge (mapping engine, lamps, telemetry), the virtual source on the in-memory
// sequencer, the lamp image written to the simulated controller's command pipe, and the telemetry
// frames handed to one connected application. Each iteration is one switch event; the counters
// give the median, 99th percentile and maximum of the per-event times in microseconds. Run with
// `make bench`; see README.md beside this file.
//
// An event counts as done when the application has read both of its telemetry frames (the switch
// event and the dispatched message), so the times include the telemetry queue, the socket and the
// client's reader; `bridge_p99_us` is the 99th percentile up to the bridge's return alone, and
// `midi_p99_us` up to the return of the send on the in-memory sequencer. `echo_p99_us` is the round
// trip of a bare local-socket echo between two threads, measured between the events, so that the
// end-to-end figure can be read against what this machine needs for one wake-up there and back.

#include "BridgeOutput.h"
#include "InMemoryMIDIEndpoint.h"
#include "Link/ZI3IPCClient.h"
#include "Protocol/ZI3DeviceProtocol.h"
#include "Protocol/ZI3PacketParser.h"
#include "ServiceLog.h"
#include "SimController.h"
#include "VirtualMIDISource.h"
#include "ZI3LightController.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Switches 1 to 8 sit at bits 4 to 7 and 0 to 3 of a digital report.
constexpr std::array<int, 8> switchBits{4, 5, 6, 7, 0, 1, 2, 3};

// Two threads and a connected pair of local stream sockets: one writes a frame and waits for it to
// come back, the other sends back whatever it reads.
class SocketEcho {
public:
    static constexpr std::size_t frameSize = 64;

    SocketEcho() {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_sockets) != 0) {
            std::abort();
        }
        m_echo = std::thread([socket = m_sockets[1]] {
            std::array<char, frameSize> frame{};
            for (;;) {
                const ssize_t count = ::read(socket, frame.data(), frame.size());
                if (count <= 0 || ::write(socket, frame.data(), static_cast<std::size_t>(count)) != count) {
                    return;
                }
            }
        });
    }
    ~SocketEcho() {
        ::shutdown(m_sockets[0], SHUT_RDWR);
        m_echo.join();
        ::close(m_sockets[0]);
        ::close(m_sockets[1]);
    }
    SocketEcho(const SocketEcho&) = delete;
    SocketEcho& operator=(const SocketEcho&) = delete;

    // One frame there and back; false when the echo failed.
    bool roundTrip() {
        std::array<char, frameSize> frame{};
        if (::write(m_sockets[0], frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
            return false;
        }
        std::size_t received = 0;
        while (received < frame.size()) {
            const ssize_t count = ::read(m_sockets[0], frame.data() + received, frame.size() - received);
            if (count <= 0) {
                return false;
            }
            received += static_cast<std::size_t>(count);
        }
        return true;
    }

private:
    int m_sockets[2] = {-1, -1};
    std::thread m_echo;
};

struct BridgePath {
    std::string folder;
    std::shared_ptr<zi3::InMemoryMIDISystem> midi = zi3::InMemoryMIDISystem::make();
    std::unique_ptr<VirtualMIDISource> source;
    std::shared_ptr<SimController> controller = SimController::create();
    std::unique_ptr<USBDevice> device;
    std::unique_ptr<USBInterface> interface;
    std::shared_ptr<USBPipe> commandPipe;
    std::shared_ptr<ZI3LightController> lights;
    // The service's own log, written to nowhere: the bridge pays what it pays in the service.
    int discardDescriptor = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::shared_ptr<ServiceLog> log = std::make_shared<ServiceLog>(discardDescriptor, discardDescriptor);
    std::shared_ptr<BridgeOutput> bridge;
    std::unique_ptr<ZI3IPCClient> application;
    std::atomic<std::size_t> telemetryReceived{0};
    ZI3PacketParser parser;
    // When the last send to the in-memory sequencer returned; the bridge sends on the calling thread.
    Clock::time_point sendReturned;

    BridgePath() {
        char pattern[] = "/tmp/zi3-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        source = std::make_unique<VirtualMIDISource>("Rig Kontrol 3 MIDI", midi->factory());

        controller->attach();
        device = controller->findDevice(ZI3USB::vendorID, ZI3USB::productID);
        interface = device->claimInterface(ZI3USB::interfaceNumber);
        interface->selectAlternateSetting(ZI3USB::alternateSetting);
        commandPipe = interface->openPipe(ZI3USB::commandOutEndpoint);
        lights =
            std::make_shared<ZI3LightController>([pipe = commandPipe](std::span<const std::uint8_t> packet) {
                pipe->send(packet, std::chrono::milliseconds(1000));
            });

        BridgeOutput::Settings settings;
        settings.socketPath = folder + "/link.sock";
        BridgeOutput::Environment environment;
        environment.sendToComputer = [this](std::span<const std::uint8_t> bytes) {
            source->send(bytes);
            sendReturned = Clock::now();
        };
        environment.log = log;
        bridge = BridgeOutput::create(settings, environment);
        bridge->reset(false, false);
        bridge->sessionReady(LampWriter{
            [lights = lights](const ZI3LightState& state) { lights->write(state); },
            [lights = lights](std::span<const std::uint8_t> message) { lights->writeMIDI(message); },
        });

        application = std::make_unique<ZI3IPCClient>(settings.socketPath);
        application->setOnTelemetry(
            [this](ZI3TelemetryEvent) { telemetryReceived.fetch_add(1, std::memory_order_release); });
        // An answered ping means the server has registered the client for telemetry.
        if (!application->connect(20, 0.05) || !application->send(ZI3IPCRequest::Ping{}, 2.0)) {
            std::abort();
        }
    }

    ~BridgePath() {
        application.reset();
        bridge.reset();
        log.reset();
        ::close(discardDescriptor);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void feed(std::span<const std::uint8_t> report) {
        for (const ZI3Event& event : parser.parse(report)) {
            bridge->handle(event);
        }
    }
};

double percentile(std::vector<double>& samples, double fraction) {
    const auto position = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(position), samples.end());
    return samples[position];
}

// Presses and releases switches 1 to 8 in turn; every report is one switch event that sends one
// MIDI message, writes the lamps and broadcasts two telemetry events.
void BridgeSwitchEvent(benchmark::State& state) {
    BridgePath path;
    SocketEcho echo;
    std::vector<double> microseconds;
    std::vector<double> bridgeMicroseconds;
    std::vector<double> midiMicroseconds;
    std::vector<double> echoMicroseconds;
    std::size_t expectedTelemetry = path.telemetryReceived.load();
    std::size_t lateEvents = 0;
    std::uint16_t bits = 0;
    std::size_t step = 0;
    for (auto _ : state) {
        const int bit = switchBits[step % switchBits.size()];
        const bool pressing = (step / switchBits.size()) % 2 == 0;
        bits = static_cast<std::uint16_t>(pressing ? (bits | (1u << bit)) : (bits & ~(1u << bit)));
        const std::array<std::uint8_t, 3> report{0x04, static_cast<std::uint8_t>(bits & 0xFF),
                                                 static_cast<std::uint8_t>(bits >> 8)};
        const Clock::time_point start = Clock::now();
        path.feed(report);
        const Clock::time_point returned = Clock::now();
        expectedTelemetry += 2;
        const Clock::time_point deadline = returned + std::chrono::seconds(1);
        while (path.telemetryReceived.load(std::memory_order_acquire) < expectedTelemetry) {
            if (Clock::now() > deadline) {
                ++lateEvents;
                expectedTelemetry = path.telemetryReceived.load();
                break;
            }
            std::this_thread::yield();
        }
        const Clock::time_point end = Clock::now();
        bridgeMicroseconds.push_back(std::chrono::duration<double>(returned - start).count() * 1e6);
        midiMicroseconds.push_back(std::chrono::duration<double>(path.sendReturned - start).count() * 1e6);
        const double elapsed = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(elapsed);
        microseconds.push_back(elapsed * 1e6);
        ++step;

        // Outside the event's time, under the same conditions.
        const Clock::time_point echoStart = Clock::now();
        if (!echo.roundTrip()) {
            std::abort();
        }
        echoMicroseconds.push_back(std::chrono::duration<double>(Clock::now() - echoStart).count() * 1e6);
    }
    if (!microseconds.empty()) {
        const double endToEnd = percentile(microseconds, 0.99);
        const double echoRoundTrip = percentile(echoMicroseconds, 0.99);
        state.counters["median_us"] = percentile(microseconds, 0.50);
        state.counters["p99_us"] = endToEnd;
        state.counters["max_us"] = *std::max_element(microseconds.begin(), microseconds.end());
        state.counters["bridge_p99_us"] = percentile(bridgeMicroseconds, 0.99);
        state.counters["midi_p99_us"] = percentile(midiMicroseconds, 0.99);
        state.counters["echo_p99_us"] = echoRoundTrip;
        state.counters["p99_per_echo_p99"] = endToEnd / echoRoundTrip;
    }
    // Events whose telemetry never arrived within a second; anything but 0 makes the times meaningless.
    state.counters["late_events"] = static_cast<double>(lateEvents);
}

} // namespace

BENCHMARK(BridgeSwitchEvent)
    ->UseManualTime()
    ->Iterations(20000)
    ->Repetitions(3)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
