#pragma once

#include "Link/ZI3IPCClient.h"
#include "Model/ServiceLinkClient.h"

// The link over the service's local socket.
class SocketServiceLinkClient final : public ServiceLinkClient {
public:
    explicit SocketServiceLinkClient(std::string socketPath) : m_client(std::move(socketPath)) {}

    static ServiceLinkClientFactory factory();

    bool connect(std::int64_t retries, double delaySeconds) override;
    std::optional<ZI3IPCResponse> send(const ZI3IPCRequest& request, double timeoutSeconds) override;
    void disconnect() override;
    void setOnTelemetry(TelemetryHandler handler) override;
    void setOnDisconnect(DisconnectHandler handler) override;

private:
    ZI3IPCClient m_client;
};
