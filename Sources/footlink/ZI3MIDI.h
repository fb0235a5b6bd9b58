#pragma once

#include "MIDIEndpoint.h"
#include "ServiceBackends.h"

#include <string>
#include <vector>

// The entry routines of the footlink program.
namespace ZI3MIDI {

// Runs the command line (the program's own path as it was started, and the arguments after it)
// and returns the exit status; the live service ends the process itself and does not return.
int main(const std::string& programPath, const std::vector<std::string>& arguments,
         const ServiceBackends& backends);

// Loops four messages from a temporary virtual source into an input port of the same client and
// prints one line when all came back as sent. Throws MIDIError or the encoding's error.
void selfTest(const MIDIEndpointFactory& makeEndpoint);

} // namespace ZI3MIDI
