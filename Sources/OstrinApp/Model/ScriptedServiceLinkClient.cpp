/*
 * Answers service-link requests from a settable responder, or from standard answers, while
 * recording every connect call and every request so they can be inspected later. Each successful
 * connect raises a connection counter. Answers, drops and disconnect handlers check that counter,
 * so a connection that has ended cannot act on the one after it. State is guarded by m_lock, and
 * handlers and responders are called outside it.
 */
#include "Model/ScriptedServiceLinkClient.h"

#include <utility>

// Without a responder, GetState reports a connection with standardFirmware, Ping gets Pong and
// every other request succeeds.
std::optional<ZI3IPCResponse> ScriptedServiceLinkClient::standardAnswer(const ZI3IPCRequest& request) {
    if (std::holds_alternative<ZI3IPCRequest::GetState>(request.value)) {
        return ZI3IPCResponse(ZI3IPCResponse::State{ZI3ConnectionState::connected(standardFirmware)});
    }
    if (std::holds_alternative<ZI3IPCRequest::Ping>(request.value)) {
        return ZI3IPCResponse(ZI3IPCResponse::Pong{});
    }
    return ZI3IPCResponse(ZI3IPCResponse::Success{});
}

ServiceLinkClientFactory
ScriptedServiceLinkClient::factory(std::shared_ptr<ScriptedServiceLinkClient> client) {
    // Every socket path gets the same client back, and the client keeps the latest path it was
    // given.
    return [client = std::move(client)](const std::string& socketPath) -> std::shared_ptr<ServiceLinkClient> {
        {
            const std::lock_guard guard(client->m_lock);
            client->m_socketPath = socketPath;
        }
        return client;
    };
}

void ScriptedServiceLinkClient::setServiceRunning(bool running) {
    const std::lock_guard guard(m_lock);
    m_running = running;
}

void ScriptedServiceLinkClient::setResponder(Responder responder) {
    const std::lock_guard guard(m_lock);
    m_responder = std::move(responder);
}

void ScriptedServiceLinkClient::emitTelemetry(const ZI3TelemetryEvent& event) {
    TelemetryHandler handler;
    {
        const std::lock_guard guard(m_lock);
        if (!m_connected) {
            return;
        }
        // The handler is copied under the lock and called after releasing it, so a handler that
        // calls back into the client does not block on m_lock.
        handler = m_onTelemetry;
    }
    if (handler) {
        handler(event);
    }
}

void ScriptedServiceLinkClient::dropConnection() {
    std::uint64_t connection = 0;
    {
        const std::lock_guard guard(m_lock);
        connection = m_connection;
    }
    endConnection(connection);
}

bool ScriptedServiceLinkClient::isConnected() const {
    const std::lock_guard guard(m_lock);
    return m_connected;
}

std::vector<ScriptedServiceLinkClient::ConnectCall> ScriptedServiceLinkClient::connectCalls() const {
    const std::lock_guard guard(m_lock);
    return m_connectCalls;
}

std::vector<ZI3IPCRequest> ScriptedServiceLinkClient::requests() const {
    const std::lock_guard guard(m_lock);
    return m_requests;
}

void ScriptedServiceLinkClient::clearRequests() {
    const std::lock_guard guard(m_lock);
    m_requests.clear();
}

std::optional<std::string> ScriptedServiceLinkClient::socketPath() const {
    const std::lock_guard guard(m_lock);
    return m_socketPath;
}

// Every call is recorded, even when already connected. Retries only matter when not yet connected:
// zero or fewer retries, or a stopped service, fail.
bool ScriptedServiceLinkClient::connect(std::int64_t retries, double delaySeconds) {
    const std::lock_guard guard(m_lock);
    m_connectCalls.push_back({retries, delaySeconds});
    if (m_connected) {
        return true;
    }
    if (retries <= 0 || !m_running) {
        return false;
    }
    m_connected = true;
    ++m_connection;
    return true;
}

std::optional<ZI3IPCResponse> ScriptedServiceLinkClient::send(const ZI3IPCRequest& request, double) {
    Responder responder;
    std::uint64_t connection = 0;
    {
        const std::lock_guard guard(m_lock);
        if (!m_connected) {
            return std::nullopt;
        }
        m_requests.push_back(request);
        responder = m_responder;
        connection = m_connection;
    }
    // The responder runs without the lock, so it may call the client itself, for example to drop
    // the connection.
    std::optional<ZI3IPCResponse> response = responder ? responder(request) : standardAnswer(request);
    {
        const std::lock_guard guard(m_lock);
        // A connection that ended while the answer was awaited takes the answer with it.
        if (!m_connected || m_connection != connection) {
            return std::nullopt;
        }
    }
    // A responder that gives no answer ends the connection it was asked on, as a broken link
    // would.
    if (!response) {
        endConnection(connection);
    }
    return response;
}

void ScriptedServiceLinkClient::disconnect() {
    dropConnection();
}

void ScriptedServiceLinkClient::setOnTelemetry(TelemetryHandler handler) {
    const std::lock_guard guard(m_lock);
    m_onTelemetry = std::move(handler);
}

void ScriptedServiceLinkClient::setOnDisconnect(DisconnectHandler handler) {
    const std::lock_guard guard(m_lock);
    m_onDisconnect = std::move(handler);
}

void ScriptedServiceLinkClient::endConnection(std::uint64_t connection) {
    DisconnectHandler handler;
    {
        const std::lock_guard guard(m_lock);
        // A stale connection number does nothing, so repeated or late drops fire the disconnect
        // handler at most once per connection.
        if (!m_connected || m_connection != connection) {
            return;
        }
        m_connected = false;
        handler = m_onDisconnect;
    }
    if (handler) {
        handler();
    }
}
