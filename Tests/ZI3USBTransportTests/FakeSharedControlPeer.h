/*
 * A test uses the peer in a fixed order: construct it, hand the session path(), call
 * acceptConnection, and only then read or write. Reads and writes go through the one accepted
 * connection. Frames start with a two-byte big-endian length that counts the type byte, the
 * four-byte big-endian sequence and the payload. frameBytes builds frames and readFrame parses
 * them. Every read runs against one absolute deadline through pollUntil, so a frame that arrives
 * in pieces shares a single time budget. Descriptor closes both sockets, and TemporaryFolder
 * deletes the socket file with its folder.
 */
#pragma once

// A stand-in for the shared audio-control peer: a listening socket in a fresh temporary folder that a
// test drives frame by frame. Every wait is bounded; a peer step that times out throws, which fails the
// test that waits for it.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zi3test {

using namespace std::chrono_literals;

// Creates a unique directory under the system temporary path and deletes it, with everything in
// it, on destruction. Copying is deleted, so only one object ever removes the folder.
class TemporaryFolder {
public:
    TemporaryFolder() {
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable
        // string whose data() is passed.
        std::string pattern = (std::filesystem::temp_directory_path() / "zi3-shared-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder = pattern;
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() {
        // Errors are collected into an error_code and dropped, so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};

// Move-only owner of a file descriptor, with -1 meaning none. Declaring the move constructor
// deletes copying. A moved-from object is left holding -1, so only one object ever closes a given
// descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int value) : value(value) {}
    Descriptor(Descriptor&& other) noexcept : value(std::exchange(other.value, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        reset();
        value = std::exchange(other.value, -1);
        return *this;
    }
    ~Descriptor() { reset(); }
    void reset() {
        // Negative values, such as a failed socket() or accept4() result, are never passed to
        // close.
        if (value >= 0) {
            ::close(value);
        }
        value = -1;
    }
    int get() const { return value; }

private:
    int value = -1;
};

// Binds a listening local socket at `path` and gives it `mode`.
inline Descriptor listenAt(const std::filesystem::path& path, mode_t mode) {
    // A socket() failure is kept as -1 and checked together with the later steps, so a single
    // exception reports whichever step failed.
    Descriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most the size of sun_path minus one is copied into the zeroed address, so the name stays
    // terminated; a longer path is cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // The chain stops at the first failing call, so errno describes that step. chmod must come
    // after bind, because bind creates the socket file. If this throws, the listener's destructor
    // closes the socket.
    if (listener.get() < 0 ||
        bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 4) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot listen at " + path.string() + ": " + std::strerror(errno));
    }
    return listener;
}

struct PeerFrame {
    std::uint8_t type = 0;
    std::uint32_t sequence = 0;
    std::vector<std::uint8_t> payload;
};

// The length covers the type, the sequence and the payload, but not its own two bytes. Example:
// type 2, sequence 0x01020304 and payload {9} give length 6, encoded as 00 06 02 01 02 03 04 09.
inline std::vector<std::uint8_t> frameBytes(std::uint8_t type, std::uint32_t sequence,
                                            std::span<const std::uint8_t> payload) {
    const std::size_t length = payload.size() + 5;
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(length >> 8),
                                    static_cast<std::uint8_t>(length),
                                    type,
                                    static_cast<std::uint8_t>(sequence >> 24),
                                    static_cast<std::uint8_t>(sequence >> 16),
                                    static_cast<std::uint8_t>(sequence >> 8),
                                    static_cast<std::uint8_t>(sequence)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

class FakeSharedControlPeer {
public:
    static constexpr std::uint8_t reportType = 1;
    static constexpr std::uint8_t writeType = 2;
    static constexpr std::uint8_t acknowledgementType = 3;
    static constexpr std::uint8_t statusRequestType = 4;
    static constexpr std::uint8_t statusType = 5;

    // Members initialise in declaration order: folder, then socketPath, then listener. The folder
    // therefore exists before listenAt binds inside it. Destruction runs in reverse, so the
    // sockets close before the folder is deleted. The default mode 0600 lets only the owning user
    // connect.
    explicit FakeSharedControlPeer(mode_t mode = 0600)
        : socketPath(folder.path() / "shared-control.sock"), listener(listenAt(socketPath, mode)) {}

    const std::filesystem::path& path() const { return socketPath; }

    // Polling first means accept4 never blocks past the time-out. Assigning the new connection
    // closes any earlier one.
    void acceptConnection(std::chrono::milliseconds timeout = 2s) {
        waitReadable(listener.get(), timeout, "no connection to accept");
        connection = Descriptor(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) {
            throw std::runtime_error("accept failed");
        }
    }

    // The seven header bytes are the length, the type and the sequence. A length below 5 could not
    // even cover the type and sequence. For example, a header starting 00 09 leaves a 4-byte
    // payload to read.
    PeerFrame readFrame(std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const std::vector<std::uint8_t> header = readBytes(7, deadline);
        PeerFrame frame;
        const std::size_t length = (static_cast<std::size_t>(header[0]) << 8) | header[1];
        if (length < 5) {
            throw std::runtime_error("frame length below 5");
        }
        frame.type = header[2];
        frame.sequence = (static_cast<std::uint32_t>(header[3]) << 24) |
                         (static_cast<std::uint32_t>(header[4]) << 16) |
                         (static_cast<std::uint32_t>(header[5]) << 8) | header[6];
        frame.payload = readBytes(length - 5, deadline);
        return frame;
    }

    // Reads the raw bytes of one frame, header included, as they came over the wire.
    std::vector<std::uint8_t> readRawFrame(std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<std::uint8_t> bytes = readBytes(2, deadline);
        const std::size_t length = (static_cast<std::size_t>(bytes[0]) << 8) | bytes[1];
        const std::vector<std::uint8_t> rest = readBytes(length, deadline);
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        return bytes;
    }

    void writeFrame(std::uint8_t type, std::uint32_t sequence, std::span<const std::uint8_t> payload = {}) {
        writeBytes(frameBytes(type, sequence, payload));
    }

    // Reports always go out with sequence 0.
    void writeReport(std::span<const std::uint8_t> report) { writeFrame(reportType, 0, report); }

    // send may accept only part of the bytes, so the loop resumes at offset. A result of 0 also
    // counts as failure. MSG_NOSIGNAL turns a write to a closed session into an error instead of a
    // SIGPIPE. Writing before acceptConnection uses descriptor -1, and the send fails.
    void writeBytes(std::span<const std::uint8_t> bytes) {
        std::size_t offset = 0;
        while (offset < bytes.size()) {
            const ssize_t result =
                ::send(connection.get(), bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (result <= 0) {
                throw std::runtime_error("peer write failed");
            }
            offset += static_cast<std::size_t>(result);
        }
    }

    // Reads the next write request and acknowledges it with `acknowledgement` (success by default).
    PeerFrame acknowledgeWrite(std::span<const std::uint8_t> acknowledgement = successBytes()) {
        PeerFrame frame = readFrame();
        if (frame.type != writeType) {
            throw std::runtime_error("expected a write request, got type " + std::to_string(frame.type));
        }
        writeFrame(acknowledgementType, frame.sequence, acknowledgement);
        return frame;
    }

    // True when the session ends its side of the connection within `timeout`; bytes it sends before that
    // are skipped.
    bool sawEndOfStream(std::chrono::milliseconds timeout = 3s) {
        // Bytes are read and discarded in 256-byte chunks. An orderly close (recv returns 0) or a
        // hard error such as a reset both count as an ended stream. EINTR and EAGAIN simply retry
        // until the deadline.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::uint8_t buffer[256];
        while (true) {
            if (!pollUntil(connection.get(), deadline)) {
                return false;
            }
            const ssize_t result = recv(connection.get(), buffer, sizeof buffer, 0);
            if (result == 0 || (result < 0 && errno != EINTR && errno != EAGAIN)) {
                return true;
            }
        }
    }

    // Closes the peer's end of the connection.
    void hangUp() { connection.reset(); }

    // True when no byte arrives within `quietTime`.
    bool staysQuiet(std::chrono::milliseconds quietTime) {
        // Any event poll reports counts as not quiet, including the session closing.
        return !pollUntil(connection.get(), std::chrono::steady_clock::now() + quietTime);
    }

    // Static storage keeps the returned span valid after the call returns.
    static std::span<const std::uint8_t> successBytes() {
        static constexpr std::uint8_t zeros[4] = {0, 0, 0, 0};
        return zeros;
    }

private:
    // The remaining time is recomputed on every pass, so EINTR retries never stretch the deadline.
    // Because it is truncated to whole milliseconds, less than 1 ms left counts as expired. Any
    // reported event returns true, including hang-up and error.
    static bool pollUntil(int descriptor, std::chrono::steady_clock::time_point deadline) {
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd entry{descriptor, POLLIN, 0};
            const int result = poll(&entry, 1, static_cast<int>(left.count()));
            if (result > 0) {
                return true;
            }
            if (result < 0 && errno != EINTR) {
                throw std::runtime_error("poll failed");
            }
        }
    }

    static void waitReadable(int descriptor, std::chrono::milliseconds timeout, const char* what) {
        if (!pollUntil(descriptor, std::chrono::steady_clock::now() + timeout)) {
            throw std::runtime_error(what);
        }
    }

    // Collects exactly count bytes across partial recvs, each wait using the shared deadline. A
    // count of 0 returns at once. The session closing partway through a frame gets its own
    // message, apart from a time-out.
    std::vector<std::uint8_t> readBytes(std::size_t count, std::chrono::steady_clock::time_point deadline) {
        std::vector<std::uint8_t> bytes(count);
        std::size_t received = 0;
        while (received < count) {
            if (!pollUntil(connection.get(), deadline)) {
                throw std::runtime_error("peer timed out reading a frame");
            }
            const ssize_t result = recv(connection.get(), bytes.data() + received, count - received, 0);
            if (result == 0) {
                throw std::runtime_error("session closed the connection");
            }
            if (result < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error("peer read failed");
            }
            received += static_cast<std::size_t>(result);
        }
        return bytes;
    }

    TemporaryFolder folder;
    std::filesystem::path socketPath;
    Descriptor listener;
    Descriptor connection;
};

} // namespace zi3test
