// The simulated service's backends, built in this process: its control socket drives the
// in-memory sequencer and reports what the service publishes, and the installed program carries
// none of it.
#include "MIDIError.h"
#include "ServiceBackends.h"
#include "TestSupport.h"
#include "VirtualMIDISource.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zi3::testing {
namespace {

// A line-based client of the simulator's control socket.
class ControlClient final {
public:
    // Connects at once; a failed connect only records a test failure, so later commands come back
    // as "send failed" or "no answer" instead of throwing.
    explicit ControlClient(const std::string& path) {
        m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zero-filled address keeps the last byte of sun_path as the terminator, since at most
        // its size less one characters are copied; a longer path is cut short.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect to " << path;
        }
    }
    ~ControlClient() { close(m_socket); }
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // Sends one command and returns its answer; event lines read meanwhile are kept.
    std::string command(const std::string& line) {
        const std::string text = line + "\n";
        // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE, and a partial
        // send counts as a failure too.
        if (send(m_socket, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
            return "send failed";
        }
        for (;;) {
            const auto next = readLine();
            if (!next) {
                return "no answer";
            }
            // Only "ok" or a line starting with "error" ends the command; any other line is an
            // event that arrived first and is queued for event().
            if (*next == "ok" || next->starts_with("error")) {
                return *next;
            }
            m_events.push_back(*next);
        }
    }

    // The next event line, waiting at most a second.
    std::optional<std::string> event() {
        // Queued events come out first, in the order they arrived, before anything new is read.
        if (!m_events.empty()) {
            std::string first = m_events.front();
            m_events.erase(m_events.begin());
            return first;
        }
        return readLine();
    }

private:
    std::optional<std::string> readLine() {
        // One deadline covers the whole line: each poll waits only for the time left, so a line
        // that arrives in many pieces still gives up after a second in all.
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        for (;;) {
            // Bytes after the newline stay buffered: with "ok\nmidi B0" received, this returns
            // "ok" and keeps "midi B0" until its own newline arrives.
            if (const auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{m_socket, POLLIN, 0};
            if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[512];
            const ssize_t count = recv(m_socket, chunk, sizeof chunk, 0);
            if (count <= 0) {
                return std::nullopt;
            }
            m_buffer.append(chunk, static_cast<std::size_t>(count));
        }
    }

    int m_socket = -1;
    std::string m_buffer;
    std::vector<std::string> m_events;
};

TEST(SimulatedBackends, ReportTheSourceAndEveryPublishedMessageAndFailSendsOnDemand) {
    TemporaryDirectory folder;
    const std::string controlPath = folder.file("control.sock");
    // The path is in the environment only while the backends are made, so they must take it then;
    // nothing later in the process sees the variable.
    setenv("FOOTLINK_SIM_CONTROL", controlPath.c_str(), 1);
    const ServiceBackends backends = makeServiceBackends();
    unsetenv("FOOTLINK_SIM_CONTROL");

    // Asking for the controller starts the simulation and its control socket.
    ASSERT_NE(backends.makeUSBHost(), nullptr);
    ControlClient control(controlPath);
    // An answered command shows that the server has taken the connection in, so no event that
    // follows can miss it.
    ASSERT_EQ(control.command("midi-fail-send off"), "ok");

    VirtualMIDISource source("Rig Kontrol 3 MIDI", backends.makeMIDIEndpoint);
    // Making the source is itself reported as an event that names its client and its port.
    EXPECT_EQ(control.event(), "source \"Rig Kontrol Quenvale\" \"Rig Kontrol 3 MIDI\"");

    const std::vector<std::vector<std::uint8_t>> messages = {
        {0xB0, 0x14, 0x7F}, {0xCF, 0x07}, {0x91, 0x3C, 0x64}};
    for (const auto& message : messages) {
        source.send(message);
    }
    // Each message comes back as one line of uppercase two-digit hex bytes, in the order it was
    // sent.
    EXPECT_EQ(control.event(), "midi B0 14 7F");
    EXPECT_EQ(control.event(), "midi CF 07");
    EXPECT_EQ(control.event(), "midi 91 3C 64");

    struct Case {
        const char* shows;
        std::string command;
        // Compared as a prefix, so "error" accepts any refusal text.
        std::string answer;
        std::optional<std::string> sendError; // none: the next send succeeds
    };
    const std::vector<Case> cases = {
        {"a status fails every send", "midi-fail-send -11", "ok", "Publish MIDI event failed (OSStatus -11)"},
        {"a positive status is kept as it is", "midi-fail-send 10830", "ok",
         "Publish MIDI event failed (OSStatus 10830)"},
        {"off restores sending", "midi-fail-send off", "ok", std::nullopt},
        {"a word that is not a status is refused", "midi-fail-send often", "error", std::nullopt},
        {"zero is no failure status", "midi-fail-send 0", "error", std::nullopt},
        {"a status beyond 32 bits is refused", "midi-fail-send 4294967296", "error", std::nullopt},
    };
    // Rows run in order against one simulator, and a refused command leaves the setting as it was:
    // the last three rows expect success only because "off" came before them.
    for (const Case& row : cases) {
        EXPECT_TRUE(control.command(row.command).starts_with(row.answer)) << row.shows;
        std::string error;
        try {
            source.send(messages.front());
        } catch (const MIDIError& failure) {
            error = failure.what();
        }
        EXPECT_EQ(error, row.sendError.value_or("")) << row.shows;
        // An event is awaited only when the send went through; for failing rows only the thrown
        // text is checked.
        if (!row.sendError) {
            EXPECT_EQ(control.event(), "midi B0 14 7F") << row.shows;
        }
    }
}

TEST(SimulatedBackends, AreAbsentFromTheInstalledProgram) {
    // Reads the whole installed binary as bytes and looks for markers of the simulation; finding
    // any one of them means simulation code was linked in.
    std::ifstream file(footlinkProgram, std::ios::binary);
    std::string program(std::filesystem::file_size(footlinkProgram), '\0');
    file.read(program.data(), static_cast<std::streamsize>(program.size()));
    // An empty file would contain no marker and pass without checking anything, so it is refused
    // first.
    ASSERT_FALSE(program.empty());
    for (const char* simulationMark : {"FOOTLINK_SIM_", "SimController", "InMemoryMIDI", "midi-fail-send"}) {
        EXPECT_EQ(program.find(simulationMark), std::string::npos) << simulationMark;
    }
}

} // namespace
} // namespace zi3::testing
