#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

class ZI3LightState;

// The lamp writer of one controller connection: the one door through which lamp and display
// images and DIN MIDI OUT messages reach the controller once the connection is up. Every write
// runs entirely under the writer's lock, so commands from different threads never interleave on
// the pipe. Lock order: a caller's own lock (the bridge's) first, then this one.
//
// Only the controller transports create writers and invalidate them when their connection ends;
// after that every write fails with ZI3TransportError::disconnected and sends nothing.
class ZI3LightController final {
public:
    // Sends one command on the connection's OUT pipe; may throw.
    using PacketSender = std::function<void(std::span<const std::uint8_t> packet)>;

    explicit ZI3LightController(PacketSender sendPacket);
    ZI3LightController(const ZI3LightController&) = delete;
    ZI3LightController& operator=(const ZI3LightController&) = delete;

    // Sends the image's 64-byte lamp and display command.
    void write(const ZI3LightState& state);
    // Sends the message as a DIN MIDI OUT command; a message the packet cannot carry throws the
    // packet builder's error and sends nothing.
    void writeMIDI(std::span<const std::uint8_t> message);

    // Used by the controller loops only: from now on every write fails. A write that holds the
    // lock at this moment finishes first.
    void invalidate();
    bool isValid() const;

private:
    mutable std::mutex m_lock;
    bool m_isValid = true; // guarded by m_lock; never true again once false
    PacketSender m_sendPacket;
};
