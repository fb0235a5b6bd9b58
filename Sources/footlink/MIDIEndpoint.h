#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One client of the system's MIDI sequencer, owned by this process, with the ports the service
// needs: the virtual source that music software reads from, and the input port that the
// self-test connects to that source to hear its own messages come back.
//
// Messages cross this layer as 32-bit universal MIDI packet words of MIDI 1.0 channel-voice
// messages (type 2, group 0, status, two data bytes), already checked by the caller; a backend
// only translates them to and from its own event form.
//
// Every failure is a MIDIError status naming the operation. Destroying an endpoint removes its
// ports first and then the client.
class MIDIEndpoint {
public:
    // Called once per delivered message, on a thread of the backend.
    using Receiver = std::function<void(std::uint32_t word)>;

    virtual ~MIDIEndpoint() = default;

    // Throws MIDIError "Create virtual MIDI source".
    virtual void createVirtualSource(const std::string& name) = 0;
    // Sends one message from the virtual source at once, without waiting for room: a sequencer
    // that cannot take it now fails the send. Throws MIDIError "Publish MIDI event".
    virtual void publish(std::uint32_t word) = 0;

    // Throws MIDIError "Create self-test input port".
    virtual void createInputPort(const std::string& name, Receiver receiver) = 0;
    // Routes the virtual source into the input port. Throws MIDIError "Connect self-test source".
    virtual void connectSourceToInput() = 0;
    virtual void disconnectSourceFromInput() noexcept = 0;
    // After this returns, the receiver is never called again.
    virtual void disposeInputPort() noexcept = 0;
};

// Opens a new client with the given name. Throws MIDIError "Create CoreMIDI client".
using MIDIEndpointFactory = std::function<std::unique_ptr<MIDIEndpoint>(const std::string& clientName)>;
