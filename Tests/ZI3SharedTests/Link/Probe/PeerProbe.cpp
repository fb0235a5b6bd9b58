// A peer for the link's tests that must run as another user (under setpriv).
//   ZI3LinkPeerProbe client PATH  connects, sends a ping frame and prints the first frame it gets;
//                                 exit 0 with a frame, 2 when the server closed the connection,
//                                 3 when it could not connect.
//   ZI3LinkPeerProbe server PATH  listens, prints "ready", answers every frame with a pong response
//                                 for at most ten seconds, until the test ends it.
#include "Link/ZI3IPCFraming.h"
#include "Link/ZI3IPCServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int probeSeconds = 10;

void limitReads(int socket) {
    timeval timeout{};
    timeout.tv_sec = probeSeconds;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

int runClient(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const ZI3SocketAddress address = ZI3IPCServer::makeAddress(path);
    if (socket < 0 ||
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        std::perror("connect");
        return 3;
    }
    limitReads(socket);
    ZI3IPCFraming::writeAll(socket, ZI3IPCFraming::makeFrame(R"({"ping":{}})"));
    const auto payload = ZI3IPCFraming::readPayload(socket);
    if (!payload) {
        return 2;
    }
    std::fwrite(payload->data(), 1, payload->size(), stdout);
    return 0;
}

int runServer(const std::string& path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const ZI3SocketAddress address = ZI3IPCServer::makeAddress(path);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
        ::listen(listener, 5) != 0) {
        std::perror("listen");
        return 3;
    }
    std::puts("ready");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(probeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        limitReads(client);
        while (ZI3IPCFraming::readPayload(client)) {
            ZI3IPCFraming::writeAll(client, ZI3IPCFraming::makeFrame(R"({"response":{"_0":{"pong":{}}}})"));
        }
        ::close(client);
    }
    return 0;
}

} // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount != 3) {
        std::fputs("usage: ZI3LinkPeerProbe client|server PATH\n", stderr);
        return 64;
    }
    const std::string mode = arguments[1];
    if (mode == "client") {
        return runClient(arguments[2]);
    }
    if (mode == "server") {
        return runServer(arguments[2]);
    }
    return 64;
}
