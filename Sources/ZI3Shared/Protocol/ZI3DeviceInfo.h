#pragma once

#include <cstdint>
#include <span>

// The controller's device-information record: the 14 bytes that follow the report's command byte.
struct ZI3DeviceInfo {
    std::uint16_t firmwareVersion = 0;
    std::uint8_t hardwareSubtype = 0;
    std::uint8_t encoderCount = 0;
    std::uint8_t analogInputCount = 0;
    std::uint8_t digitalInputCount = 0;
    std::uint8_t digitalOutputCount = 0;
    std::uint8_t analogAudioOutputCount = 0;
    std::uint8_t analogAudioInputCount = 0;
    std::uint8_t digitalAudioOutputCount = 0;
    std::uint8_t digitalAudioInputCount = 0;
    std::uint8_t midiOutputCount = 0;
    std::uint8_t midiInputCount = 0;
    std::uint8_t dataAlignment = 0;

    static constexpr std::size_t byteCount = 14;

    // Reads the record from the first 14 bytes of the report without its command byte; later bytes
    // are ignored. Throws ZI3PacketError (truncatedDeviceInfo) when fewer than 14 bytes are given.
    static ZI3DeviceInfo fromBytes(std::span<const std::uint8_t> bytes);

    friend bool operator==(const ZI3DeviceInfo&, const ZI3DeviceInfo&) = default;
};
