/*
 * Each write takes m_lock, throws disconnected once invalidate() has cleared m_isValid, builds its
 * command and hands it to the stored sender, so invalidate() waits for any send in progress.
 */
#include "ZI3LightController.h"

#include "MIDI/ZI3DINMIDI.h"
#include "Protocol/ZI3LightState.h"
#include "ZI3TransportError.h"

ZI3LightController::ZI3LightController(PacketSender sendPacket) : m_sendPacket(std::move(sendPacket)) {}

void ZI3LightController::write(const ZI3LightState& state) {
    const std::lock_guard guard(m_lock);
    if (!m_isValid) {
        throw ZI3TransportError::disconnected();
    }
    const auto command = state.command();
    m_sendPacket(command);
}

void ZI3LightController::writeMIDI(std::span<const std::uint8_t> message) {
    const std::lock_guard guard(m_lock);
    if (!m_isValid) {
        throw ZI3TransportError::disconnected();
    }
    // Built before sending: a message the builder rejects throws here and nothing reaches the
    // sender.
    const auto packet = ZI3DINMIDI::packet(message);
    m_sendPacket(packet);
}

void ZI3LightController::invalidate() {
    const std::lock_guard guard(m_lock);
    m_isValid = false;
}

bool ZI3LightController::isValid() const {
    const std::lock_guard guard(m_lock);
    return m_isValid;
}
