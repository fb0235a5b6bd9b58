#pragma once

#include "MIDIEndpoint.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The service's MIDI output on the computer: a virtual source of the client "Rig Kontrol Quenvale"
// that music software sees as an input. It owns its sequencer client; destroying it removes the
// source and then the client.
class VirtualMIDISource final {
public:
    static constexpr const char* clientName = "Rig Kontrol Quenvale";

    // Throws MIDIError.
    VirtualMIDISource(const std::string& name, const MIDIEndpointFactory& makeEndpoint);

    // Publishes one MIDI 1.0 channel-voice message given as its status and data bytes. A message
    // that is not one fails with the encoding's ZI3PresetError before anything is sent; a
    // sequencer failure is a MIDIError.
    void send(std::span<const std::uint8_t> bytes);

    // The client behind the source; the self-test adds its input port to it.
    MIDIEndpoint& endpoint() noexcept { return *m_endpoint; }

private:
    std::unique_ptr<MIDIEndpoint> m_endpoint;
};
