/*
 * Maps each ZI3PacketError kind to the fixed text that what() returns and that logs show.
 */
#include "Protocol/ZI3PacketError.h"

const char* ZI3PacketError::description(Kind kind) noexcept {
    switch (kind) {
    case Kind::emptyPacket:
        return "empty packet";
    case Kind::truncatedDigitalReport:
        return "digital report is shorter than 3 bytes";
    case Kind::truncatedAnalogReport:
        return "analog report is shorter than 7 bytes";
    case Kind::truncatedMIDIReport:
        return "MIDI report header or payload is truncated";
    case Kind::truncatedDeviceInfo:
        return "device-info payload is shorter than 14 bytes";
    }
    // The switch has no default, so this line serves only a value cast to Kind from outside its
    // enumerators.
    return "unknown packet error";
}
