/*
 * Pins the wire details of the device protocol: the one-byte command codes and their inverse, the
 * fixed packets, the USB identifiers and endpoints, the fourteen-byte device-info decoder, and the
 * audio probe command built from a stream count and data alignment. Failures are checked through
 * the exception type, its kind or stored value, and its exact text, so rewording any message
 * breaks these tests.
 */
#include "Protocol/ZI3DeviceInfo.h"
#include "Protocol/ZI3DeviceProtocol.h"
#include "Protocol/ZI3PacketError.h"

#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

TEST(DeviceProtocol, CommandCodesMapBothWaysAndGapsAreAbsent) {
    struct Case {
        std::uint8_t code;
        std::optional<ZI3Command> command;
    };
    // Codes 0x08 and 0x0A are gaps between known commands, and 0x0D lies just past the last one.
    // 0x81 and 0xFF show that a set top bit is not masked back onto a command.
    const Case cases[] = {
        {0x00, std::nullopt},
        {0x01, ZI3Command::getDeviceInfo},
        {0x02, ZI3Command::readEncoder},
        {0x03, ZI3Command::readAnalog},
        {0x04, ZI3Command::readDigitalIO},
        {0x05, ZI3Command::writeDigitalIO},
        {0x06, ZI3Command::midiRead},
        {0x07, ZI3Command::midiWrite},
        {0x08, std::nullopt},
        {0x09, ZI3Command::audioParameters},
        {0x0A, std::nullopt},
        {0x0B, ZI3Command::automaticMessages},
        {0x0C, ZI3Command::dimLEDs},
        {0x0D, std::nullopt},
        {0x81, std::nullopt},
        {0xFF, std::nullopt},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(zi3::commandFromRawValue(row.code), row.command) << "code " << int(row.code);
        if (row.command) {
            EXPECT_EQ(zi3::rawValue(*row.command), row.code);
        }
    }
    // Walks all 256 codes, so a command added without a matching row above is caught by the count.
    int known = 0;
    for (int code = 0; code <= 0xFF; ++code) {
        known += zi3::commandFromRawValue(static_cast<std::uint8_t>(code)).has_value() ? 1 : 0;
    }
    EXPECT_EQ(known, 10) << "only the ten listed codes are commands";
}

TEST(DeviceProtocol, FixedPacketsAndIdentifiers) {
    using Bytes = std::vector<std::uint8_t>;
    // Copies any byte container into a vector, so each fixed packet, whatever its array type,
    // compares with a plain byte list.
    const auto bytes = [](const auto& packet) { return Bytes(packet.begin(), packet.end()); };
    EXPECT_EQ(bytes(ZI3ProtocolMessage::getDeviceInfo), (Bytes{0x01}));
    EXPECT_EQ(bytes(ZI3ProtocolMessage::enableControllerReports), (Bytes{0x0B, 0x01, 0x0A, 0x00}));
    // Only the display bytes, not a whole 64-byte lamp image.
    EXPECT_EQ(bytes(ZI3ProtocolMessage::initialDisplay), (Bytes{0x05, 0x00, 0x40, 0x40, 0x00}));
    // Under USB numbering, bit 0x80 marks a device-to-host endpoint, so 0x81 and 0x82 are inputs
    // and 0x01 and 0x06 are outputs.
    EXPECT_EQ(ZI3USB::vendorID, 0x17CC);
    EXPECT_EQ(ZI3USB::productID, 0x1940);
    EXPECT_EQ(ZI3USB::interfaceNumber, 0);
    EXPECT_EQ(ZI3USB::alternateSetting, 1);
    EXPECT_EQ(ZI3USB::commandOutEndpoint, 0x01);
    EXPECT_EQ(ZI3USB::commandInEndpoint, 0x81);
    EXPECT_EQ(ZI3USB::audioCaptureEndpoint, 0x82);
    EXPECT_EQ(ZI3USB::audioPlaybackEndpoint, 0x06);
    EXPECT_EQ(ZI3USB::commandBufferSize, 64);
}

TEST(DeviceInfo, ReadsFourteenBytesLittleEndianAndIgnoresTheRest) {
    // The first two bytes form the firmware version low byte first: 0x34, 0x12 reads as 0x1234.
    // Each later byte is one count, in field order.
    std::vector<std::uint8_t> bytes{0x34, 0x12, 0x01, 0x02, 0x03, 0x04, 0x05,
                                    0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    ZI3DeviceInfo expected;
    expected.firmwareVersion = 0x1234;
    expected.hardwareSubtype = 1;
    expected.encoderCount = 2;
    expected.analogInputCount = 3;
    expected.digitalInputCount = 4;
    expected.digitalOutputCount = 5;
    expected.analogAudioOutputCount = 6;
    expected.analogAudioInputCount = 7;
    expected.digitalAudioOutputCount = 8;
    expected.digitalAudioInputCount = 9;
    expected.midiOutputCount = 10;
    expected.midiInputCount = 11;
    expected.dataAlignment = 12;
    EXPECT_EQ(ZI3DeviceInfo::fromBytes(bytes), expected);

    bytes.push_back(0xEE);
    EXPECT_EQ(ZI3DeviceInfo::fromBytes(bytes), expected) << "a fifteenth byte is ignored";

    // The slice is read relative to its own start, not to the report it came from.
    std::vector<std::uint8_t> report{0x01};
    report.insert(report.end(), bytes.begin(), bytes.end());
    // A view offset by one into a report that begins with a command byte must give the same
    // result, so fromBytes must index from the view's start.
    EXPECT_EQ(ZI3DeviceInfo::fromBytes(std::span(report).subspan(1)), expected);

    // Lengths 0, 1 and 13 cover empty input, a single byte and one byte short of fourteen. Each
    // must throw ZI3PacketError instead of reading past the end.
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{13}}) {
        try {
            ZI3DeviceInfo::fromBytes(std::span(bytes).first(length));
            ADD_FAILURE() << length << " bytes were accepted";
        } catch (const ZI3PacketError& error) {
            EXPECT_EQ(error.kind(), ZI3PacketError::Kind::truncatedDeviceInfo);
            EXPECT_STREQ(error.what(), "device-info payload is shorter than 14 bytes");
        }
    }
}

// Each stream takes 66 bytes when the alignment is 0 or 1 and 88 bytes when it is 2 or more, and
// the total is capped at 512. For 7 streams at alignment 1, 7 × 66 = 462 = 0x01CE, written low
// byte first as 0xCE, 0x01 in the fourth and fifth command bytes. 8 × 66 and 6 × 88 both come to
// 528, so both are capped to 0x0200.
TEST(AudioProbeConfiguration, TransactionSizeDependsOnAlignmentAndIsCapped) {
    struct Case {
        const char* shows;
        std::int64_t streamCount;
        std::uint8_t dataAlignment;
        std::uint16_t maximumBytes;
        std::vector<std::uint8_t> command;
    };
    const Case cases[] = {
        {"one stream, alignment 0", 1, 0, 66, {0x09, 0x01, 0x02, 0x42, 0x00, 0x01}},
        {"alignment 1 is the three-byte size", 7, 1, 462, {0x09, 0x01, 0x02, 0xCE, 0x01, 0x01}},
        {"two streams, alignment 2", 2, 2, 176, {0x09, 0x01, 0x02, 0xB0, 0x00, 0x01}},
        {"alignment above 2 is the four-byte size", 5, 255, 440, {0x09, 0x01, 0x02, 0xB8, 0x01, 0x01}},
        {"eight three-byte streams are capped", 8, 1, 512, {0x09, 0x01, 0x02, 0x00, 0x02, 0x01}},
        {"six four-byte streams are capped", 6, 2, 512, {0x09, 0x01, 0x02, 0x00, 0x02, 0x01}},
        {"the largest count does not overflow",
         std::numeric_limits<std::int64_t>::max(),
         2,
         512,
         {0x09, 0x01, 0x02, 0x00, 0x02, 0x01}},
    };
    for (const Case& row : cases) {
        const ZI3AudioProbeConfiguration configuration(row.streamCount, row.dataAlignment);
        EXPECT_EQ(configuration.streamCount(), row.streamCount) << row.shows;
        EXPECT_EQ(configuration.dataAlignment(), row.dataAlignment) << row.shows;
        EXPECT_EQ(configuration.maximumBytesPerTransaction(), row.maximumBytes) << row.shows;
        EXPECT_EQ(configuration.command(), row.command) << row.shows;
    }
    // Equality covers both stream count and alignment: alignments 2 and 3 yield the same 176 bytes
    // yet compare unequal.
    EXPECT_EQ(ZI3AudioProbeConfiguration(2, 2), ZI3AudioProbeConfiguration(2, 2));
    EXPECT_NE(ZI3AudioProbeConfiguration(2, 2), ZI3AudioProbeConfiguration(2, 3))
        << "the alignment counts even where the size is the same";
}

// The error keeps the refused count and prints it in full, including the most negative 64-bit
// value.
TEST(AudioProbeConfiguration, RefusesStreamCountsBelowOne) {
    struct Case {
        std::int64_t streamCount;
        const char* text;
    };
    const Case cases[] = {
        {0, "audio stream count must be positive (received 0)"},
        {-3, "audio stream count must be positive (received -3)"},
        {std::numeric_limits<std::int64_t>::min(),
         "audio stream count must be positive (received -9223372036854775808)"},
    };
    for (const Case& row : cases) {
        try {
            ZI3AudioProbeConfiguration(row.streamCount, 0);
            ADD_FAILURE() << row.streamCount << " was accepted";
        } catch (const ZI3AudioProbeConfigurationError& error) {
            EXPECT_EQ(error.invalidStreamCount(), row.streamCount);
            EXPECT_STREQ(error.what(), row.text);
        }
    }
}
