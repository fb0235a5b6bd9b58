/*
 * Each ServiceLinkClient call is handed unchanged to the owned ZI3IPCClient, which does the socket
 * work; this class adds only the factory and the read interval set when it is built.
 */
#include "Model/SocketServiceLinkClient.h"

#include <utility>

// Each call of the returned factory builds a new client bound to the socket path it is given.
ServiceLinkClientFactory SocketServiceLinkClient::factory() {
    return
        [](const std::string& socketPath) { return std::make_shared<SocketServiceLinkClient>(socketPath); };
}

bool SocketServiceLinkClient::connect(std::int64_t retries, double delaySeconds) {
    return m_client.connect(retries, delaySeconds);
}

std::optional<ZI3IPCResponse> SocketServiceLinkClient::send(const ZI3IPCRequest& request,
                                                            double timeoutSeconds) {
    return m_client.send(request, timeoutSeconds);
}

void SocketServiceLinkClient::disconnect() {
    m_client.disconnect();
}

void SocketServiceLinkClient::setOnTelemetry(TelemetryHandler handler) {
    m_client.setOnTelemetry(std::move(handler));
}

void SocketServiceLinkClient::setOnDisconnect(DisconnectHandler handler) {
    m_client.setOnDisconnect(std::move(handler));
}
