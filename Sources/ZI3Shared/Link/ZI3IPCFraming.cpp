/*
 * Reads and writes frames on a stream socket: four big-endian length bytes, then the payload.
 * readPayload does two exact reads per frame. PayloadReader keeps one buffer with a start and an
 * end index: it takes in whatever the socket has and hands out spans into that buffer, until a bad
 * length or the end of the stream marks it over for good. makeFrame and writeAll are the sending
 * side, and ignoreBrokenPipeSignal keeps a write to a closed peer from ending the process.
 */
#include "Link/ZI3IPCFraming.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

namespace ZI3IPCFraming {
namespace {

// Most significant byte first: header bytes 00 00 01 2C give 300.
std::uint32_t lengthOf(const std::uint8_t* header) {
    return (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
}

// Accepts 1 to 999,999; a zero length is refused as well as one that is too long.
bool isAcceptedLength(std::uint32_t length) {
    return length != 0 && length <= maximumPayloadLength;
}

// Reads interrupted by a signal are retried. A zero read (the peer closed) or any other failure
// gives nothing and drops the bytes already read.
std::optional<std::vector<std::uint8_t>> readExactly(int socket, std::size_t count) {
    std::vector<std::uint8_t> buffer(count);
    std::size_t position = 0;
    while (position < count) {
        const ssize_t received = ::read(socket, buffer.data() + position, count - position);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return std::nullopt;
        }
        position += static_cast<std::size_t>(received);
    }
    return buffer;
}

} // namespace

std::optional<std::vector<std::uint8_t>> readPayload(int socket) {
    const auto header = readExactly(socket, 4);
    if (!header) {
        return std::nullopt;
    }
    const std::uint32_t length = lengthOf(header->data());
    if (!isAcceptedLength(length)) {
        return std::nullopt;
    }
    return readExactly(socket, length);
}

// The span points into m_buffer, which the next fill may move or resize. Once m_over is set, every
// later call returns nothing without reading.
std::optional<std::span<const std::uint8_t>> PayloadReader::next() {
    if (m_over || !fill(4)) {
        m_over = true;
        return std::nullopt;
    }
    const std::uint32_t length = lengthOf(m_buffer.data() + m_start);
    if (!isAcceptedLength(length) || !fill(4 + std::size_t{length})) {
        m_over = true;
        return std::nullopt;
    }
    const std::span<const std::uint8_t> payload(m_buffer.data() + m_start + 4, length);
    // The returned bytes stay in place; the next fill that needs room moves the unread rest to the
    // front.
    m_start += 4 + std::size_t{length};
    return payload;
}

bool PayloadReader::answersWithoutReading() const {
    const std::size_t waiting = m_end - m_start;
    if (m_over) {
        return true;
    }
    if (waiting < 4) {
        return false;
    }
    const std::uint32_t length = lengthOf(m_buffer.data() + m_start);
    // Example: 10 bytes waiting with a length of 6 gives true, since 4 + 6 have arrived.
    return !isAcceptedLength(length) || waiting >= 4 + std::size_t{length};
}

bool PayloadReader::fill(std::size_t count) {
    if (m_end - m_start >= count) {
        return true;
    }
    // What is left of a frame moves to the front, making room behind it.
    if (m_start > 0) {
        std::copy(m_buffer.begin() + static_cast<std::ptrdiff_t>(m_start),
                  m_buffer.begin() + static_cast<std::ptrdiff_t>(m_end), m_buffer.begin());
        m_end -= m_start;
        m_start = 0;
    }
    // Room for many small frames at a time, or for the one long frame asked for.
    constexpr std::size_t chunk = std::size_t{64} * 1024;
    // The buffer grows and never shrinks: a 200,000-byte frame asks for 200,004 bytes and resizes
    // it to that.
    if (m_buffer.size() < std::max(count, chunk)) {
        m_buffer.resize(std::max(count, chunk));
    }
    while (m_end < count) {
        // Each read asks for all free room, so one call may take in several frames beyond count.
        const ssize_t received = ::read(m_socket, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            return false;
        }
        m_end += static_cast<std::size_t>(received);
    }
    return true;
}

bool writeAll(int socket, std::span<const std::uint8_t> data) {
    std::size_t position = 0;
    while (position < data.size()) {
        // MSG_NOSIGNAL: a peer that went away must fail this call, not kill the process.
        const ssize_t sent = ::send(socket, data.data() + position, data.size() - position, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // Any failure other than EINTR ends the loop, with part of the data possibly already sent.
        if (sent <= 0) {
            return false;
        }
        position += static_cast<std::size_t>(sent);
    }
    return true;
}

std::vector<std::uint8_t> makeFrame(std::string_view payload) {
    // Writers put any length that fits 32 bits; no message of the link comes near 4 GiB.
    assert(payload.size() <= UINT32_MAX);
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::vector<std::uint8_t> frame;
    frame.reserve(4 + payload.size());
    frame.push_back(static_cast<std::uint8_t>(length >> 24));
    frame.push_back(static_cast<std::uint8_t>(length >> 16));
    frame.push_back(static_cast<std::uint8_t>(length >> 8));
    frame.push_back(static_cast<std::uint8_t>(length));
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

void ignoreBrokenPipeSignal() noexcept {
    struct sigaction current {};
    // Only the default action, which would end the process, is replaced. An existing handler or
    // ignore setting stays as it is.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        !(current.sa_flags & SA_SIGINFO)) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
}

} // namespace ZI3IPCFraming
