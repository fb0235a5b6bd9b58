#pragma once

#include "Link/ZI3IPCFraming.h"
#include "Link/ZI3IPCRequest.h"
#include "Link/ZI3IPCResponse.h"
#include "Link/ZI3TelemetryEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The requesting end of the local socket: connects with a bounded number of attempts, sends one
// request at a time and waits for its response, and hands every telemetry event to a callback.
//
// Threads: callers' threads connect, send and disconnect; one reader thread per connection reads
// frames and runs `onTelemetry`; `onDisconnect` runs on whichever thread ended the connection. No
// callback runs under a lock of the client. A callback that sends on the same client waits until its
// time-out, since its response can only be read after the callback returns.
class ZI3IPCClient final {
public:
    using TelemetryHandler = std::function<void(ZI3TelemetryEvent)>;
    using DisconnectHandler = std::function<void()>;

    explicit ZI3IPCClient(std::string socketPath);
    // Disconnects and waits, a bounded time, until the reader can call back no more.
    ~ZI3IPCClient();

    ZI3IPCClient(const ZI3IPCClient&) = delete;
    ZI3IPCClient& operator=(const ZI3IPCClient&) = delete;

    // True when a connection exists on return. Makes up to `retries` attempts, `delaySeconds` apart
    // (negative or not a number: no pause). A server whose socket belongs to neither root nor this
    // process's user counts as a failed attempt: anyone can bind a path in /tmp first.
    bool connect(std::int64_t retries, double delaySeconds);

    // Sends the request and waits up to `timeoutSeconds` for its response. Nothing when the request
    // cannot be encoded, there is no connection, the write fails, the time-out passes or the
    // connection ends meanwhile; the last three drop the connection.
    std::optional<ZI3IPCResponse> send(const ZI3IPCRequest& request, double timeoutSeconds);

    // Ends the current connection, if any; `onDisconnect` fires once for it.
    void disconnect();

    // Reads the socket at most once per `interval` while frames keep coming, for connections made
    // after the call: the reader waits out the rest of the interval after each read, unless a request
    // waits for its answer, and a fast stream of telemetry comes in bunches that wake the reader once
    // each instead of once a frame. Zero, as at first, reads each frame as it comes.
    void setReadInterval(std::chrono::milliseconds interval);

    // Read where each is called, so that callbacks set before connect() miss nothing.
    void setOnTelemetry(TelemetryHandler handler);
    void setOnDisconnect(DisconnectHandler handler);
    TelemetryHandler onTelemetry() const;
    DisconnectHandler onDisconnect() const;

    const std::string& socketPath() const noexcept;

    struct State;

private:
    std::shared_ptr<State> m_state;
};
