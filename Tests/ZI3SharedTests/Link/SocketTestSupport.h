#pragma once

#include "Link/ZI3IPCFraming.h"
#include "Link/ZI3IPCServer.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace linktest {

using namespace std::chrono_literals;

// Every wait of these tests ends by this deadline, so a fault shows as a failure, never as a hang.
inline constexpr auto patience = 10s;

// A folder under /tmp for one test's socket, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = "/tmp/zi3-link-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Polls the condition until it holds or the patience runs out.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = patience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

// A plain connected socket whose reads give up after the patience instead of blocking forever.
inline int connectRaw(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const ZI3SocketAddress address = ZI3IPCServer::makeAddress(path);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        ::close(socket);
        return -1;
    }
    timeval timeout{};
    timeout.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return socket;
}

inline bool sendText(int socket, const std::string& text) {
    return ZI3IPCFraming::writeAll(socket, ZI3IPCFraming::makeFrame(text));
}

inline bool sendBytes(int socket, const std::vector<std::uint8_t>& bytes) {
    return ZI3IPCFraming::writeAll(socket, bytes);
}

inline std::optional<std::string> readText(int socket) {
    const auto payload = ZI3IPCFraming::readPayload(socket);
    if (!payload) {
        return std::nullopt;
    }
    return std::string(payload->begin(), payload->end());
}

// True when the peer ended the connection (end of stream or reset) within the patience.
inline bool seesEndOfStream(int socket) {
    char byte = 0;
    for (;;) {
        const ssize_t received = ::recv(socket, &byte, 1, 0);
        if (received == 0 || (received < 0 && errno == ECONNRESET)) {
            return true;
        }
        if (received < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
}

// A listening socket for scripted servers that play the service's side of a conversation.
inline int listenRaw(const std::string& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const ZI3SocketAddress address = ZI3IPCServer::makeAddress(path);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0 ||
        ::listen(socket, 5) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

inline int acceptRaw(int listener) {
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket >= 0) {
        timeval timeout{};
        timeout.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    return socket;
}

} // namespace linktest
