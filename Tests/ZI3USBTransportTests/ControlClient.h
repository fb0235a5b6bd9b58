/*
 * A blocking Unix-domain stream client for a control socket. It writes newline-terminated commands
 * and buffers whatever the server sends, handing it out one line at a time. readAnswer and command
 * sit on top of readLine: they skip event lines until an "ok" or "error…" line arrives. Time-outs
 * are applied per line read.
 */
#pragma once

#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A test client of the simulated controller's control socket: sends command lines and reads the
// lines the server pushes, each read bounded by a time-out.
class ControlClient {
public:
    explicit ControlClient(const std::string& path) {
        // The zeroed address keeps sun_path NUL-terminated, because strncpy copies at most one
        // byte less than the field. A longer path is cut short.
        m_socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (m_socket < 0 ||
            ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to " + path);
        }
    }
    ~ControlClient() { ::close(m_socket); }
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE. The
    // result is not checked, so a failed send shows up only as a missing answer.
    void sendRaw(const std::string& bytes) { ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void sendLine(const std::string& line) { sendRaw(line + "\n"); }

    // The next line, or absent when none arrives in time or the server closed the connection.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        // One deadline covers the whole call, so several partial reads together still wait no
        // longer than the time-out.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            const std::size_t newline = m_pending.find('\n');
            if (newline != std::string::npos) {
                // Bytes after the newline stay in m_pending, so the next call can return a line
                // that already arrived without reading the socket.
                std::string line = m_pending.substr(0, newline);
                m_pending.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            pollfd descriptor{m_socket, POLLIN, 0};
            if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char buffer[4096];
            const ssize_t received = ::recv(m_socket, buffer, sizeof buffer, 0);
            // Zero means the server closed the connection. Any partial line stays buffered and is
            // not returned.
            if (received <= 0) {
                return std::nullopt;
            }
            m_pending.append(buffer, static_cast<std::size_t>(received));
        }
    }

    // Reads lines until the answer ("ok" or "error ..."), skipping events.
    std::optional<std::string> readAnswer() {
        // Each readLine gets its own 5-second time-out, so a steady stream of events can keep this
        // waiting longer than that.
        while (auto line = readLine()) {
            if (*line == "ok" || line->starts_with("error")) {
                return line;
            }
        }
        return std::nullopt;
    }

    std::string command(const std::string& line) {
        sendLine(line);
        // A missing answer becomes the fixed text "<no answer>", which matches neither "ok" nor
        // "error".
        return readAnswer().value_or("<no answer>");
    }

private:
    int m_socket = -1;
    std::string m_pending;
};
