/*
 * Tests ZI3LightState, an image whose payload holds four display digit bytes followed by two lamp
 * bytes, 4 and 5. `command()` is that payload with one leading byte in front. Lamps are reached
 * either by protocol slot (`setLight`, `isLightOn`) or by physical switch index
 * (`setPhysicalLight`, `isPhysicalLightOn`), and the two are related through
 * `physicalToProtocolSlots`. `setDiagnosticLEDMask` writes both lamp bytes at once. The tests
 * check the text-to-digit mapping, the switch-to-bit permutation, range errors that leave the
 * image untouched, and that display and lamps never disturb each other.
 */
#include "Protocol/ZI3LightState.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes the first four payload bytes, which are the display digits; lamp bits start at payload
// index 4.
Bytes displayBytes(const ZI3LightState& state) {
    return {state.payload().begin(), state.payload().begin() + 4};
}

} // namespace

TEST(LightState, NewImageShowsTwoDashesWithEveryLampOff) {
    const ZI3LightState state;
    const auto command = state.command();
    ASSERT_EQ(command.size(), 64u);
    Bytes expected(64, 0x00);
    expected[0] = 0x05;
    expected[2] = 0x40;
    expected[3] = 0x40;
    // Command byte 0 comes before the payload, so command bytes 2 and 3 are display digits 1 and
    // 2. The two middle digits show 0x40, the pattern the table gives "-" in the "dS-o" case
    // below.
    EXPECT_EQ(Bytes(command.begin(), command.end()), expected);
    for (std::int64_t slot = 1; slot <= 9; ++slot) {
        EXPECT_FALSE(state.isLightOn(slot)) << "slot " << slot;
    }
}

TEST(LightState, DisplayShowsTheFirstFourCharacters) {
    struct Case {
        const char* shows;
        std::string text;
        Bytes bytes;
    };
    // Each user-perceived character takes one digit, and only the first four count. A digit with a
    // combining mark, a two-code-point flag or "é" each fill one digit and show blank, so "1" plus
    // an accent blanks digit 0 and "234" fills the rest.
    const Case cases[] = {
        {"letters and digits", "P12", {0x73, 0x06, 0x5B, 0x00}},
        {"lower case, hyphen, letter o", "dS-o", {0x5E, 0x6D, 0x40, 0x5C}},
        {"a fifth character is dropped", "12345", {0x06, 0x5B, 0x4F, 0x66}},
        {"letters outside the table are blank", "ab", {0x00, 0x00, 0x00, 0x00}},
        {"empty text blanks the display", "", {0x00, 0x00, 0x00, 0x00}},
        {"the letter O is not the digit 0", "O0o_", {0x5C, 0x3F, 0x5C, 0x08}},
        {"S and 5 share a pattern", "S5sN", {0x6D, 0x6D, 0x6D, 0x54}},
        {"space is blank", " 7 9", {0x00, 0x07, 0x00, 0x6F}},
        {"a digit with a combining mark is one blank character",
         "1\xCC\x81"
         "234",
         {0x00, 0x5B, 0x4F, 0x66}},
        {"a flag takes one digit",
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
         "cr8",
         {0x00, 0x39, 0x50, 0x7F}},
        {"a multi-byte character takes one digit",
         "\xC3\xA9"
         "DP",
         {0x00, 0x5E, 0x73, 0x00}},
    };
    for (const Case& row : cases) {
        ZI3LightState state;
        // Lamp 3 is lit first so that each case also checks that `setDisplay` leaves the lamp bits
        // alone.
        state.setPhysicalLight(3, true);
        state.setDisplay(row.text);
        EXPECT_EQ(displayBytes(state), row.bytes) << row.shows;
        EXPECT_TRUE(state.isPhysicalLightOn(3)) << row.shows << ": the lamps stay as they were";
    }
}

TEST(LightState, SevenSegmentTableCoversItsCharactersOnly) {
    const std::string drawable = "0123456789DdSsPpRrCcOoNn-_";
    int drawn = 0;
    // Tries every ASCII code. Exactly the 26 listed characters give a nonzero pattern, every other
    // code gives 0, and the empty string also gives 0.
    for (int code = 0; code < 128; ++code) {
        const std::string character(1, static_cast<char>(code));
        const std::uint8_t pattern = ZI3LightState::sevenSegmentPattern(character);
        EXPECT_EQ(pattern & 0x80, 0) << "bit 7 is never set";
        const bool listed = drawable.find(static_cast<char>(code)) != std::string::npos;
        EXPECT_EQ(pattern != 0, listed) << "character " << code;
        drawn += listed ? 1 : 0;
    }
    EXPECT_EQ(drawn, 26);
    EXPECT_EQ(ZI3LightState::sevenSegmentPattern("8"), 0x7F);
    EXPECT_EQ(ZI3LightState::sevenSegmentPattern("R"), ZI3LightState::sevenSegmentPattern("r"));
    EXPECT_EQ(ZI3LightState::sevenSegmentPattern("C"), 0x39);
    EXPECT_EQ(ZI3LightState::sevenSegmentPattern(""), 0x00);
}

TEST(LightState, SwitchLampsUseTheReportPermutation) {
    struct Case {
        std::int64_t switchIndex;
        std::size_t byte;
        std::uint8_t bit;
    };
    // Switches 1 to 4 use bits 0x10 to 0x80 of byte 4, switches 5 to 8 use bits 0x01 to 0x08, and
    // switch 9 uses bit 0x01 of byte 5.
    const Case cases[] = {{1, 4, 0x10}, {2, 4, 0x20}, {3, 4, 0x40}, {4, 4, 0x80}, {5, 4, 0x01},
                          {6, 4, 0x02}, {7, 4, 0x04}, {8, 4, 0x08}, {9, 5, 0x01}};
    for (const Case& row : cases) {
        ZI3LightState state;
        state.setPhysicalLight(row.switchIndex, true);
        ZI3LightState expected;
        // The mask holds byte 4 in its low 8 bits and byte 5 in its high 8, so switch 9's bit 0x01
        // in byte 5 becomes 0x0100.
        expected.setDiagnosticLEDMask(static_cast<std::uint16_t>(row.bit << (row.byte == 5 ? 8 : 0)));
        EXPECT_EQ(state, expected) << "switch " << row.switchIndex;
        EXPECT_EQ(state.payload()[row.byte], row.bit) << "switch " << row.switchIndex;
        EXPECT_TRUE(state.isPhysicalLightOn(row.switchIndex));
        // `physicalToProtocolSlots` is indexed from zero, so switch n reads entry n - 1 and gives
        // the slot that `isLightOn` must report as lit.
        EXPECT_TRUE(state.isLightOn(ZI3LightState::physicalToProtocolSlots[row.switchIndex - 1]));
        state.setPhysicalLight(row.switchIndex, false);
        EXPECT_EQ(state, ZI3LightState()) << "switch " << row.switchIndex << " goes off again";
    }
    ZI3LightState state;
    // Slot 9 and slot 1 land on switches 9 and 5, which are bit 0x01 of byte 5 and bit 0x01 of
    // byte 4.
    state.setLight(9, true);
    state.setLight(1, true);
    EXPECT_EQ(state.payload()[4], 0x01);
    EXPECT_EQ(state.payload()[5], 0x01);
    EXPECT_TRUE(state.isPhysicalLightOn(5)) << "slot 1 is switch 5";
    EXPECT_TRUE(state.isPhysicalLightOn(9));
}

TEST(LightState, LampNumbersOutsideOneToNineThrow) {
    struct Case {
        const char* shows;
        std::function<void(ZI3LightState&)> call;
        ZI3LightError expected;
        const char* text;
    };
    using Kind = ZI3LightError::Kind;
    // Errors compare by kind and value. The message prints the value in full, so 1 << 40 appears
    // as 1099511627776 and -1 keeps its sign.
    const Case cases[] = {
        {"slot 0", [](ZI3LightState& s) { s.setLight(0, true); }, ZI3LightError(Kind::invalidSlot, 0),
         "ZI3 light protocol slot must be 1...9 (got 0)"},
        {"slot 10 read", [](ZI3LightState& s) { (void)s.isLightOn(10); },
         ZI3LightError(Kind::invalidSlot, 10), "ZI3 light protocol slot must be 1...9 (got 10)"},
        {"switch 10", [](ZI3LightState& s) { s.setPhysicalLight(10, true); },
         ZI3LightError(Kind::invalidPhysicalIndex, 10), "ZI3 physical light index must be 1...9 (got 10)"},
        {"switch -1 read", [](ZI3LightState& s) { (void)s.isPhysicalLightOn(-1); },
         ZI3LightError(Kind::invalidPhysicalIndex, -1), "ZI3 physical light index must be 1...9 (got -1)"},
        {"a huge slot", [](ZI3LightState& s) { s.setLight(std::int64_t{1} << 40, false); },
         ZI3LightError(Kind::invalidSlot, std::int64_t{1} << 40),
         "ZI3 light protocol slot must be 1...9 (got 1099511627776)"},
    };
    for (const Case& row : cases) {
        ZI3LightState state;
        try {
            row.call(state);
            ADD_FAILURE() << row.shows << ": no error";
        } catch (const ZI3LightError& error) {
            EXPECT_EQ(error, row.expected) << row.shows;
            EXPECT_STREQ(error.what(), row.text) << row.shows;
        }
        // Every case, reads included, leaves the image equal to a fresh one, so a bad index
        // changes nothing before it throws.
        EXPECT_EQ(state, ZI3LightState()) << row.shows << ": the image is unchanged";
    }
}

TEST(LightState, DiagnosticMaskReplacesEveryLampBit) {
    ZI3LightState state;
    state.setPhysicalLight(2, true);
    // 0xFFFF sets all sixteen lamp bits, including bits in byte 5 that no switch maps to.
    state.setDiagnosticLEDMask(0xFFFF);
    EXPECT_EQ(state.payload()[4], 0xFF);
    EXPECT_EQ(state.payload()[5], 0xFF) << "bits no slot reaches go on too";
    state.setPhysicalLight(9, false);
    // Switch 9 is bit 0x01 of byte 5, so switching it off turns 0xFF into 0xFE and leaves byte 4
    // at 0xFF.
    EXPECT_EQ(state.payload()[5], 0xFE) << "a later lamp change touches only its own bit";
    EXPECT_EQ(state.payload()[4], 0xFF);
    // A new mask overwrites both bytes outright rather than adding bits: 0x0102 gives byte 4 =
    // 0x02 and byte 5 = 0x01.
    state.setDiagnosticLEDMask(0x0102);
    EXPECT_EQ(state.payload()[4], 0x02);
    EXPECT_EQ(state.payload()[5], 0x01);
    EXPECT_EQ(displayBytes(state), (Bytes{0x00, 0x40, 0x40, 0x00})) << "the display is not a lamp";
    // Every byte after the two lamp bytes stays zero up to `payloadSize`.
    for (std::size_t byte = 6; byte < ZI3LightState::payloadSize; ++byte) {
        EXPECT_EQ(state.payload()[byte], 0) << "byte " << byte;
    }
}
