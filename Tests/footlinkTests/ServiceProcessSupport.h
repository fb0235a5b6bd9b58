#pragma once

#include "Link/ZI3IPCClient.h"
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zi3::testing {

// Every wait of the process tests ends by this deadline, so a fault shows as a failure, never as a
// hang; it is generous because the tests share the machine with sanitised builds.
inline constexpr auto patience = std::chrono::seconds(15);

inline const std::string bannerEnd = "Keep this process running while using your DAW.";
inline const std::string readyLine = "Rig Kontrol 3 connected; MIDI bridge and local LED feedback ready.";

// A connection to the simulated controller's control socket. Commands are answered "ok" or
// "error <text>"; every other line is an event ("midi HEX", "din HEX", "out HEX", "attached", ...),
// kept in arrival order.
class ControlConnection final {
public:
    explicit ControlConnection(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (true) {
            m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                return;
            }
            ::close(m_socket);
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("cannot connect to " + path);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ControlConnection() { ::close(m_socket); }
    ControlConnection(const ControlConnection&) = delete;
    ControlConnection& operator=(const ControlConnection&) = delete;

    // Sends the lines at once and returns their answers in order.
    std::vector<std::string> commands(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        std::size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t count = ::send(m_socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) {
                return {};
            }
            sent += static_cast<std::size_t>(count);
        }
        std::vector<std::string> answers;
        while (answers.size() < lines.size()) {
            const auto line = readLine(patience);
            if (!line) {
                break;
            }
            if (*line == "ok" || line->starts_with("error")) {
                answers.push_back(*line);
            } else {
                m_events.push_back(*line);
            }
        }
        return answers;
    }
    std::string command(const std::string& line) {
        const auto answers = commands({line});
        return answers.empty() ? std::string("<no answer>") : answers.front();
    }

    // The next event whose first word is one of the kinds, skipping others; absent on time-out.
    std::optional<std::string> nextEvent(const std::set<std::string>& kinds,
                                         std::chrono::milliseconds timeout = patience) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            while (!m_events.empty()) {
                std::string event = std::move(m_events.front());
                m_events.pop_front();
                if (kinds.contains(event.substr(0, event.find(' ')))) {
                    return event;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            const auto line = readLine(left);
            if (!line) {
                return std::nullopt;
            }
            m_events.push_back(*line);
        }
    }

    // Every event of the kinds until the connection ends or nothing comes for the quiet time.
    std::vector<std::string>
    remainingEvents(const std::set<std::string>& kinds,
                    std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        std::vector<std::string> events;
        while (const auto event = nextEvent(kinds, quiet)) {
            events.push_back(*event);
        }
        return events;
    }

private:
    std::optional<std::string> readLine(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const std::size_t newline = m_pending.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_pending.substr(0, newline);
                m_pending.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd descriptor{m_socket, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[8192];
            const ssize_t received = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (received <= 0) {
                return std::nullopt;
            }
            m_pending.append(buffer, static_cast<std::size_t>(received));
        }
    }

    int m_socket = -1;
    std::string m_pending;
    std::deque<std::string> m_events;
};

// An application's end of the link socket that keeps every telemetry event it receives.
class ApplicationClient final {
public:
    explicit ApplicationClient(const std::string& socketPath) : m_client(socketPath) {
        m_client.setOnTelemetry([this](ZI3TelemetryEvent event) {
            std::lock_guard guard(m_lock);
            m_telemetry.push_back(std::move(event));
            m_changed.notify_all();
        });
    }

    bool connect() { return m_client.connect(50, 0.05); }
    std::optional<ZI3IPCResponse> send(const ZI3IPCRequest& request) { return m_client.send(request, 5.0); }

    // Waits until an event satisfies the condition; returns it, or absent on time-out.
    std::optional<ZI3TelemetryEvent> waitFor(const std::function<bool(const ZI3TelemetryEvent&)>& condition,
                                             std::chrono::milliseconds timeout = patience) {
        std::unique_lock guard(m_lock);
        std::optional<ZI3TelemetryEvent> found;
        m_changed.wait_for(guard, timeout, [&] {
            for (; m_checked < m_telemetry.size(); ++m_checked) {
                if (condition(m_telemetry[m_checked])) {
                    found = m_telemetry[m_checked++];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t telemetryCount() {
        std::lock_guard guard(m_lock);
        return m_telemetry.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ZI3TelemetryEvent> m_telemetry; // guarded by m_lock
    std::size_t m_checked = 0;                  // guarded by m_lock: events already looked at
    // Declared last so that it is destroyed first: its reader thread delivers telemetry into the
    // fields above until the client has let it go.
    ZI3IPCClient m_client;
};

// footlink-sim started in a folder of its own, its banner printed and its control socket connected.
class SimulatedServiceRun {
public:
    explicit SimulatedServiceRun(std::vector<std::string> arguments = {},
                                 std::map<std::string, std::optional<std::string>> environment = {},
                                 int outputPipeSize = 0) {
        ProcessLaunch spec = simulatedService(folder, std::move(arguments));
        spec.outputPipeSize = outputPipeSize;
        for (auto& [name, value] : environment) {
            spec.environment[name] = value;
        }
        process = std::make_unique<RunningProcess>(spec);
        started = process->waitForOutputLine(bannerEnd, patience);
        if (started) {
            control = std::make_unique<ControlConnection>(folder.file("control.sock"));
        }
    }

    std::string linkPath() const { return folder.file("link.sock"); }

    // Plugs the controller in and waits for the service's ready line.
    bool attach() {
        return control->command("attach") == "ok" && process->waitForOutputLine(readyLine, patience);
    }

    TemporaryDirectory folder;
    std::unique_ptr<RunningProcess> process;
    std::unique_ptr<ControlConnection> control;
    bool started = false;
};

// Foot presses through the control socket with the factory default preset: switches 1 to 8 pressed and
// released in turn, each pair giving control change 19 + index, 127 then 0. Presses go in rounds; each
// round's messages must all have arrived before the next round starts, which keeps the simulated
// controller's report queue short and times every round.
class PressRounds final {
public:
    static constexpr std::size_t pressesPerRound = 25;

    explicit PressRounds(ControlConnection& control) : m_control(control) {}

    // Sends `count` more presses; after each round, `afterRound` is told how many were sent in all.
    // False when a command was refused.
    bool run(std::size_t count, const std::function<void(std::size_t sent)>& afterRound = {}) {
        const std::size_t end = sent + count;
        while (sent < end) {
            std::vector<std::string> commands;
            std::vector<std::string> expected;
            for (std::size_t press = 0; press < pressesPerRound && sent < end; ++press, ++sent) {
                const int index = 1 + static_cast<int>(sent % 8);
                commands.push_back("press " + std::to_string(index));
                commands.push_back("release " + std::to_string(index));
                expected.push_back(controlChange(19 + index, 0x7F));
                expected.push_back(controlChange(19 + index, 0x00));
            }
            const auto start = std::chrono::steady_clock::now();
            if (m_control.commands(commands) != std::vector<std::string>(commands.size(), "ok")) {
                return false;
            }
            for (const std::string& message : expected) {
                if (m_control.nextEvent({"midi"}) != message) {
                    ++wrongOrMissing;
                }
            }
            slowestRound = std::max(slowestRound, std::chrono::steady_clock::now() - start);
            if (afterRound) {
                afterRound(sent);
            }
        }
        return true;
    }

    static std::string controlChange(int controller, int value) {
        char line[32];
        std::snprintf(line, sizeof line, "midi B0 %02X %02X", controller, value);
        return line;
    }

    std::size_t sent = 0;
    std::size_t wrongOrMissing = 0; // messages that did not arrive, or not in their place
    std::chrono::steady_clock::duration slowestRound{};

private:
    ControlConnection& m_control;
};

// The resident memory of a process in kilobytes, 0 when it cannot be read.
inline std::size_t residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return static_cast<std::size_t>(std::strtoull(line.c_str() + 6, nullptr, 10));
        }
    }
    return 0;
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

// Writes the preset's JSON form to a file of the folder.
inline std::string writePreset(const TemporaryDirectory& folder, const ZI3MIDIPreset& preset) {
    const std::string path = folder.file("preset.json");
    std::ofstream(path) << preset.toJSON().dump(2) << "\n";
    return path;
}

} // namespace zi3::testing
