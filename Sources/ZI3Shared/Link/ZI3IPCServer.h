#pragma once

#include "Link/ConsoleUser.h"
#include "Link/ZI3IPCFraming.h"
#include "Link/ZI3IPCRequest.h"
#include "Link/ZI3IPCResponse.h"
#include "Link/ZI3TelemetryEvent.h"
#include "Text/ZI3UUID.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// The service's end of the local socket. It admits local clients of the service's own user or, when
// the service runs as root, of the user at the console; answers each client's requests one at a time
// and in order, each with exactly one response; and pushes telemetry to every client without ever
// making its caller wait for a socket.
//
// Threads: the accept loop and one handler per client run on threads of their own and block in
// accept and read; telemetry frames are written on one serial queue. Locks: the write lock (held for
// every frame written and for closing a client socket) comes before the bookkeeping lock; callers
// that hold a lock of their own around broadcast() (the bridge does) take it before both.
class ZI3IPCServer final {
public:
    using Handler = std::function<ZI3IPCResponse(ZI3IPCRequest)>;
    using AuthenticatedHandler = std::function<ZI3IPCResponse(ZI3IPCRequest, ZI3UUID)>;
    using DisconnectedHandler = std::function<void(ZI3UUID)>;

    static constexpr std::size_t maximumClients = 32;
    static constexpr std::size_t maximumQueuedTelemetry = 128;

    // The handler receives each request alone.
    ZI3IPCServer(std::string socketPath, Handler handler,
                 std::shared_ptr<const ConsoleUser> consoleUser = makeLogindConsoleUser());
    // The handler receives each request with its client's identifier; `disconnected` is told the
    // identifier of each client whose socket has been closed. Both are called with no server lock held,
    // the handler concurrently for different clients.
    ZI3IPCServer(std::string socketPath, AuthenticatedHandler authenticatedHandler,
                 DisconnectedHandler disconnected,
                 std::shared_ptr<const ConsoleUser> consoleUser = makeLogindConsoleUser());

    // Stops the server and waits, a bounded time, until no thread of it can call back any more. Do not
    // release the server while holding a lock that the handlers take.
    ~ZI3IPCServer();

    ZI3IPCServer(const ZI3IPCServer&) = delete;
    ZI3IPCServer& operator=(const ZI3IPCServer&) = delete;

    // Creates the socket file and starts accepting; does nothing while running. Throws ZI3IPCError.
    void start();
    // Stops accepting, removes the socket file and ends every client connection. Any thread, any time.
    void stop() noexcept;
    // Sends the event to every registered client; returns at once. An event that cannot be encoded is
    // dropped.
    void broadcast(const ZI3TelemetryEvent& event);

    const std::string& socketPath() const noexcept;

    // The local-domain address of a path. Throws ZI3IPCError (code 1) for a path over 103 bytes.
    static ZI3SocketAddress makeAddress(std::string_view path);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
