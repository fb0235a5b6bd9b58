#pragma once

#include "Link/ZI3IPCClient.h"
#include "Model/ServiceLinkClient.h"

#include <chrono>
#include <string>
#include <utility>

// The link over the service's local socket.
class SocketServiceLinkClient final : public ServiceLinkClient {
public:
    // How often, at most, the socket is read while telemetry streams in. The model takes it once per
    // display frame anyway; a moving pedal's frames, read as they come, would wake the reader up to two
    // thousand times a second. Short enough that a flood of moves waits in the socket far below the
    // service's backlog bound, and a request's answer is read at once all the same.
    static constexpr std::chrono::milliseconds readInterval{8};

    explicit SocketServiceLinkClient(std::string socketPath) : m_client(std::move(socketPath)) {
        m_client.setReadInterval(readInterval);
    }

    static ServiceLinkClientFactory factory();

    bool connect(std::int64_t retries, double delaySeconds) override;
    std::optional<ZI3IPCResponse> send(const ZI3IPCRequest& request, double timeoutSeconds) override;
    void disconnect() override;
    void setOnTelemetry(TelemetryHandler handler) override;
    void setOnDisconnect(DisconnectHandler handler) override;

private:
    ZI3IPCClient m_client;
};
