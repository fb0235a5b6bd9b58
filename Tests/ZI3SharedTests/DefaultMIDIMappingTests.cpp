/*
 * Checks that ZI3DefaultMIDIMapping turns controller events into control-change messages on one
 * channel, and that its constructor ends the program when given bad limits. Each sequence builds a
 * fresh mapping from its channel and pedal limits, then feeds its steps in order, because pedal
 * output depends on the last value sent. A step expecting nothing asserts that message() returns
 * an empty optional.
 */
#include "MIDI/ZI3DefaultMIDIMapping.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using Result = std::optional<ZI3MIDIMessage>;

// Builds an analog change whose first field defaults to 3, the only channel the mapping treats as
// the pedal; channels 1 and 2 give nothing in the rows below.
ZI3Event pedal(std::uint16_t raw, std::int64_t channel = 3) {
    return ZI3AnalogChanged{channel, raw, 0.0};
}

// One event paired with what message() must return for it, empty where no MIDI is sent.
struct Step {
    ZI3Event event;
    Result message;
};

// All steps of a sequence share one mapping, so their order matters; shows names the sequence in
// failure output.
struct Sequence {
    const char* shows;
    std::uint8_t channel;
    std::uint16_t minimum;
    std::uint16_t maximum;
    std::vector<Step> steps;
};

} // namespace

// Switch n sends controller 19 + n, so switch 1 gives 0x14 and switch 9 gives 0x1C. For the pedal
// range 100 to 900, raw 500 scales to 400 / 800 × 127 = 63.5 and rounds to 64 (0x40). Raw 503 also
// rounds to 64, so nothing is sent. Raw 890 gives 125.4, so 125 (0x7D). Raw 0 and raw 65535 clamp
// to the ends of the range.
TEST(DefaultMIDIMapping, EventsBecomeControlChanges) {
    const Sequence sequences[] = {
        {"switches send controllers 20 to 28 with 127 and 0",
         0,
         0,
         1023,
         {{ZI3SwitchPressed{1}, ZI3MIDIMessage{0xB0, 0x14, 0x7F}},
          {ZI3SwitchReleased{1}, ZI3MIDIMessage{0xB0, 0x14, 0x00}},
          {ZI3SwitchPressed{8}, ZI3MIDIMessage{0xB0, 0x1B, 0x7F}},
          {ZI3SwitchPressed{9}, ZI3MIDIMessage{0xB0, 0x1C, 0x7F}}}},
        {"no bookkeeping of presses: repeats and lone releases are sent",
         0,
         0,
         1023,
         {{ZI3SwitchPressed{2}, ZI3MIDIMessage{0xB0, 0x15, 0x7F}},
          {ZI3SwitchPressed{2}, ZI3MIDIMessage{0xB0, 0x15, 0x7F}},
          {ZI3SwitchReleased{3}, ZI3MIDIMessage{0xB0, 0x16, 0x00}}}},
        {"the channel is the low nibble of the status",
         15,
         0,
         1023,
         {{ZI3SwitchPressed{4}, ZI3MIDIMessage{0xBF, 0x17, 0x7F}},
          {pedal(1023), ZI3MIDIMessage{0xBF, 0x0B, 0x7F}}}},
        {"switch indices outside 1 to 9 and other events give nothing",
         0,
         0,
         1023,
         {{ZI3SwitchPressed{0}, std::nullopt},
          {ZI3SwitchPressed{10}, std::nullopt},
          {ZI3SwitchReleased{-1}, std::nullopt},
          {pedal(500, 1), std::nullopt},
          {pedal(500, 2), std::nullopt},
          {ZI3MIDIReceived{0, {0x90, 0x3C, 0x64}}, std::nullopt},
          {ZI3DeviceInfoReceived{}, std::nullopt},
          {ZI3UnknownPacket{{0x08}}, std::nullopt}}},
        {"the pedal is clamped, scaled, rounded half away from zero and sent only on change",
         0,
         100,
         900,
         {{pedal(0), ZI3MIDIMessage{0xB0, 0x0B, 0x00}},
          {pedal(100), std::nullopt},
          {pedal(500), ZI3MIDIMessage{0xB0, 0x0B, 0x40}},
          {pedal(503), std::nullopt},
          {pedal(1000), ZI3MIDIMessage{0xB0, 0x0B, 0x7F}},
          {pedal(65535), std::nullopt},
          {pedal(890), ZI3MIDIMessage{0xB0, 0x0B, 0x7D}}}},
        {"the widest range does not overflow",
         0,
         0,
         65535,
         {{pedal(65535), ZI3MIDIMessage{0xB0, 0x0B, 0x7F}}, {pedal(0), ZI3MIDIMessage{0xB0, 0x0B, 0x00}}}},
        {"a range of one step",
         0,
         7,
         8,
         {{pedal(8), ZI3MIDIMessage{0xB0, 0x0B, 0x7F}}, {pedal(7), ZI3MIDIMessage{0xB0, 0x0B, 0x00}}}},
    };
    for (const Sequence& sequence : sequences) {
        ZI3DefaultMIDIMapping mapping(sequence.channel, sequence.minimum, sequence.maximum);
        // Steps are reported counting from one, so the number matches a reader's count down the
        // list.
        for (std::size_t number = 0; number < sequence.steps.size(); ++number) {
            EXPECT_EQ(mapping.message(sequence.steps[number].event), sequence.steps[number].message)
                << sequence.shows << ", step " << number + 1;
        }
    }
}

TEST(DefaultMIDIMappingDeathTest, ConstructionOutsideItsLimitsEndsTheProgram) {
    // The threadsafe style runs each death statement in a newly started test process rather than a
    // plain fork, which gtest advises when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ZI3DefaultMIDIMapping(16, 0, 100), "channel must be 0 to 15");
    EXPECT_DEATH(ZI3DefaultMIDIMapping(0, 100, 100), "expressionMinimum must be below expressionMaximum");
    EXPECT_DEATH(ZI3DefaultMIDIMapping(0, 900, 100), "expressionMinimum must be below expressionMaximum");
}
