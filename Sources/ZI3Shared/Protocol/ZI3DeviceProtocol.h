#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

// USB identity and pipes of the controller's vendor-specific command interface.
namespace ZI3USB {
inline constexpr std::uint16_t vendorID = 0x17CC;
inline constexpr std::uint16_t productID = 0x1940;
inline constexpr int interfaceNumber = 0;
// Selected before the command pipes are opened.
inline constexpr int alternateSetting = 1;
inline constexpr std::uint8_t commandOutEndpoint = 0x01;
inline constexpr std::uint8_t commandInEndpoint = 0x81;
inline constexpr std::uint8_t audioCaptureEndpoint = 0x82;
inline constexpr std::uint8_t audioPlaybackEndpoint = 0x06;
// The size of one report read and of the largest command packet.
inline constexpr int commandBufferSize = 64;
} // namespace ZI3USB

// The first byte of every packet, in both directions.
enum class ZI3Command : std::uint8_t {
    getDeviceInfo = 0x01,
    readEncoder = 0x02,
    readAnalog = 0x03,
    readDigitalIO = 0x04,
    writeDigitalIO = 0x05,
    midiRead = 0x06,
    midiWrite = 0x07,
    audioParameters = 0x09,
    automaticMessages = 0x0B,
    dimLEDs = 0x0C,
};

namespace zi3 {
// The command of a code byte; absent for 0x00, 0x08, 0x0A and 0x0D to 0xFF.
std::optional<ZI3Command> commandFromRawValue(std::uint8_t rawValue) noexcept;

constexpr std::uint8_t rawValue(ZI3Command command) noexcept {
    return static_cast<std::uint8_t>(command);
}
} // namespace zi3

// The fixed command packets.
namespace ZI3ProtocolMessage {
inline constexpr std::array<std::uint8_t, 1> getDeviceInfo{0x01};
// Switches the controller's automatic reports on.
inline constexpr std::array<std::uint8_t, 4> enableControllerReports{0x0B, 0x01, 0x0A, 0x00};
// writeDigitalIO with only the four display bytes: blank, "-", "-", blank.
inline constexpr std::array<std::uint8_t, 5> initialDisplay{0x05, 0x00, 0x40, 0x40, 0x00};
} // namespace ZI3ProtocolMessage

// A stream count below 1 handed to the audio-parameters command.
class ZI3AudioProbeConfigurationError final : public std::exception {
public:
    explicit ZI3AudioProbeConfigurationError(std::int64_t invalidStreamCount);

    std::int64_t invalidStreamCount() const noexcept { return m_invalidStreamCount; }
    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const ZI3AudioProbeConfigurationError& left,
                           const ZI3AudioProbeConfigurationError& right) noexcept {
        return left.m_invalidStreamCount == right.m_invalidStreamCount;
    }

private:
    std::int64_t m_invalidStreamCount;
    std::string m_description;
};

// The settings of the audio-parameters command: 48 kHz, 24-bit samples, two channels per stream.
class ZI3AudioProbeConfiguration {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int sampleDepth = 24;
    static constexpr int channelCountPerStream = 2;
    static constexpr int clockDriftTolerance = 5;

    // Throws ZI3AudioProbeConfigurationError when streamCount is below 1.
    ZI3AudioProbeConfiguration(std::int64_t streamCount, std::uint8_t dataAlignment);

    std::int64_t streamCount() const noexcept { return m_streamCount; }
    std::uint8_t dataAlignment() const noexcept { return m_dataAlignment; }
    std::uint16_t maximumBytesPerTransaction() const noexcept { return m_maximumBytesPerTransaction; }

    // The six-byte audio-parameters packet.
    std::vector<std::uint8_t> command() const;

    friend bool operator==(const ZI3AudioProbeConfiguration&, const ZI3AudioProbeConfiguration&) = default;

private:
    // The controller takes at most this many bytes in one isochronous transaction.
    static constexpr std::uint16_t transactionByteLimit = 512;

    std::int64_t m_streamCount;
    std::uint8_t m_dataAlignment;
    std::uint16_t m_maximumBytesPerTransaction;
};
