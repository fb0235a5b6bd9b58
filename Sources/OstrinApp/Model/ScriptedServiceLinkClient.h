#pragma once

#include "Model/ServiceLinkClient.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

// A service held in memory, for tests: it connects when the test says the service runs, answers each
// request as scripted and records every request it receives; the test plays the service's side by
// pushing telemetry and closing the connection, from any thread. Like the socket client, a request
// that gets no answer drops the connection, and the disconnect handler runs once per connection on
// the thread that ended it.
class ScriptedServiceLinkClient final : public ServiceLinkClient {
public:
    // The service's answer to one request; nothing means it never answers. Called on the sending
    // thread with no lock held, so it may block to hold an answer back.
    using Responder = std::function<std::optional<ZI3IPCResponse>(const ZI3IPCRequest&)>;

    struct ConnectCall {
        std::int64_t retries = 0;
        double delaySeconds = 0.0;
    };

    // The firmware number of the controller that the standard answer reports.
    static constexpr std::int64_t standardFirmware = 13;
    // getState: connected with the standard firmware; ping: pong; everything else: success.
    static std::optional<ZI3IPCResponse> standardAnswer(const ZI3IPCRequest& request);

    // A factory that hands out this client and remembers the socket path it was asked for.
    static ServiceLinkClientFactory factory(std::shared_ptr<ScriptedServiceLinkClient> client);

    // Whether connection attempts succeed; the service runs from the start.
    void setServiceRunning(bool running);
    // Answers from now on; without one, the standard answers.
    void setResponder(Responder responder);

    // The service pushes an event on the current connection; nothing happens without one.
    void emitTelemetry(const ZI3TelemetryEvent& event);
    // The service closes the current connection.
    void dropConnection();

    bool isConnected() const;
    std::vector<ConnectCall> connectCalls() const;
    // Every request written on a connection, in order, since the last clearRequests().
    std::vector<ZI3IPCRequest> requests() const;
    void clearRequests();
    std::optional<std::string> socketPath() const;

    bool connect(std::int64_t retries, double delaySeconds) override;
    std::optional<ZI3IPCResponse> send(const ZI3IPCRequest& request, double timeoutSeconds) override;
    void disconnect() override;
    void setOnTelemetry(TelemetryHandler handler) override;
    void setOnDisconnect(DisconnectHandler handler) override;

private:
    // Ends the connection when it is still the one numbered; the handler runs after the lock is left.
    void endConnection(std::uint64_t connection);

    mutable std::mutex m_lock;
    bool m_running = true;                   // guarded by m_lock
    bool m_connected = false;                // guarded by m_lock
    std::uint64_t m_connection = 0;          // guarded by m_lock; counts connections made
    Responder m_responder;                   // guarded by m_lock
    TelemetryHandler m_onTelemetry;          // guarded by m_lock
    DisconnectHandler m_onDisconnect;        // guarded by m_lock
    std::vector<ConnectCall> m_connectCalls; // guarded by m_lock
    std::vector<ZI3IPCRequest> m_requests;   // guarded by m_lock
    std::optional<std::string> m_socketPath; // guarded by m_lock
};
