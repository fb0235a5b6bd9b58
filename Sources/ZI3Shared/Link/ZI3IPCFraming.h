#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <sys/un.h>
#include <vector>

// Where the service listens and where the application and the service's health check connect.
inline constexpr std::string_view ZI3DefaultSocketPath = "/tmp/org.pedalforge.quenvale.midi.sock";

// A local-domain socket address with the length handed to bind and connect: the two bytes before
// the path, the path's bytes and its terminating zero byte.
struct ZI3SocketAddress {
    sockaddr_un address{};
    std::uint32_t length = 0;

    // The longest path in bytes, without its terminating zero byte. Longer paths are refused even
    // where the platform's record would hold them, so that every peer agrees on one limit.
    static constexpr std::size_t maximumPathBytes = 103;
};

// Frames on the local socket: a 4-byte big-endian payload length, then that many bytes of JSON.
namespace ZI3IPCFraming {

// Readers refuse lengths of 0 and of 1,000,000 or more; writers do not check this limit.
inline constexpr std::uint32_t maximumPayloadLength = 999'999;

// Reads one frame from a connected socket and returns its payload, or nothing when the frame cannot
// be read whole or its length is out of range. Nothing means the connection is over: the caller does
// not try to skip ahead.
std::optional<std::vector<std::uint8_t>> readPayload(int socket);

// Reads the frames of one connected socket through a buffer of its own: one read takes in every frame
// that has arrived, where readPayload reads twice for each. Reads ahead of the frame it returns, so it
// must be the socket's only reader. Used by one thread at a time.
class PayloadReader {
public:
    explicit PayloadReader(int socket) : m_socket(socket) {}

    // The next frame's payload, valid until the next call; nothing, as readPayload gives it, when the
    // frame cannot be read whole or its length is out of range, and from then on.
    std::optional<std::span<const std::uint8_t>> next();

    // Whether next() answers from what has been read, without reading the socket.
    bool answersWithoutReading() const;

private:
    // Reads until at least `count` bytes wait in the buffer; false at the end of the stream or a failure.
    bool fill(std::size_t count);

    int m_socket;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_start = 0; // the first byte not yet returned
    std::size_t m_end = 0;   // one past the last byte read
    bool m_over = false;
};

// Writes every byte of the buffer and returns true when all were written. A false result leaves an
// undetermined part written; the caller then shuts the socket down. Never raises SIGPIPE.
bool writeAll(int socket, std::span<const std::uint8_t> data);

// The 4-byte big-endian length of the payload followed by the payload, ready for one writeAll.
std::vector<std::uint8_t> makeFrame(std::string_view payload);

// Every send of the link uses MSG_NOSIGNAL; besides, a process that opens the link ignores SIGPIPE
// unless it has a handler of its own, so no stray write to a broken socket can end it.
void ignoreBrokenPipeSignal() noexcept;

} // namespace ZI3IPCFraming
