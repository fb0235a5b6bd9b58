/*
 * Decodes the controller's fixed device-information record from raw report bytes, one byte per
 * field except the two-byte firmware version.
 */
#include "Protocol/ZI3DeviceInfo.h"

#include "Protocol/ZI3PacketError.h"

ZI3DeviceInfo ZI3DeviceInfo::fromBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < byteCount) {
        throw ZI3PacketError(ZI3PacketError::Kind::truncatedDeviceInfo);
    }
    ZI3DeviceInfo info;
    // The version is little-endian: bytes 0x34 then 0x12 give 0x1234.
    info.firmwareVersion = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    info.hardwareSubtype = bytes[2];
    info.encoderCount = bytes[3];
    info.analogInputCount = bytes[4];
    info.digitalInputCount = bytes[5];
    info.digitalOutputCount = bytes[6];
    info.analogAudioOutputCount = bytes[7];
    info.analogAudioInputCount = bytes[8];
    info.digitalAudioOutputCount = bytes[9];
    info.digitalAudioInputCount = bytes[10];
    info.midiOutputCount = bytes[11];
    info.midiInputCount = bytes[12];
    info.dataAlignment = bytes[13];
    return info;
}
