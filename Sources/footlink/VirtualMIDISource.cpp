#include "VirtualMIDISource.h"

#include "MIDI/ZI3MIDIEncoding.h"

VirtualMIDISource::VirtualMIDISource(const std::string& name, const MIDIEndpointFactory& makeEndpoint)
    : m_endpoint(makeEndpoint(clientName)) {
    // The sequencer has no manufacturer or model property on a port; the client name carries
    // the maker, as it does for every other sequencer program.
    m_endpoint->createVirtualSource(name);
}

void VirtualMIDISource::send(std::span<const std::uint8_t> bytes) {
    const std::uint32_t word = ZI3MIDIEncoding::umpWord(bytes);
    m_endpoint->publish(word);
}
