#pragma once

#include "SimController.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The control socket of the simulated controller: line-based UTF-8 over a Unix stream socket, so
// that process-level tests drive the simulated controller the same way in every program.
//
// Every line a client sends is one command, "name arguments", answered with one line, "ok" or
// "error <text>". Event lines are pushed to every connection as they happen, so a client tells
// them from answers by their first word. The socket file is created with mode 0600: only its
// owner can drive the controller.
//
// Commands of the controller itself (zi3::addSimControllerCommands):
//   attach, detach, press N, release N (N 1...9), pedal RAW (0...65535, analog channel 3),
//   report HEX (one raw report), devinfo answer|mute|HEX, configured on|off,
//   fail-write error|short|timeout (the next write), read-status nodevice|error|stall (the next
//   read to finish ends with no device, an error, or never).
// Events of the controller: attached, detached, out HEX (every command written to it),
// din HEX (DIN MIDI bytes). HEX is upper-case byte pairs separated by single spaces.
class SimControlServer : public std::enable_shared_from_this<SimControlServer> {
public:
    using CommandHandler =
        std::function<std::string(std::string_view arguments)>; // returns "ok" or "error <text>"

    static constexpr std::size_t maximumLineLength = 4096;

    explicit SimControlServer(std::string socketPath);
    ~SimControlServer();
    SimControlServer(const SimControlServer&) = delete;
    SimControlServer& operator=(const SimControlServer&) = delete;

    void addCommand(std::string name, CommandHandler handler); // before or after start
    void broadcast(std::string_view eventLine);                // to every control connection, newline added

    // Binds the socket (replacing a stale socket file, never any other file) and starts accepting.
    // Throws std::system_error.
    void start();
    // Stops accepting, ends every connection and waits for their threads. Idempotent.
    void stop();

    const std::string& socketPath() const noexcept { return m_socketPath; }

    // The answer to one command line, as a connection would get it.
    std::string handleLine(std::string_view line);

private:
    struct Connection;

    void acceptLoop();
    void acceptPending();
    void serve(const std::shared_ptr<Connection>& connection);
    void reapFinished();

    const std::string m_socketPath;

    std::mutex m_commandLock;
    std::map<std::string, CommandHandler, std::less<>> m_commands; // guarded by m_commandLock

    // Lock order: m_acceptLock, then m_connectionLock, then a connection's write lock.
    std::mutex m_connectionLock;
    std::vector<std::shared_ptr<Connection>> m_connections; // guarded by m_connectionLock
    std::vector<std::thread> m_finishedThreads;             // guarded by m_connectionLock

    std::mutex m_acceptLock;
    int m_listeningSocket = -1; // closed under m_acceptLock; lock order: m_acceptLock, m_connectionLock
    std::atomic<bool> m_stopping = false;
    std::thread m_acceptThread;
};

// A simulated controller with its control server listening, as the test build of the service and
// the tests use it.
struct SimControlledController {
    std::shared_ptr<SimController> controller;
    std::shared_ptr<SimControlServer> server;
};

namespace zi3 {

// Registers the controller's commands on the server and forwards its events to every connection.
// The server must be owned by a std::shared_ptr: the controller holds it weakly to forward events.
void addSimControllerCommands(SimControlServer& server, const std::shared_ptr<SimController>& controller);

// Creates a detached simulated controller and starts its control server on the socket path.
// Throws std::system_error when the socket cannot be bound.
SimControlledController startSimController(const std::string& socketPath);

} // namespace zi3
