/*
 * Connects to the service's socket and sends one ping; a failed connect, a missing reply or any
 * reply other than a pong gives false.
 */
#include "ServiceHealth.h"

#include "Link/ZI3IPCClient.h"

#include <variant>

namespace zi3 {

bool serviceAnswersPing(const std::string& socketPath) {
    ZI3IPCClient client(socketPath);
    if (!client.connect(1, 0)) {
        return false;
    }
    const std::optional<ZI3IPCResponse> response = client.send(ZI3IPCRequest(ZI3IPCRequest::Ping{}), 0.5);
    if (!response || !std::holds_alternative<ZI3IPCResponse::Pong>(response->value)) {
        return false;
    }
    client.disconnect();
    return true;
}

} // namespace zi3
