/*
 * Serves the simulated controller's control socket and registers the controller's commands on it.
 * start() binds the socket and starts an accept thread. That thread polls, joins the threads of
 * finished connections and accepts new clients, giving each its own serve() thread. serve() splits
 * received bytes into lines and writes back handleLine()'s answer. broadcast() copies the
 * connection list and writes each event line to every client. Connections are shared_ptrs, so a
 * socket stays open while serve, broadcast or the list still holds it. stop() ends the accept
 * thread first, then the listening socket, then every connection thread.
 */
#include "SimControlServer.h"

#include "Link/ZI3IPCFraming.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace {

// A control client that stops reading must not hold up the controller's events for long.
constexpr timeval sendTimeout{1, 0};
// The accept loop wakes at least this often, which also bounds how long finished connection
// threads wait to be joined.
constexpr std::chrono::milliseconds acceptPollInterval{200};
// Sent instead of an answer when a line exceeds maximumLineLength.
constexpr std::string_view lineTooLong = "error line is longer than 4096 bytes";

// Reads errno when called, so callers that clean up first (close, unlink) save errno before doing
// so.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

struct SimControlServer::Connection {
    // Takes ownership of the descriptor; the destructor closes it once the last shared_ptr (list,
    // serve thread or a broadcast copy) lets go.
    explicit Connection(int descriptor) : socket(descriptor) {}
    ~Connection() { ::close(socket); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Lines from different threads (answers and events) never interleave.
    void writeLine(std::string_view line) {
        // The newline is added before locking so the whole line goes out in one writeAll under the
        // lock.
        std::string framed(line);
        framed += '\n';
        const std::lock_guard guard(writeLock);
        // On a failed write, for example a client that stopped reading until the send time-out
        // elapsed, shutdown makes the serve thread's recv return 0. That thread then ends the
        // connection. The descriptor itself stays open until the last holder drops it.
        if (!ZI3IPCFraming::writeAll(socket,
                                     {reinterpret_cast<const std::uint8_t*>(framed.data()), framed.size()})) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }

    const int socket; // closed when the last holder lets go
    std::mutex writeLock;
    // Moved out by serve when it finishes, or by stop; whichever does it holds m_connectionLock,
    // so only one of them ever owns the thread.
    std::thread thread; // guarded by the server's m_connectionLock
};

SimControlServer::SimControlServer(std::string socketPath) : m_socketPath(std::move(socketPath)) {}

SimControlServer::~SimControlServer() {
    // stop() is idempotent, so an explicit stop() before destruction is harmless.
    stop();
}

void SimControlServer::addCommand(std::string name, CommandHandler handler) {
    const std::lock_guard guard(m_commandLock);
    // Registering an existing name replaces its handler.
    m_commands[std::move(name)] = std::move(handler);
}

void SimControlServer::broadcast(std::string_view eventLine) {
    // A client whose connect() returned before the event happened gets it, even when the accept
    // thread has not taken its connection yet.
    acceptPending();
    // The list is copied under the lock and written outside it, so a slow client delays only this
    // call, not accepting or serve threads removing themselves.
    std::vector<std::shared_ptr<Connection>> connections;
    {
        const std::lock_guard guard(m_connectionLock);
        connections = m_connections;
    }
    for (const auto& connection : connections) {
        connection->writeLine(eventLine);
    }
}

std::string SimControlServer::handleLine(std::string_view line) {
    // Accepts CRLF line endings as well as LF.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // Splits at the first space. "press 3" gives name "press" and arguments "3". "attach" and
    // "attach " both give empty arguments.
    const std::size_t space = line.find(' ');
    const std::string_view name = line.substr(0, space);
    const std::string_view arguments =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (name.empty()) {
        return "error empty command";
    }
    CommandHandler handler;
    {
        const std::lock_guard guard(m_commandLock);
        const auto found = m_commands.find(name);
        if (found == m_commands.end()) {
            return "error unknown command: " + std::string(name);
        }
        // The handler is copied out and run without m_commandLock, so a handler may register
        // commands or take its time without blocking other connections.
        handler = found->second;
    }
    try {
        return handler(arguments);
    } catch (const std::exception& error) {
        // Handlers answer SimCommandError themselves; any other std::exception they let through
        // becomes an error line here instead of ending the connection thread.
        return std::string("error ") + error.what();
    }
}

void SimControlServer::start() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of exactly sizeof sun_path bytes is
    // rejected too.
    if (m_socketPath.empty() || m_socketPath.size() >= sizeof address.sun_path) {
        throw std::system_error(ENAMETOOLONG, std::generic_category(), "Control socket path " + m_socketPath);
    }
    std::memcpy(address.sun_path, m_socketPath.c_str(), m_socketPath.size() + 1);

    struct stat existing {};
    // lstat does not follow links, so a symbolic link at the path counts as a non-socket and is
    // refused.
    if (::lstat(m_socketPath.c_str(), &existing) == 0) {
        // Only a socket left over by an earlier run is replaced; any other file stays untouched.
        if (!S_ISSOCK(existing.st_mode)) {
            throw std::system_error(EEXIST, std::generic_category(), "Control socket path " + m_socketPath);
        }
        ::unlink(m_socketPath.c_str());
    }

    // Non-blocking: connections are taken only when poll() shows them, by the accept thread or
    // by a broadcast (acceptPending).
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0) {
        throwErrno("Control socket");
    }
    if (::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved because close() could overwrite it.
        const int error = errno;
        ::close(listening);
        throw std::system_error(error, std::generic_category(), "Binding control socket " + m_socketPath);
    }
    // Restricted before listen(): until then nobody can connect.
    if (::chmod(m_socketPath.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(listening, 16) != 0) {
        const int error = errno;
        ::close(listening);
        ::unlink(m_socketPath.c_str());
        throw std::system_error(error, std::generic_category(),
                                "Listening on control socket " + m_socketPath);
    }
    m_listeningSocket = listening;
    // The accept thread is started only once the listening socket is stored, since acceptLoop
    // reads it unguarded.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

void SimControlServer::stop() {
    // exchange makes every call after the first return at once. It also stops acceptPending from
    // taking new connections from this moment.
    if (m_stopping.exchange(true)) {
        return;
    }
    // The accept loop polls the descriptor without m_acceptLock, so it is joined before the socket
    // is closed. broadcast's acceptPending checks m_listeningSocket under the lock.
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    {
        const std::lock_guard guard(m_acceptLock);
        if (m_listeningSocket >= 0) {
            ::close(m_listeningSocket);
            ::unlink(m_socketPath.c_str());
            m_listeningSocket = -1;
        }
    }
    std::vector<std::thread> threads;
    {
        const std::lock_guard guard(m_connectionLock);
        for (const auto& connection : m_connections) {
            ::shutdown(connection->socket, SHUT_RDWR);
            if (connection->thread.joinable()) {
                threads.push_back(std::move(connection->thread));
            }
        }
        for (std::thread& thread : m_finishedThreads) {
            threads.push_back(std::move(thread));
        }
        // Threads of connections that already ended are joined here too, since the accept loop no
        // longer reaps them.
        m_finishedThreads.clear();
    }
    for (std::thread& thread : threads) {
        // A command handler that dropped the last owner of the server stops it from its own thread.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
    // Drops the list's references; connections whose serve threads already removed themselves are
    // no longer in it.
    const std::lock_guard guard(m_connectionLock);
    m_connections.clear();
}

void SimControlServer::acceptLoop() {
    pthread_setname_np(pthread_self(), "zi3-sim-accept");
    while (!m_stopping) {
        // The poll result is not inspected: every round reaps and tries accept4, which returns at
        // once on the non-blocking socket.
        pollfd listening{m_listeningSocket, POLLIN, 0};
        // The time-out only bounds how long stop() waits for this thread.
        ::poll(&listening, 1, static_cast<int>(acceptPollInterval.count()));
        reapFinished();
        acceptPending();
    }
}

void SimControlServer::acceptPending() {
    const std::lock_guard acceptGuard(m_acceptLock);
    // Loops until accept4 fails, taking every client already waiting in one call.
    while (!m_stopping && m_listeningSocket >= 0) {
        const int client = ::accept4(m_listeningSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // EAGAIN: nobody waiting; anything else (out of descriptors) is retried on the next round.
            return;
        }
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        auto connection = std::make_shared<Connection>(client);
        const std::lock_guard guard(m_connectionLock);
        // Checking under m_connectionLock means a connection accepted while stop() runs is never
        // added after stop collected the list. The returned shared_ptr closes it.
        if (m_stopping) {
            return; // stop() sets the flag before it collects the connections under this lock
        }
        m_connections.push_back(connection);
        // The thread is stored while m_connectionLock is still held, and serve looks for it under
        // the same lock when it ends, so serve always finds its own thread. The lambda holds its
        // own copy of the connection.
        connection->thread = std::thread([this, connection] { serve(connection); });
    }
}

void SimControlServer::serve(const std::shared_ptr<Connection>& connection) {
    pthread_setname_np(pthread_self(), "zi3-sim-control");
    std::string pending;
    bool discarding = false; // inside a line that was too long
    char buffer[1024];
    while (true) {
        // Reads until end of stream or an error other than EINTR, for example after shutdown from
        // stop or a failed write.
        const ssize_t received = ::recv(connection->socket, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(received));
        std::size_t newline;
        // Handles every complete line in the buffer. A complete line over the limit that arrived
        // in one chunk is answered with lineTooLong.
        while ((newline = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            // This is the tail of an overlong line whose error was already sent, so it gets no
            // answer.
            if (discarding) {
                discarding = false;
                continue;
            }
            connection->writeLine(line.size() > maximumLineLength ? std::string(lineTooLong)
                                                                  : handleLine(line));
        }
        // A line still unfinished past the limit gets one error now. Bytes are dropped until its
        // newline. For example, 5000 bytes without a newline, then "abc\n", gives exactly one
        // error line and no answer for "abc".
        if (!discarding && pending.size() > maximumLineLength) {
            connection->writeLine(lineTooLong);
            discarding = true;
        }
        if (discarding) {
            pending.clear();
        }
    }
    const std::lock_guard guard(m_connectionLock);
    // std::erase compares shared_ptrs, removing exactly this connection.
    std::erase(m_connections, connection);
    if (connection->thread.joinable()) {
        m_finishedThreads.push_back(std::move(connection->thread));
    }
}

void SimControlServer::reapFinished() {
    std::vector<std::thread> finished;
    {
        const std::lock_guard guard(m_connectionLock);
        // Joined outside the lock because a finishing serve thread needs m_connectionLock to hand
        // over its thread.
        finished.swap(m_finishedThreads);
    }
    for (std::thread& thread : finished) {
        thread.join();
    }
}

namespace zi3 {

namespace {

// Only SimCommandError is turned into an answer here; other exceptions propagate to handleLine.
std::string answer(const std::function<void()>& action) {
    try {
        action();
        return "ok";
    } catch (const SimCommandError& error) {
        return std::string("error ") + error.what();
    }
}

void requireNoArguments(std::string_view arguments) {
    if (!arguments.empty()) {
        throw SimCommandError("this command takes no arguments");
    }
}

long parseNumber(std::string_view text, long minimum, long maximum, const char* what) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars would accept a leading minus, so it is rejected explicitly. Trailing characters,
    // overflow and out-of-range values all give the same message. For example, "3x" and "10" for a
    // switch both produce "switch must be 1...9".
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() ||
        value < minimum || value > maximum) {
        throw SimCommandError(std::string(what) + " must be " + std::to_string(minimum) + "..." +
                              std::to_string(maximum));
    }
    return value;
}

} // namespace

void addSimControllerCommands(SimControlServer& server, const std::shared_ptr<SimController>& controller) {
    // Each handler holds the controller strongly, so the controller lives as long as the server's
    // command table.
    server.addCommand("attach", [controller](std::string_view arguments) {
        return answer([&] {
            requireNoArguments(arguments);
            controller->attach();
        });
    });
    server.addCommand("detach", [controller](std::string_view arguments) {
        return answer([&] {
            requireNoArguments(arguments);
            controller->detach();
        });
    });
    server.addCommand("press", [controller](std::string_view arguments) {
        return answer([&] { controller->press(static_cast<int>(parseNumber(arguments, 1, 9, "switch"))); });
    });
    server.addCommand("release", [controller](std::string_view arguments) {
        return answer([&] { controller->release(static_cast<int>(parseNumber(arguments, 1, 9, "switch"))); });
    });
    server.addCommand("pedal", [controller](std::string_view arguments) {
        return answer([&] {
            controller->pedal(static_cast<std::uint16_t>(parseNumber(arguments, 0, 65535, "pedal value")));
        });
    });
    server.addCommand("report", [controller](std::string_view arguments) {
        return answer([&] { controller->report(parseSimHex(arguments)); });
    });
    server.addCommand("devinfo", [controller](std::string_view arguments) {
        return answer([&] {
            if (arguments == "answer") {
                controller->setDeviceInfoReply(SimController::DeviceInfoAnswer{});
            } else if (arguments == "mute") {
                controller->setDeviceInfoReply(SimController::DeviceInfoMute{});
            } else {
                // Anything but the two keywords must be hex bytes. An empty argument parses to no
                // bytes and is refused.
                std::vector<std::uint8_t> bytes = parseSimHex(arguments);
                if (bytes.empty()) {
                    throw SimCommandError("devinfo takes answer, mute or hex bytes");
                }
                controller->setDeviceInfoReply(std::move(bytes));
            }
        });
    });
    server.addCommand("configured", [controller](std::string_view arguments) {
        return answer([&] {
            if (arguments != "on" && arguments != "off") {
                throw SimCommandError("configured takes on or off");
            }
            controller->setConfigured(arguments == "on");
        });
    });
    server.addCommand("fail-write", [controller](std::string_view arguments) {
        return answer([&] {
            if (arguments == "error") {
                controller->failNextWrite(SimController::WriteFault::error);
            } else if (arguments == "short") {
                controller->failNextWrite(SimController::WriteFault::shortWrite);
            } else if (arguments == "timeout") {
                controller->failNextWrite(SimController::WriteFault::timeout);
            } else {
                throw SimCommandError("fail-write takes error, short or timeout");
            }
        });
    });
    server.addCommand("read-status", [controller](std::string_view arguments) {
        return answer([&] {
            if (arguments == "nodevice") {
                controller->failNextRead(SimController::ReadFault::noDevice);
            } else if (arguments == "error") {
                controller->failNextRead(SimController::ReadFault::error);
            } else if (arguments == "stall") {
                // "stall" leaves the next read hanging until it is cancelled or the device is
                // detached.
                controller->failNextRead(SimController::ReadFault::never);
            } else {
                throw SimCommandError("read-status takes nodevice, error or stall");
            }
        });
    });
    // The server is held weakly because it already owns the controller through its handlers. Once
    // the server is gone, events are dropped. Without shared_ptr ownership of the server the weak
    // pointer is empty and no events are forwarded.
    controller->addEventObserver([weakServer = server.weak_from_this()](const std::string& eventLine) {
        if (const auto server = weakServer.lock()) {
            server->broadcast(eventLine);
        }
    });
}

SimControlledController startSimController(const std::string& socketPath) {
    SimControlledController pair{SimController::create(), std::make_shared<SimControlServer>(socketPath)};
    // Commands are registered before start(), so the first client to connect finds them all.
    addSimControllerCommands(*pair.server, pair.controller);
    pair.server->start();
    return pair;
}

} // namespace zi3
