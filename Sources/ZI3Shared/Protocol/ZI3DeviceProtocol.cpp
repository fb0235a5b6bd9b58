/*
 * Maps raw command codes to the ZI3Command cases, and builds the audio-parameters packet from a
 * stream count and the device's data alignment.
 */
#include "Protocol/ZI3DeviceProtocol.h"

// Lists exactly the values declared in ZI3Command, so the cast below always yields a named case.
std::optional<ZI3Command> zi3::commandFromRawValue(std::uint8_t rawValue) noexcept {
    switch (rawValue) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x09:
    case 0x0B:
    case 0x0C:
        return static_cast<ZI3Command>(rawValue);
    default:
        return std::nullopt;
    }
}

ZI3AudioProbeConfigurationError::ZI3AudioProbeConfigurationError(std::int64_t invalidStreamCount)
    : m_invalidStreamCount(invalidStreamCount),
      m_description("audio stream count must be positive (received " + std::to_string(invalidStreamCount) +
                    ")") {}

// For example, 2 streams at alignment 1 give 2 × 66 = 132 bytes. 6 streams at alignment 2 exceed
// 512 / 88 = 5, so the result is capped at 512, while 5 streams give 440.
ZI3AudioProbeConfiguration::ZI3AudioProbeConfiguration(std::int64_t streamCount, std::uint8_t dataAlignment)
    : m_streamCount(streamCount), m_dataAlignment(dataAlignment), m_maximumBytesPerTransaction(0) {
    if (streamCount < 1) {
        throw ZI3AudioProbeConfigurationError(streamCount);
    }
    // Alignment 2 and above carries 24-bit samples in four bytes instead of three.
    const std::int64_t bytesPerStream = dataAlignment <= 1 ? 66 : 88;
    // Compared by division first so that no stream count, however large, overflows the product.
    m_maximumBytesPerTransaction = streamCount > transactionByteLimit / bytesPerStream
                                       ? transactionByteLimit
                                       : static_cast<std::uint16_t>(streamCount * bytesPerStream);
}

// Bytes 3 and 4 carry the transaction size little-endian. For example, 440 (0x01B8) becomes 0xB8,
// 0x01.
std::vector<std::uint8_t> ZI3AudioProbeConfiguration::command() const {
    return {zi3::rawValue(ZI3Command::audioParameters),
            0x01,
            0x02,
            static_cast<std::uint8_t>(m_maximumBytesPerTransaction & 0xFF),
            static_cast<std::uint8_t>(m_maximumBytesPerTransaction >> 8),
            0x01};
}
