#pragma once

#include "Link/ZI3IPCRequest.h"
#include "Link/ZI3IPCResponse.h"
#include "Link/ZI3TelemetryEvent.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The central model's end of the socket to the MIDI service, as the model uses it: blocking calls
// made on its request queue, and two callbacks from the client's own threads.
//
// Threads: connect, send and disconnect may block and are called on the request queue (disconnect
// also on the main thread); the callbacks run on whichever thread the client uses and must not wait
// for the main thread.
class ServiceLinkClient {
public:
    using TelemetryHandler = std::function<void(ZI3TelemetryEvent)>;
    using DisconnectHandler = std::function<void()>;

    virtual ~ServiceLinkClient() = default;

    // True when a connection exists on return; up to `retries` attempts `delaySeconds` apart.
    virtual bool connect(std::int64_t retries, double delaySeconds) = 0;
    // The answer, or nothing when it cannot be sent or none comes within the time-out; a failed write
    // or a missing answer drops the connection first.
    virtual std::optional<ZI3IPCResponse> send(const ZI3IPCRequest& request, double timeoutSeconds) = 0;
    // Ends the current connection, if any; the disconnect handler runs once for it.
    virtual void disconnect() = 0;

    // Called for each telemetry event of the current connection, in the order received.
    virtual void setOnTelemetry(TelemetryHandler handler) = 0;
    // Called once when the current connection ends, on the thread that ended it.
    virtual void setOnDisconnect(DisconnectHandler handler) = 0;
};

// Makes the client for a socket path; called once, on the main thread.
using ServiceLinkClientFactory =
    std::function<std::shared_ptr<ServiceLinkClient>(const std::string& socketPath)>;
