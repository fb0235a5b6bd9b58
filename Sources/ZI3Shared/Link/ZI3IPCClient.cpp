#include "Link/ZI3IPCClient.h"

#include "Link/IPCWorkerGroup.h"
#include "Link/ZI3IPCServer.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto sendTimeout = 1s;
constexpr auto releaseDeadline = 2s;
// Waits longer than this are taken as this long, so that no deadline overflows the clock.
constexpr double longestWaitSeconds = 86'400.0 * 365;

// One connected socket. It is shut down when the connection ends but closed only when its last holder
// lets go, so no thread ever reads or writes a descriptor that was closed and perhaps reused.
struct Connection {
    const int fd;
    std::mutex lock;      // innermost
    bool stopped = false; // guarded by lock; set once the socket has been shut down

    explicit Connection(int descriptor) : fd(descriptor) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void shutDown() {
        std::lock_guard guard(lock);
        if (!stopped) {
            stopped = true;
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    bool isStopped() {
        std::lock_guard guard(lock);
        return stopped;
    }
};

std::chrono::steady_clock::duration secondsOrZero(double seconds) {
    if (!(seconds > 0)) {
        return std::chrono::steady_clock::duration::zero();
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, longestWaitSeconds)));
}

// The service runs as root; a development service runs as the user. Any other owner of the socket
// is someone who bound the path first and must not be taken for the service.
bool isTrustedServer(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return false;
    }
    return credentials.uid == 0 || credentials.uid == ::geteuid();
}

} // namespace

// Lock order: sendLock, then lock or responseLock, then a connection's lock; lock is released before
// responseLock is taken; callbackLock is taken alone, only to copy a callback.
struct ZI3IPCClient::State {
    explicit State(std::string path) : socketPath(std::move(path)) {}

    const std::string socketPath;
    const std::shared_ptr<zi3::IPCWorkerGroup> workers = std::make_shared<zi3::IPCWorkerGroup>();

    std::mutex lock;                           // held for a whole connect
    std::shared_ptr<Connection> connection;    // guarded by lock
    std::chrono::milliseconds readInterval{0}; // guarded by lock

    mutable std::mutex callbackLock;
    TelemetryHandler onTelemetry;   // guarded by callbackLock
    DisconnectHandler onDisconnect; // guarded by callbackLock

    std::mutex sendLock; // held for a whole send, so one request is in flight

    std::mutex responseLock;
    std::condition_variable responseCondition;
    // Tells a reader that waits out its read interval that a request waits for its answer, or that
    // its connection has ended.
    std::condition_variable requestCondition;
    std::shared_ptr<Connection> waitingConnection; // guarded by responseLock
    std::optional<ZI3IPCResponse> pendingResponse; // guarded by responseLock
};

namespace {

using State = ZI3IPCClient::State;

void endConnection(State& state, const std::shared_ptr<Connection>& connection) {
    bool wasCurrent = false;
    {
        std::lock_guard guard(state.lock);
        wasCurrent = state.connection == connection;
        if (wasCurrent) {
            state.connection.reset();
        }
        connection->shutDown();
    }
    {
        std::lock_guard guard(state.responseLock);
        if (state.waitingConnection == connection) {
            state.waitingConnection.reset();
            state.pendingResponse.reset();
            state.responseCondition.notify_all();
        }
        // A reader that waits out its read interval ends at once.
        state.requestCondition.notify_all();
    }
    if (wasCurrent) {
        ZI3IPCClient::DisconnectHandler handler;
        {
            std::lock_guard guard(state.callbackLock);
            handler = state.onDisconnect;
        }
        if (handler) {
            handler();
        }
    }
}

// Handles one frame; false ends the connection's reader.
bool receive(State& state, std::span<const std::uint8_t> payload,
             const std::shared_ptr<Connection>& connection) {
    {
        std::lock_guard guard(state.lock);
        if (state.connection != connection) {
            return false;
        }
    }
    if (connection->isStopped()) {
        return false;
    }
    std::optional<ZI3ServerMessage> message;
    try {
        message = ZI3ServerMessage::decode(
            std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    } catch (const std::exception&) {
        // A frame this version cannot read is skipped; the connection stays.
        return true;
    }
    if (auto* telemetry = std::get_if<ZI3ServerMessage::Telemetry>(&message->value)) {
        ZI3IPCClient::TelemetryHandler handler;
        {
            std::lock_guard guard(state.callbackLock);
            handler = state.onTelemetry;
        }
        if (handler) {
            handler(std::move(telemetry->event));
        }
        return true;
    }
    auto& response = std::get<ZI3ServerMessage::Response>(message->value);
    bool answered = false;
    {
        std::lock_guard guard(state.responseLock);
        if (state.waitingConnection == connection) {
            state.pendingResponse = std::move(response.response);
            state.waitingConnection.reset();
            answered = true;
        }
    }
    // Woken once the lock is free, so that the sender does not wake only to wait for it.
    if (answered) {
        state.responseCondition.notify_all();
    }
    return true;
}

// Waits until `due`, until a request on the connection waits for its answer, or until the connection
// ends; false once the client is gone.
bool waitToRead(const std::weak_ptr<State>& weakState, const std::shared_ptr<Connection>& connection,
                std::chrono::steady_clock::time_point due) {
    const std::shared_ptr<State> state = weakState.lock();
    if (!state) {
        return false;
    }
    std::unique_lock guard(state->responseLock);
    state->requestCondition.wait_until(
        guard, due, [&] { return state->waitingConnection == connection || connection->isStopped(); });
    return true;
}

void readConnection(const std::weak_ptr<State>& weakState, const std::shared_ptr<Connection>& connection,
                    std::chrono::milliseconds readInterval) {
    // Whatever has arrived comes in with one read: a moving pedal sends a few frames at a time.
    ZI3IPCFraming::PayloadReader reader(connection->fd);
    std::optional<std::chrono::steady_clock::time_point> lastRead;
    while (!connection->isStopped()) {
        const bool reads = !reader.answersWithoutReading();
        if (reads && lastRead && readInterval.count() > 0 &&
            !waitToRead(weakState, connection, *lastRead + readInterval)) {
            break;
        }
        const auto payload = reader.next();
        if (reads) {
            lastRead = std::chrono::steady_clock::now();
        }
        if (!payload) {
            break;
        }
        const std::shared_ptr<State> state = weakState.lock();
        if (!state || !receive(*state, *payload, connection)) {
            break;
        }
    }
    if (const std::shared_ptr<State> state = weakState.lock()) {
        endConnection(*state, connection);
    }
    connection->shutDown();
}

} // namespace

ZI3IPCClient::ZI3IPCClient(std::string socketPath)
    : m_state(std::make_shared<State>(std::move(socketPath))) {}

ZI3IPCClient::~ZI3IPCClient() {
    disconnect();
    m_state->workers->waitUntilIdle(std::chrono::steady_clock::now() + releaseDeadline);
}

const std::string& ZI3IPCClient::socketPath() const noexcept {
    return m_state->socketPath;
}

void ZI3IPCClient::setReadInterval(std::chrono::milliseconds interval) {
    std::lock_guard guard(m_state->lock);
    m_state->readInterval = interval;
}

void ZI3IPCClient::setOnTelemetry(TelemetryHandler handler) {
    std::lock_guard guard(m_state->callbackLock);
    m_state->onTelemetry = std::move(handler);
}

void ZI3IPCClient::setOnDisconnect(DisconnectHandler handler) {
    std::lock_guard guard(m_state->callbackLock);
    m_state->onDisconnect = std::move(handler);
}

ZI3IPCClient::TelemetryHandler ZI3IPCClient::onTelemetry() const {
    std::lock_guard guard(m_state->callbackLock);
    return m_state->onTelemetry;
}

ZI3IPCClient::DisconnectHandler ZI3IPCClient::onDisconnect() const {
    std::lock_guard guard(m_state->callbackLock);
    return m_state->onDisconnect;
}

bool ZI3IPCClient::connect(std::int64_t retries, double delaySeconds) {
    State& state = *m_state;
    // Held for the whole connect, pauses included: a reader or a disconnect that needs it waits.
    std::lock_guard guard(state.lock);
    if (state.connection) {
        return true;
    }
    if (retries <= 0) {
        return false;
    }
    ZI3SocketAddress address;
    try {
        address = ZI3IPCServer::makeAddress(state.socketPath);
    } catch (const std::exception&) {
        return false;
    }
    ZI3IPCFraming::ignoreBrokenPipeSignal();
    for (std::int64_t attempt = 1; attempt <= retries; ++attempt) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            return false;
        }
        timeval timeout{};
        timeout.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(sendTimeout).count();
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        if (::connect(socket, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0 &&
            isTrustedServer(socket)) {
            auto connection = std::make_shared<Connection>(socket);
            state.connection = connection;
            const std::weak_ptr<State> weakState = m_state;
            if (state.workers->spawn([weakState, connection, readInterval = state.readInterval] {
                    readConnection(weakState, connection, readInterval);
                })) {
                return true;
            }
            state.connection.reset();
            connection->shutDown();
            return false;
        }
        ::close(socket);
        if (attempt < retries) {
            std::this_thread::sleep_for(secondsOrZero(delaySeconds));
        }
    }
    return false;
}

std::optional<ZI3IPCResponse> ZI3IPCClient::send(const ZI3IPCRequest& request, double timeoutSeconds) {
    State& state = *m_state;
    std::lock_guard sendGuard(state.sendLock);
    std::vector<std::uint8_t> frame;
    try {
        frame = ZI3IPCFraming::makeFrame(request.encode());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(state.lock);
        connection = state.connection;
    }
    if (!connection) {
        return std::nullopt;
    }
    {
        std::lock_guard responseGuard(state.responseLock);
        if (connection->isStopped()) {
            return std::nullopt;
        }
        state.pendingResponse.reset();
        state.waitingConnection = connection;
    }
    // Written without the response lock: the reader may take the answer before this sender waits for
    // it, and the sender then finds it at once. The reader, waiting out its read interval, is woken only
    // once the request is on its way, so that it neither waits for the lock nor reads before there can
    // be anything to read.
    const bool written = ZI3IPCFraming::writeAll(connection->fd, frame);
    state.requestCondition.notify_all();
    if (!written) {
        {
            std::lock_guard responseGuard(state.responseLock);
            if (state.waitingConnection == connection) {
                state.waitingConnection.reset();
            }
        }
        endConnection(state, connection);
        return std::nullopt;
    }
    std::unique_lock responseGuard(state.responseLock);
    const auto deadline = std::chrono::steady_clock::now() + secondsOrZero(timeoutSeconds);
    while (state.waitingConnection == connection) {
        if (state.responseCondition.wait_until(responseGuard, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    std::optional<ZI3IPCResponse> response = std::move(state.pendingResponse);
    state.waitingConnection.reset();
    state.pendingResponse.reset();
    responseGuard.unlock();
    if (!response) {
        // A response that comes after its time-out would be taken for the next request's: only a new
        // connection keeps requests and responses paired.
        endConnection(state, connection);
    }
    return response;
}

void ZI3IPCClient::disconnect() {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(m_state->lock);
        connection = m_state->connection;
    }
    if (connection) {
        endConnection(*m_state, connection);
    }
}
