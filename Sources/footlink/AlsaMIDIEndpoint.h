#pragma once

#include "MIDIEndpoint.h"

#include <memory>
#include <string>

namespace zi3 {

// The ALSA sequencer backend of MIDIEndpoint: a sequencer client of this process whose virtual
// source is a readable port that any sequencer program can subscribe to. Throws MIDIError
// "Create CoreMIDI client" with ALSA's negative error code when the sequencer cannot be opened
// (for example -2 where /dev/snd/seq does not exist).
std::unique_ptr<MIDIEndpoint> makeAlsaMIDIEndpoint(const std::string& clientName);

} // namespace zi3
