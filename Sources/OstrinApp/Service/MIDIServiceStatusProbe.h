#pragma once

#include "Service/MIDIServiceLayout.h"
#include "Service/MIDIServiceStatus.h"
#include "Service/ServiceProbes.h"

#include <chrono>

inline constexpr std::chrono::milliseconds midiServiceQueryTimeout{2000};
inline constexpr std::chrono::milliseconds midiServicePingTimeout{500};

// The service's status from what the probes find, rows in order:
//   the application's executable is not executable              -> missing
//   no unit                                                      -> disabled
//   the installed copy differs from the application's, or a file
//   needed for the comparison is unreadable                      -> updateAvailable
//   the service query cannot start, hangs or exits non-zero      -> unavailable
//   no pong from the service                                     -> unavailable
//   otherwise                                                    -> enabled
// The query runs whether or not the copy is current; the ping only for a current copy that the query
// found. Blocks for at most the query's and the ping's time-outs plus one connection attempt.
MIDIServiceStatus probeMIDIServiceStatus(const MIDIServiceLayout& layout, const ServiceProbes& probes);
