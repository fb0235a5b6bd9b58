#pragma once

#include "Protocol/ZI3Event.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class ZI3LightController;

// A connection to the controller through the shared audio-control peer: a root process that owns the
// controller's USB device for audio and serves a local stream socket. Over it the session receives the
// controller's reports, asks the peer to write command packets, and asks for the peer's audio status.
// Its controller loop is the same as that of the direct USB session, with a lamp writer whose writes go
// through the peer. Nothing in the service creates one; the module offers it whole.
//
// Every error is a ZI3TransportError: `usb` with one of this session's texts, or `disconnected`.
class ZI3SharedUSBSession final {
public:
    using Clock = std::chrono::steady_clock;
    using ReadyHandler = std::function<void(const std::shared_ptr<ZI3LightController>& lights)>;
    using EventHandler =
        std::function<void(const ZI3Event& event, const std::shared_ptr<ZI3LightController>& lights)>;

    static constexpr std::string_view socketPath = "/var/run/com.kestrova.ostrel.shared-control.sock";

    // Frame limits of the shared socket: a 2-byte length counts the type, the sequence number and the
    // payload that follow it.
    static constexpr std::size_t maximumPayloadSize = 512;
    static constexpr std::size_t frameHeaderSize = 5; // type and sequence number
    static constexpr std::size_t maximumPendingRequests = 16;
    static constexpr std::size_t maximumQueuedReports = 64;
    static constexpr auto replyTimeout = std::chrono::milliseconds(2000);
    static constexpr auto frameCompletionTimeout = std::chrono::milliseconds(2000);
    static constexpr auto socketTimeout = std::chrono::milliseconds(250);
    static constexpr auto deviceInfoTimeout = std::chrono::milliseconds(3000);
    static constexpr auto reportWaitInterval = std::chrono::milliseconds(1000);

    // Checks the socket file and the service's privilege, connects, checks that the peer is root, and
    // starts the reader thread. `path` is the peer's socket; only tests give another one.
    static std::shared_ptr<ZI3SharedUSBSession> open(const std::filesystem::path& path = socketPath);

    ZI3SharedUSBSession(const ZI3SharedUSBSession&) = delete;
    ZI3SharedUSBSession& operator=(const ZI3SharedUSBSession&) = delete;
    // Closes the socket. The reader thread holds the session only while it handles one frame, so
    // releasing the last outside holder ends it.
    ~ZI3SharedUSBSession();

    // Asks the peer to write one command packet to the controller and waits for its acknowledgement.
    void send(std::span<const std::uint8_t> packet);
    // The peer's audio status as JSON text, unchanged.
    std::vector<std::uint8_t> audioStatusJSON();
    // The oldest queued controller report, or nothing when none arrives before `deadline`.
    std::optional<std::vector<std::uint8_t>> nextPacket(Clock::time_point deadline);
    // Ends the session; it is never reopened. Safe to call more than once and from any thread.
    void close() noexcept;

    // The controller loop: device-information handshake, initial display, reports on, then every event
    // of every report to `eventHandler`. Both handlers run on the caller's thread and may throw, which
    // ends the loop. It never returns normally; on its end the lamp writer is invalid and the session
    // closed.
    [[noreturn]] void monitorControllerEventsWithLights(const ReadyHandler& readyHandler,
                                                        const EventHandler& eventHandler);

private:
    // Message types of the shared socket.
    enum class MessageType : std::uint8_t {
        report = 1,          // peer to session, sequence number 0
        write = 2,           // session to peer
        acknowledgement = 3, // peer to session, four zero bytes on success
        statusRequest = 4,   // session to peer, no payload
        status = 5,          // peer to session, the status JSON
    };
    struct Reply {
        std::uint8_t type = 0;
        std::vector<std::uint8_t> payload;
    };
    struct Passkey {};

public:
    // Use open(); the session must be owned by a shared_ptr, since the reader holds it weakly.
    ZI3SharedUSBSession(Passkey, int descriptor) noexcept;

private:
    void configure(const std::shared_ptr<ZI3SharedUSBSession>& self);
    bool receiveOne();
    std::optional<std::vector<std::uint8_t>> readExact(std::size_t count, bool idleAllowed);
    Reply request(MessageType type, std::span<const std::uint8_t> bytes);
    // Marks the session closed, wakes every waiter and shuts the socket down the first time.
    void endSession() noexcept;

    const int descriptor; // owned; closed by the destructor only, so no other thread reuses the number

    // `conditionLock` guards the five fields below it; `condition` is signalled on every change. It is
    // never held together with `writer`.
    std::mutex conditionLock;
    std::condition_variable condition;
    bool closed = false;                           // set once, never cleared
    std::deque<std::vector<std::uint8_t>> packets; // at most maximumQueuedReports, oldest first
    std::set<std::uint32_t> pending;               // at most maximumPendingRequests
    std::map<std::uint32_t, Reply> responses;      // by sequence number
    std::uint32_t sequence = 0;                    // the last sequence number used

    std::mutex writer; // held while one frame is sent, so concurrent requests never interleave bytes

    std::weak_ptr<ZI3SharedUSBSession> weakSelf; // set once by configure(); for the lamp writer
    std::thread worker;                          // the reader; set once by configure()
};

namespace zi3 {

// The sequence number after `last`: 1, 2, ... 4,294,967,295, then 1 again. 0 marks controller reports and
// is never used for a request.
constexpr std::uint32_t sharedControlSequenceAfter(std::uint32_t last) noexcept {
    return last == UINT32_MAX ? 1 : last + 1;
}

} // namespace zi3
