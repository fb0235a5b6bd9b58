/*
 * Drives the controller report parser with byte-level conversations and checks the events it
 * returns, the state it keeps and the errors it throws. Each Conversation feeds its steps in order
 * to one fresh parser, so a step's expected events depend on the reports before it in that
 * conversation and never on another one. A report starts with a code byte: 0x04 for digital
 * switches, 0x03 for three analog channels, 0x06 for MIDI input and 0x01 for device information.
 * The tests pin down how each kind is read, how malformed ones fail, and that a failed parse
 * leaves digital and analog state as it was.
 */
#include "Protocol/ZI3PacketError.h"
#include "Protocol/ZI3PacketParser.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<ZI3Event>;

// Readable failure output for events.
namespace {
// Writes bytes as space-separated hex inside brackets, switching the stream back to decimal after
// each byte so later output is not left in hex.
void printBytes(const Bytes& bytes, std::ostream* out) {
    *out << "[";
    for (std::size_t position = 0; position < bytes.size(); ++position) {
        *out << (position ? " " : "") << std::hex << int(bytes[position]) << std::dec;
    }
    *out << "]";
}
} // namespace

// GoogleTest picks up these printers to show events by name and fields in failure messages.
void PrintTo(const ZI3SwitchPressed& event, std::ostream* out) {
    *out << "switchPressed(" << event.index << ")";
}
void PrintTo(const ZI3SwitchReleased& event, std::ostream* out) {
    *out << "switchReleased(" << event.index << ")";
}
void PrintTo(const ZI3AnalogChanged& event, std::ostream* out) {
    *out << "analogChanged(" << event.channel << ", " << event.rawValue << ", " << event.normalized << ")";
}
// The port is widened to int so it prints as a number rather than as a character.
void PrintTo(const ZI3MIDIReceived& event, std::ostream* out) {
    *out << "midi(" << int(event.port) << ", ";
    printBytes(event.bytes, out);
    *out << ")";
}
void PrintTo(const ZI3DeviceInfoReceived& event, std::ostream* out) {
    *out << "deviceInfo(firmware " << event.info.firmwareVersion << ")";
}
void PrintTo(const ZI3UnknownPacket& event, std::ostream* out) {
    *out << "unknownPacket(";
    printBytes(event.bytes, out);
    *out << ")";
}

namespace {

// Shorthands that wrap one event in the ZI3Event variant, so expected lists can be written inline.
ZI3Event pressed(std::int64_t index) {
    return ZI3SwitchPressed{index};
}
ZI3Event released(std::int64_t index) {
    return ZI3SwitchReleased{index};
}
ZI3Event analog(std::int64_t channel, std::uint16_t raw, double normalized) {
    return ZI3AnalogChanged{channel, raw, normalized};
}
// Builds a 7-byte analog report: code 0x03, then each channel as two bytes, high byte first; for
// example 512 becomes 0x02, 0x00.
Bytes analogReport(std::uint16_t first, std::uint16_t second, std::uint16_t third) {
    return {0x03,
            static_cast<std::uint8_t>(first >> 8),
            static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(second >> 8),
            static_cast<std::uint8_t>(second),
            static_cast<std::uint8_t>(third >> 8),
            static_cast<std::uint8_t>(third)};
}

// One step of a conversation with a parser: the report the controller sends and what must come out.
struct Step {
    // Compared as a whole list, so the order of events matters as well as their content.
    Bytes report;
    Events events;
};

struct Conversation {
    // Describes what the conversation shows; it heads every failure message that play writes.
    const char* shows;
    std::vector<Step> steps;
};

// Feeds every step to the same parser in order and compares each returned event list; the step
// number in the message counts from 1.
void play(const Conversation& conversation) {
    ZI3PacketParser parser;
    for (std::size_t number = 0; number < conversation.steps.size(); ++number) {
        const Step& step = conversation.steps[number];
        EXPECT_EQ(parser.parse(step.report), step.events) << conversation.shows << ", step " << number + 1;
    }
}

} // namespace

// Byte 1 holds bits 0 to 7 and byte 2 holds bits 8 to 15. Bits 0 to 3 map to switches 5 to 8, bits
// 4 to 7 to switches 1 to 4, and bit 8 to switch 9. Events follow bit order, so 0x11 gives switch
// 5 before switch 1, and going from 0x02 to 0x80 gives the release of 6 (bit 1) before the press
// of 4 (bit 7).
TEST(PacketParser, DigitalReportsYieldChangesInBitOrder) {
    const Conversation conversations[] = {
        {"bit 0 is switch 5 and bit 4 switch 1; a repeat is silent; releases in bit order",
         {{{0x04, 0x11, 0x00}, {pressed(5), pressed(1)}},
          {{0x04, 0x11, 0x00}, {}},
          {{0x04, 0x00, 0x00}, {released(5), released(1)}}}},
        {"bit 8 is the toe switch; bits 9 to 15 never produce events",
         {{{0x04, 0x00, 0x01}, {pressed(9)}}, {{0x04, 0x00, 0xFE}, {released(9)}}, {{0x04, 0x00, 0x00}, {}}}},
        {"the whole permutation, low byte first",
         {{{0x04, 0xFF, 0x01},
           {pressed(5), pressed(6), pressed(7), pressed(8), pressed(1), pressed(2), pressed(3), pressed(4),
            pressed(9)}},
          {{0x04, 0x0F, 0x00}, {released(1), released(2), released(3), released(4), released(9)}}}},
        {"a press and a release in one report",
         {{{0x04, 0x02, 0x00}, {pressed(6)}}, {{0x04, 0x80, 0x00}, {released(6), pressed(4)}}}},
        {"bytes after the switch bits are ignored", {{{0x04, 0x20, 0x00, 0xFF, 0xFF}, {pressed(2)}}}},
    };
    for (const Conversation& conversation : conversations) {
        play(conversation);
    }
}

// Bits that never produce events are still kept: 0x01 in byte 1 and 0xFE in byte 2 give 0xFE01,
// with byte 2 as the high byte.
TEST(PacketParser, DigitalStateKeepsAllSixteenBits) {
    ZI3PacketParser parser;
    parser.parse(Bytes{0x04, 0x01, 0xFE});
    EXPECT_EQ(parser.digitalState(), 0xFE01);
}

// Each channel is two big-endian bytes, normalised as raw over 1024, with 1024 and above held at
// 1.0. A channel reports only when it differs from its last reported value by more than 10. So
// from 100, both 90 and 110 stay silent and 111 reports. A new parser reports all three channels
// on its first analog report.
TEST(PacketParser, AnalogChannelsAreBigEndianWithADeadBand) {
    const Conversation conversations[] = {
        {"a new parser reports all three channels; 1024 and above normalise to 1.0",
         {{{0x03, 0x00, 0x00, 0x02, 0x00, 0xFF, 0xFF},
           {analog(1, 0, 0.0), analog(2, 512, 0.5), analog(3, 65535, 1.0)}},
          {analogReport(0, 512, 1024), {analog(3, 1024, 1.0)}}}},
        {"moves of 10 either way are noise; 11 reports",
         {{analogReport(100, 0, 0), {analog(1, 100, 100.0 / 1024), analog(2, 0, 0), analog(3, 0, 0)}},
          {analogReport(110, 0, 0), {}},
          {analogReport(90, 0, 0), {}},
          {analogReport(111, 0, 0), {analog(1, 111, 111.0 / 1024)}},
          {analogReport(100, 0, 0), {analog(1, 100, 100.0 / 1024)}}}},
        {"a slow drift is measured from the last reported value",
         {{analogReport(100, 0, 0), {analog(1, 100, 100.0 / 1024), analog(2, 0, 0), analog(3, 0, 0)}},
          {analogReport(105, 0, 0), {}},
          {analogReport(109, 0, 0), {}},
          {analogReport(111, 0, 0), {analog(1, 111, 111.0 / 1024)}}}},
        {"channels are independent and come out in channel order",
         {{analogReport(500, 500, 500),
           {analog(1, 500, 500.0 / 1024), analog(2, 500, 500.0 / 1024), analog(3, 500, 500.0 / 1024)}},
          {analogReport(520, 505, 0), {analog(1, 520, 520.0 / 1024), analog(3, 0, 0.0)}}}},
        {"the far ends of the raw range",
         {{analogReport(65535, 0, 0), {analog(1, 65535, 1), analog(2, 0, 0), analog(3, 0, 0)}},
          {analogReport(0, 65535, 0), {analog(1, 0, 0), analog(2, 65535, 1)}}}},
    };
    for (const Conversation& conversation : conversations) {
        play(conversation);
    }
}

// A MIDI report carries a port byte, a count byte and that many payload bytes. Device information
// is a 14-byte payload after the code. Codes 0x00 and 0x08 come back whole as unknown packets,
// while 0x02, 0x05, 0x07, 0x09, 0x0B and 0x0C are dropped without an event.
TEST(PacketParser, OtherReportKinds) {
    Bytes deviceInfoReport{0x01, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The expected info is decoded from the same bytes minus the code byte. The test therefore
    // checks that the parser hands over exactly this payload, not any particular field values.
    const ZI3DeviceInfo info = ZI3DeviceInfo::fromBytes(std::span(deviceInfoReport).subspan(1));
    Bytes longDeviceInfoReport = deviceInfoReport;
    // One byte past the 15 shows that trailing bytes do not change the decoded info.
    longDeviceInfoReport.push_back(0x77);
    const Conversation conversations[] = {
        {"MIDI input with three bytes",
         {{{0x06, 0x00, 0x03, 0x90, 0x3C, 0x64}, {ZI3MIDIReceived{0, {0x90, 0x3C, 0x64}}}}}},
        {"MIDI input with no bytes", {{{0x06, 0x01, 0x00}, {ZI3MIDIReceived{1, {}}}}}},
        {"bytes after the MIDI payload are ignored",
         {{{0x06, 0x02, 0x01, 0xF8, 0x00, 0x00}, {ZI3MIDIReceived{2, {0xF8}}}}}},
        {"device information of 15 bytes", {{deviceInfoReport, {ZI3DeviceInfoReceived{info}}}}},
        {"device information with trailing bytes", {{longDeviceInfoReport, {ZI3DeviceInfoReceived{info}}}}},
        {"an undefined code gives the whole report",
         {{{0x08, 0x01, 0x02}, {ZI3UnknownPacket{{0x08, 0x01, 0x02}}}}}},
        {"code 0 alone gives the whole report", {{{0x00}, {ZI3UnknownPacket{{0x00}}}}}},
        {"codes the parser does not read give nothing",
         {{{0x05, 0x00}, {}},
          {{0x02}, {}},
          {{0x07, 1, 2, 3}, {}},
          {{0x09}, {}},
          {{0x0B}, {}},
          {{0x0C, 0xFF}, {}}}},
    };
    for (const Conversation& conversation : conversations) {
        play(conversation);
    }
}

// Each row starts from a parser that has seen switches 5 and 1 pressed and analog values 100, 200
// and 300. It then feeds a malformed report that must throw a ZI3PacketError with the given kind
// and text. The copy taken before the parse lets the test compare digital and analog state
// afterwards.
TEST(PacketParser, MalformedReportsThrowAndLeaveTheStateAlone) {
    struct Case {
        const char* shows;
        Bytes report;
        ZI3PacketError::Kind kind;
        const char* text;
    };
    // The MIDI rows cover a missing count byte, a payload one byte short of its count, and a count
    // far past the report's end; all three share one kind.
    const Case cases[] = {
        {"empty report", {}, ZI3PacketError::Kind::emptyPacket, "empty packet"},
        {"digital report of 2 bytes",
         {0x04, 0xFF},
         ZI3PacketError::Kind::truncatedDigitalReport,
         "digital report is shorter than 3 bytes"},
        {"digital code alone",
         {0x04},
         ZI3PacketError::Kind::truncatedDigitalReport,
         "digital report is shorter than 3 bytes"},
        {"analog report of 6 bytes",
         {0x03, 0, 0, 0, 0, 0},
         ZI3PacketError::Kind::truncatedAnalogReport,
         "analog report is shorter than 7 bytes"},
        {"MIDI header without count",
         {0x06, 0x00},
         ZI3PacketError::Kind::truncatedMIDIReport,
         "MIDI report header or payload is truncated"},
        {"MIDI payload one byte short",
         {0x06, 0x00, 0x03, 0x90, 0x3C},
         ZI3PacketError::Kind::truncatedMIDIReport,
         "MIDI report header or payload is truncated"},
        {"MIDI count of 255 in a short report",
         {0x06, 0x00, 0xFF, 0x90},
         ZI3PacketError::Kind::truncatedMIDIReport,
         "MIDI report header or payload is truncated"},
        {"device information of 14 bytes",
         {0x01, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         ZI3PacketError::Kind::truncatedDeviceInfo,
         "device-info payload is shorter than 14 bytes"},
    };
    for (const Case& row : cases) {
        ZI3PacketParser parser;
        parser.parse(Bytes{0x04, 0x11, 0x00});
        parser.parse(analogReport(100, 200, 300));
        const ZI3PacketParser before = parser;
        try {
            parser.parse(row.report);
            ADD_FAILURE() << row.shows << ": no error";
        } catch (const ZI3PacketError& error) {
            EXPECT_EQ(error.kind(), row.kind) << row.shows;
            EXPECT_STREQ(error.what(), row.text) << row.shows;
        }
        EXPECT_EQ(parser.digitalState(), before.digitalState()) << row.shows;
        EXPECT_EQ(parser.analogState(), before.analogState()) << row.shows;
        // The next good report is measured against the state from before the failure.
        EXPECT_EQ(parser.parse(Bytes{0x04, 0x10, 0x00}), Events{released(5)}) << row.shows;
    }
}

TEST(PacketParser, AnyReportGivesEventsOrAPacketError) {
    // Random reports of every length up to twice the buffer size, weighted towards the codes that
    // are read; under the address sanitizer this shows no read outside the report.
    std::mt19937 generator(20260914);
    std::uniform_int_distribution<int> byteDistribution(0, 255);
    const std::uint8_t codes[] = {0x01, 0x03, 0x04, 0x06};
    ZI3PacketParser parser;
    for (int round = 0; round < 4000; ++round) {
        // Lengths cycle through 0 to 128, so the empty report and every short length come up for
        // each code.
        Bytes report(static_cast<std::size_t>(round % 129));
        for (std::uint8_t& byte : report) {
            byte = static_cast<std::uint8_t>(byteDistribution(generator));
        }
        // On even rounds the code byte is forced to one of the four codes that are read, cycling
        // through them in turn; odd rounds keep a random code.
        if (!report.empty() && round % 2 == 0) {
            report[0] = codes[(round / 2) % 4];
        }
        // For MIDI reports the count byte is redrawn in 0 to size + 1. The payload fits only when
        // the count is at most size - 3, so some draws fit and others run past the end by one to
        // four bytes.
        if (report.size() > 2 && report[0] == 0x06) {
            report[2] = static_cast<std::uint8_t>(byteDistribution(generator) % (report.size() + 2));
        }
        // Copied before each parse so that a throw can be checked against the state that came
        // before it.
        const ZI3PacketParser before = parser;
        try {
            for (const ZI3Event& event : parser.parse(report)) {
                if (const auto* pressed = std::get_if<ZI3SwitchPressed>(&event)) {
                    EXPECT_TRUE(pressed->index >= 1 && pressed->index <= 9);
                } else if (const auto* released = std::get_if<ZI3SwitchReleased>(&event)) {
                    EXPECT_TRUE(released->index >= 1 && released->index <= 9);
                } else if (const auto* moved = std::get_if<ZI3AnalogChanged>(&event)) {
                    EXPECT_TRUE(moved->normalized >= 0.0 && moved->normalized <= 1.0);
                } else if (const auto* midi = std::get_if<ZI3MIDIReceived>(&event)) {
                    // A successful MIDI parse must return exactly as many payload bytes as the
                    // count byte gives.
                    EXPECT_EQ(midi->bytes.size(), report[2]);
                }
            }
        } catch (const ZI3PacketError&) {
            EXPECT_EQ(parser.digitalState(), before.digitalState());
            EXPECT_EQ(parser.analogState(), before.analogState());
        }
    }
}

// The overload that takes an event list fills it in place. It replaces the contents, keeps the
// storage when the new events fit, and leaves the list empty when the report is malformed.
TEST(PacketParser, ReusedEventListIsRefilledAndEmptiedOnError) {
    ZI3PacketParser parser;
    std::vector<ZI3Event> events;
    const std::vector<std::uint8_t> pressOfSwitchOne{0x04, 0x10, 0x00};
    parser.parse(pressOfSwitchOne, events);
    ASSERT_EQ(events, std::vector<ZI3Event>{ZI3SwitchPressed{1}});
    // The storage address is kept to show that the second parse reuses the allocation instead of
    // handing back a new vector.
    const ZI3Event* storage = events.data();

    const std::vector<std::uint8_t> releaseOfSwitchOne{0x04, 0x00, 0x00};
    parser.parse(releaseOfSwitchOne, events);
    EXPECT_EQ(events, std::vector<ZI3Event>{ZI3SwitchReleased{1}});
    EXPECT_EQ(events.data(), storage) << "the list's storage is reused";

    const std::vector<std::uint8_t> truncated{0x04, 0x10};
    // The truncated press of switch 1 throws, so digital state stays 0, as the release before it
    // left it.
    EXPECT_THROW(parser.parse(truncated, events), ZI3PacketError);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(parser.digitalState(), 0);
}
