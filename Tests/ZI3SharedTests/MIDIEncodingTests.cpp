/*
 * Checks the MIDI encoding helpers and the DIN packet builder against fixed tables: valid
 * channel-voice messages become one 32-bit word, bad ones throw ZI3PresetError with one of two
 * exact texts, description() names messages without throwing, and packets copy 1 to 61 bytes
 * behind a three-byte header.
 */
#include "MIDI/ZI3DINMIDI.h"
#include "MIDI/ZI3MIDIEncoding.h"
#include "MIDI/ZI3MIDIMessage.h"
#include "Preset/ZI3PresetError.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {
// Both texts are compared exactly with what(), so any change of wording in the encoder breaks
// these tests.
const std::string notChannelVoice = "Expected a MIDI channel-voice status (0x80...0xEF)";
const std::string badLengthOrData = "Invalid MIDI message length or data byte";
} // namespace

TEST(MIDIEncoding, ChannelVoiceMessagesBecomeType2Words) {
    struct Case {
        Bytes message;
        std::uint32_t word;
    };
    // Example: {0xB0, 0x14, 0x7F} gives 0x20 in the top byte, then 0xB0, 0x14 and 0x7F in byte
    // order; a two-byte message such as {0xCF, 0x07} fills the last byte with zero, giving
    // 0x20CF0700.
    const Case cases[] = {
        {{0xB0, 0x14, 0x7F}, 0x20B0147F}, {{0xCF, 0x07}, 0x20CF0700},       {{0x91, 0x3C, 0x64}, 0x20913C64},
        {{0x81, 0x3C, 0x00}, 0x20813C00}, {{0xEF, 0x7F, 0x7F}, 0x20EF7F7F}, {{0xD0, 0x00}, 0x20D00000},
        {{0xA5, 0x01, 0x02}, 0x20A50102}, {{0x80, 0x00, 0x00}, 0x20800000},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(ZI3MIDIEncoding::umpWord(row.message), row.word) << std::hex << row.word;
    }
    const ZI3MIDIMessage message{0xB5, 0x07, 0x64};
    EXPECT_EQ(ZI3MIDIEncoding::umpWord(message.bytes()), 0x20B50764u);
}

TEST(MIDIEncoding, InvalidMessagesAreRefusedBeforeEncoding) {
    struct Case {
        const char* shows;
        Bytes message;
        const std::string& text;
    };
    // The status is judged before the length: {0xF2, 0x00, 0x00} has three bytes yet fails as not
    // channel voice, while {0xB0} fails on length; any data byte at 0x80 or above, a status
    // included, fails with the length text.
    const Case cases[] = {
        {"empty", {}, notChannelVoice},
        {"data byte first", {0x3C}, notChannelVoice},
        {"system exclusive", {0xF0, 0x7E}, notChannelVoice},
        {"clock", {0xF8}, notChannelVoice},
        {"status above channel voice with valid length", {0xF2, 0x00, 0x00}, notChannelVoice},
        {"program change with three bytes", {0xC0, 0x07, 0x00}, badLengthOrData},
        {"note on with two bytes", {0x90, 0x3C}, badLengthOrData},
        {"status alone", {0xB0}, badLengthOrData},
        {"four bytes", {0xB0, 0x01, 0x02, 0x03}, badLengthOrData},
        {"data byte of 0x80", {0x90, 0x80, 0x10}, badLengthOrData},
        {"second data byte of 0xFF", {0xE0, 0x00, 0xFF}, badLengthOrData},
        {"a status as data", {0xC0, 0xC0}, badLengthOrData},
    };
    for (const Case& row : cases) {
        try {
            ZI3MIDIEncoding::umpWord(row.message);
            ADD_FAILURE() << row.shows << ": no error";
        } catch (const ZI3PresetError& error) {
            EXPECT_EQ(std::string(error.what()), row.text) << row.shows;
        }
        EXPECT_EQ(ZI3MIDIEncoding::description(row.message), "Invalid MIDI message") << row.shows;
    }
}

TEST(MIDIEncoding, DescriptionsNameTheMessage) {
    struct Case {
        Bytes message;
        const char* text;
    };
    // Channels print one-based from the low nibble of the status, so 0xCF reads as ch16; note,
    // controller and program messages are spelled out, while the other channel-voice kinds list
    // their bytes in decimal.
    const Case cases[] = {
        {{0x80, 0x3C, 0x00}, "MIDI ch1 Note 60 OFF velocity 0"},
        {{0x91, 0x3C, 0x64}, "MIDI ch2 Note 60 ON velocity 100"},
        {{0xB0, 0x14, 0x7F}, "MIDI ch1 CC20 = 127"},
        {{0xCF, 0x07}, "MIDI ch16 Program 7 (zero-based)"},
        {{0xE0, 0x00, 0x40}, "MIDI ch1 [224, 0, 64]"},
        {{0xD3, 0x40}, "MIDI ch4 [211, 64]"},
        {{0xAA, 0x01, 0x7F}, "MIDI ch11 [170, 1, 127]"},
        {{0xF8}, "Invalid MIDI message"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(ZI3MIDIEncoding::description(row.message), row.text);
    }
}

TEST(DINMIDI, PacketWrapsOneToSixtyOneBytesUnchanged) {
    EXPECT_EQ(ZI3DINMIDI::packet(Bytes{0x90, 0x3C, 0x64}), (Bytes{0x07, 0x00, 0x03, 0x90, 0x3C, 0x64}));
    EXPECT_EQ(ZI3DINMIDI::packet(Bytes{0xF8}), (Bytes{0x07, 0x00, 0x01, 0xF8}))
        << "MIDI rules are not applied";
    // Byte values run from 0xA0 to 0xDC, so every position is distinct and any reordering or loss
    // shows in the comparison below.
    Bytes longest(61);
    for (std::size_t position = 0; position < longest.size(); ++position) {
        longest[position] = static_cast<std::uint8_t>(position + 0xA0);
    }
    const Bytes packet = ZI3DINMIDI::packet(longest);
    ASSERT_EQ(packet.size(), 64u);
    EXPECT_EQ(packet[2], 61);
    EXPECT_EQ(Bytes(packet.begin() + 3, packet.end()), longest);
    // Zero bytes and sizes above 61 must all throw with the same fixed text.
    for (const std::size_t size : {std::size_t{0}, std::size_t{62}, std::size_t{300}}) {
        try {
            ZI3DINMIDI::packet(Bytes(size, 0x00));
            ADD_FAILURE() << size << " bytes were packed";
        } catch (const ZI3PresetError& error) {
            EXPECT_STREQ(error.what(), "MIDI OUT packet requires 1...61 bytes");
        }
    }
}
