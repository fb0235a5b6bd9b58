#include "Link/ZI3IPCServer.h"

#include "Link/IPCWorkerGroup.h"
#include "Link/ZI3IPCError.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto sendTimeout = 1s;
constexpr auto acceptRetryPause = 100ms;
constexpr auto releaseDeadline = 2s;
constexpr int listenBacklog = 5;

// The listening socket. It is shut down by stop(), which wakes a thread blocked in accept, and closed
// only when its last holder lets go, so the accept loop never calls accept on a number that has
// been closed and perhaps handed to another file.
struct Listener {
    int fd;
    explicit Listener(int descriptor) : fd(descriptor) {}
    ~Listener() { ::close(fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
};

} // namespace

struct ZI3IPCServer::State : std::enable_shared_from_this<ZI3IPCServer::State> {
    State(std::string path, AuthenticatedHandler handler, DisconnectedHandler disconnectedHandler,
          std::shared_ptr<const ConsoleUser> console)
        : socketPath(std::move(path)), requestHandler(std::move(handler)),
          disconnected(std::move(disconnectedHandler)), consoleUser(std::move(console)) {}

    const std::string socketPath;
    const AuthenticatedHandler requestHandler;
    const DisconnectedHandler disconnected; // empty for the handler without identifiers
    const std::shared_ptr<const ConsoleUser> consoleUser;
    const std::shared_ptr<zi3::IPCWorkerGroup> workers = std::make_shared<zi3::IPCWorkerGroup>();
    zi3::IPCSerialQueue telemetryQueue{*workers};

    // Taken before `lock`, never while holding it: held for every frame written to a client and for
    // closing a client socket, so frames never interleave and never go to a closed socket.
    std::mutex writeLock;
    // Guards the bookkeeping below; held briefly, never across a socket write or a callback.
    std::mutex lock;
    std::shared_ptr<Listener> listener;   // guarded by lock; null when not listening
    std::size_t queuedTelemetryCount = 0; // guarded by lock; 0 to 128
    std::set<int> clientFds;              // guarded by lock; at most 32
    bool isRunning = false;               // guarded by lock
    std::map<int, ZI3UUID> clientIDs;     // guarded by lock; same sockets as clientFds
};

namespace {

using State = ZI3IPCServer::State;

bool isAdmitted(int client, const ConsoleUser& consoleUser) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return false;
    }
    const uid_t serviceUser = ::geteuid();
    if (credentials.uid == serviceUser) {
        return true;
    }
    // A root service also serves the person at the console, never another user of the machine; a
    // console held by root admits nobody but root.
    if (serviceUser != 0) {
        return false;
    }
    const std::optional<uid_t> consoleUserID = consoleUser.currentUserID();
    return consoleUserID && *consoleUserID != 0 && credentials.uid == *consoleUserID;
}

void setSendTimeout(int socket) {
    timeval timeout{};
    timeout.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(sendTimeout).count();
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Ends a client whose handler never started or has finished: unregisters and closes its socket,
// then tells the owner with no lock held.
void releaseClient(const std::shared_ptr<State>& state, int client, const ZI3UUID& identifier) {
    {
        std::lock_guard writeGuard(state->writeLock);
        {
            std::lock_guard guard(state->lock);
            state->clientFds.erase(client);
            state->clientIDs.erase(client);
        }
        ::close(client);
    }
    if (state->disconnected) {
        state->disconnected(identifier);
    }
}

void sendResponse(const std::shared_ptr<State>& state, ZI3IPCResponse response, int client) {
    std::string payload;
    try {
        payload = ZI3ServerMessage{ZI3ServerMessage::Response{std::move(response)}}.encode();
    } catch (const std::exception&) {
        return;
    }
    const std::vector<std::uint8_t> frame = ZI3IPCFraming::makeFrame(payload);
    std::lock_guard writeGuard(state->writeLock);
    if (!ZI3IPCFraming::writeAll(client, frame)) {
        ::shutdown(client, SHUT_RDWR);
    }
}

void handleClient(const std::shared_ptr<State>& state, int client) {
    ZI3UUID identifier;
    bool running = false;
    {
        std::lock_guard guard(state->lock);
        const auto found = state->clientIDs.find(client);
        identifier = found != state->clientIDs.end() ? found->second : ZI3UUID::random();
        running = state->isRunning;
    }
    // The next request is read only after the previous response has been written: one client's
    // requests are answered one at a time, in order, each exactly once.
    while (running) {
        const auto payload = ZI3IPCFraming::readPayload(client);
        if (!payload) {
            break;
        }
        std::optional<ZI3IPCRequest> request;
        try {
            request = ZI3IPCRequest::decode(
                std::string_view(reinterpret_cast<const char*>(payload->data()), payload->size()));
        } catch (const std::exception&) {
        }
        if (!request) {
            sendResponse(state, ZI3IPCResponse::error("Invalid request payload"), client);
        } else {
            std::optional<ZI3IPCResponse> response;
            try {
                response = state->requestHandler(std::move(*request), identifier);
            } catch (const std::exception& error) {
                // A handler that throws still owes its client one answer; its text is the failure.
                response = ZI3IPCResponse::error(error.what());
            }
            sendResponse(state, std::move(*response), client);
        }
        std::lock_guard guard(state->lock);
        running = state->isRunning;
    }
    releaseClient(state, client, identifier);
}

bool isCurrentListener(State& state, const std::shared_ptr<Listener>& listener) {
    std::lock_guard guard(state.lock);
    return state.isRunning && state.listener == listener;
}

void acceptLoop(const std::shared_ptr<State>& state, const std::shared_ptr<Listener>& listener) {
    while (isCurrentListener(*state, listener)) {
        const int client = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Running out of descriptors or memory, or a peer that gave up while queued, must not end
            // accepting for good while the service runs on: pause briefly and accept again. A listener
            // that stop() shut down fails here too, and the loop check then ends the loop.
            if (isCurrentListener(*state, listener)) {
                std::this_thread::sleep_for(acceptRetryPause);
            }
            continue;
        }
        if (!isAdmitted(client, *state->consoleUser)) {
            ::close(client);
            continue;
        }
        setSendTimeout(client);
        const ZI3UUID identifier = ZI3UUID::random();
        {
            std::unique_lock guard(state->lock);
            if (!state->isRunning || state->listener != listener) {
                guard.unlock();
                ::close(client);
                return;
            }
            if (state->clientFds.size() >= ZI3IPCServer::maximumClients) {
                guard.unlock();
                ::close(client);
                continue;
            }
            state->clientFds.insert(client);
            state->clientIDs[client] = identifier;
        }
        if (!state->workers->spawn([state, client] { handleClient(state, client); })) {
            releaseClient(state, client, identifier);
        }
    }
}

void deliverTelemetry(const std::shared_ptr<State>& state, const std::vector<std::uint8_t>& frame,
                      const std::vector<std::pair<int, ZI3UUID>>& targets) {
    std::lock_guard writeGuard(state->writeLock);
    for (const auto& [client, identifier] : targets) {
        {
            // A client that left since the broadcast gets nothing, even when a new client was given
            // the same socket number in the meantime.
            std::lock_guard guard(state->lock);
            const auto found = state->clientIDs.find(client);
            if (!state->isRunning || found == state->clientIDs.end() || found->second != identifier) {
                continue;
            }
        }
        if (!ZI3IPCFraming::writeAll(client, frame)) {
            ::shutdown(client, SHUT_RDWR);
        }
    }
}

} // namespace

ZI3IPCServer::ZI3IPCServer(std::string socketPath, Handler handler,
                           std::shared_ptr<const ConsoleUser> consoleUser)
    : m_state(std::make_shared<State>(
          std::move(socketPath),
          [handler = std::move(handler)](ZI3IPCRequest request, ZI3UUID) {
              return handler(std::move(request));
          },
          DisconnectedHandler{}, std::move(consoleUser))) {}

ZI3IPCServer::ZI3IPCServer(std::string socketPath, AuthenticatedHandler authenticatedHandler,
                           DisconnectedHandler disconnected, std::shared_ptr<const ConsoleUser> consoleUser)
    : m_state(std::make_shared<State>(std::move(socketPath), std::move(authenticatedHandler),
                                      std::move(disconnected), std::move(consoleUser))) {}

ZI3IPCServer::~ZI3IPCServer() {
    stop();
    m_state->telemetryQueue.releaseIdleWorker();
    m_state->workers->waitUntilIdle(std::chrono::steady_clock::now() + releaseDeadline);
}

const std::string& ZI3IPCServer::socketPath() const noexcept {
    return m_state->socketPath;
}

ZI3SocketAddress ZI3IPCServer::makeAddress(std::string_view path) {
    if (path.size() > ZI3SocketAddress::maximumPathBytes) {
        throw ZI3IPCError::pathTooLong();
    }
    ZI3SocketAddress address;
    address.address.sun_family = AF_UNIX;
    std::memcpy(address.address.sun_path, path.data(), path.size());
    address.length = static_cast<std::uint32_t>(2 + path.size() + 1);
    return address;
}

void ZI3IPCServer::start() {
    State& state = *m_state;
    std::lock_guard guard(state.lock);
    if (state.isRunning) {
        return;
    }
    const ZI3SocketAddress address = makeAddress(state.socketPath);
    ZI3IPCFraming::ignoreBrokenPipeSignal();

    struct stat existing {};
    if (::lstat(state.socketPath.c_str(), &existing) == 0) {
        // Only a leftover socket of our own is ours to replace; anything else stays as it is.
        if (!S_ISSOCK(existing.st_mode) || existing.st_uid != ::geteuid()) {
            throw ZI3IPCError::foreignFile();
        }
        ::unlink(state.socketPath.c_str());
    }

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw ZI3IPCError::posix(errno, "Failed to create socket");
    }
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        const int error = errno;
        ::close(listener);
        throw ZI3IPCError::posix(error, "Failed to bind socket");
    }
    // A root service serves the console user too, who must be able to connect; the peer check decides
    // who is served.
    ::chmod(state.socketPath.c_str(), ::geteuid() == 0 ? 0666 : 0600);
    if (::listen(listener, listenBacklog) != 0) {
        const int error = errno;
        ::close(listener);
        throw ZI3IPCError::posix(error, "Failed to listen on socket");
    }

    auto current = std::make_shared<Listener>(listener);
    state.listener = current;
    state.isRunning = true;
    if (!state.workers->spawn([self = m_state, current] { acceptLoop(self, current); })) {
        state.isRunning = false;
        state.listener.reset();
        ::unlink(state.socketPath.c_str());
        throw ZI3IPCError::posix(EAGAIN, "Failed to listen on socket");
    }
}

void ZI3IPCServer::stop() noexcept {
    State& state = *m_state;
    std::lock_guard guard(state.lock);
    if (!state.isRunning) {
        return;
    }
    state.isRunning = false;
    if (state.listener) {
        // Only shutting the listener down wakes a thread blocked in accept; the accept loop holds the
        // listener and closes it when it lets go.
        ::shutdown(state.listener->fd, SHUT_RDWR);
        state.listener.reset();
    }
    ::unlink(state.socketPath.c_str());
    // The handlers see end of stream, close their sockets and report the disconnection.
    for (const int client : state.clientFds) {
        ::shutdown(client, SHUT_RDWR);
    }
    state.telemetryQueue.releaseIdleWorker();
}

void ZI3IPCServer::broadcast(const ZI3TelemetryEvent& event) {
    std::string payload;
    try {
        payload = ZI3ServerMessage{ZI3ServerMessage::Telemetry{event}}.encode();
    } catch (const std::exception&) {
        return;
    }
    auto frame = std::make_shared<const std::vector<std::uint8_t>>(ZI3IPCFraming::makeFrame(payload));

    State& state = *m_state;
    std::vector<std::pair<int, ZI3UUID>> targets;
    {
        std::lock_guard guard(state.lock);
        if (state.clientIDs.empty()) {
            return;
        }
        targets.assign(state.clientIDs.begin(), state.clientIDs.end());
        if (state.queuedTelemetryCount >= maximumQueuedTelemetry) {
            // A backlog this long means a client stopped reading. Cutting every client off keeps the
            // service's MIDI path from waiting and lets the application reconnect and resynchronise.
            for (const auto& target : targets) {
                ::shutdown(target.first, SHUT_RDWR);
            }
            return;
        }
        ++state.queuedTelemetryCount;
    }
    state.telemetryQueue.async(m_state, [self = m_state, frame, targets = std::move(targets)] {
        deliverTelemetry(self, *frame, targets);
        std::lock_guard guard(self->lock);
        --self->queuedTelemetryCount;
    });
}
