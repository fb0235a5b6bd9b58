/*
 * Holds the payload of the controller's writeDigitalIO packet: four seven-segment display bytes,
 * followed by lamp bits for nine slots. Lamps can be addressed by protocol slot, or by physical
 * index through physicalToProtocolSlots. Each setter changes only its own bits or bytes, except
 * the diagnostic mask, which overwrites both lamp bytes. command prefixes the payload with the
 * writeDigitalIO code.
 */
#include "Protocol/ZI3LightState.h"

#include "Protocol/ZI3DeviceProtocol.h"
#include "Text/UnicodeText.h"

#include <algorithm>

namespace {

// Bytes 0 to 3 of the payload are the display digits, left to right.
constexpr std::size_t displayDigitCount = 4;
// The first lamp byte. Slot 9 spills into the byte after it.
constexpr std::size_t lampByte = 4;
constexpr std::uint8_t hyphenPattern = 0x40;

struct SegmentGlyph {
    char character;
    std::uint8_t pattern;
};

// Letters appear in both cases; O is drawn as the small "o" so that it differs from the digit 0.
constexpr SegmentGlyph segmentGlyphs[] = {
    {'0', 0x3F}, {'1', 0x06}, {'2', 0x5B}, {'3', 0x4F}, {'4', 0x66}, {'5', 0x6D}, {'6', 0x7D},
    {'7', 0x07}, {'8', 0x7F}, {'9', 0x6F}, {'D', 0x5E}, {'d', 0x5E}, {'S', 0x6D}, {'s', 0x6D},
    {'P', 0x73}, {'p', 0x73}, {'R', 0x50}, {'r', 0x50}, {'C', 0x39}, {'c', 0x39}, {'O', 0x5C},
    {'o', 0x5C}, {'N', 0x54}, {'n', 0x54}, {'-', 0x40}, {'_', 0x08},
};

// Slots and physical indices share the range 1 to 9, and kind only chooses the error message.
void requireLampNumber(std::int64_t number, ZI3LightError::Kind kind) {
    if (number < 1 || number > 9) {
        throw ZI3LightError(kind, number);
    }
}

// Slots 1 to 8 are bits 0 to 7 of byte 4, slot 9 is bit 0 of byte 5.
std::size_t byteIndexOfSlot(std::int64_t slot) noexcept {
    // Slot 1 gives (1 + 31) / 8 = 4, slot 8 gives 39 / 8 = 4, and slot 9 gives 40 / 8 = 5.
    return static_cast<std::size_t>((slot + 31) / 8);
}
std::uint8_t bitOfSlot(std::int64_t slot) noexcept {
    // Slot 9 gives 8 % 8 = 0, which is bit 0 of byte 5.
    return static_cast<std::uint8_t>(1u << ((slot - 1) % 8));
}

} // namespace

ZI3LightError::ZI3LightError(Kind kind, std::int64_t number)
    : m_kind(kind), m_number(number),
      m_description((kind == Kind::invalidSlot ? "ZI3 light protocol slot must be 1...9 (got "
                                               : "ZI3 physical light index must be 1...9 (got ") +
                    std::to_string(number) + ")") {}

// The display starts as blank, "-", "-", blank, the same as ZI3ProtocolMessage::initialDisplay.
ZI3LightState::ZI3LightState() noexcept {
    m_payload[1] = hyphenPattern;
    m_payload[2] = hyphenPattern;
}

// Takes one user-perceived character per digit. Short text blanks the remaining digits and longer
// text is cut, so "P12" shows P, 1, 2, blank.
void ZI3LightState::setDisplay(std::string_view text) {
    std::string_view rest = text;
    for (std::size_t digit = 0; digit < displayDigitCount; ++digit) {
        const std::string character = zi3::unicode::prefixCharacters(rest, 1);
        m_payload[digit] = character.empty() ? 0x00 : sevenSegmentPattern(character);
        rest.remove_prefix(character.size());
    }
}

std::uint8_t ZI3LightState::sevenSegmentPattern(std::string_view character) noexcept {
    // Every drawable character is a single ASCII byte, and no other character is canonically
    // equivalent to one of them, so a longer character (a digit with a combining mark) is blank.
    if (character.size() != 1) {
        return 0x00;
    }
    const auto* glyph =
        std::find_if(std::begin(segmentGlyphs), std::end(segmentGlyphs),
                     [&](const SegmentGlyph& entry) { return entry.character == character[0]; });
    // A character with no entry, such as 'A', shows as blank.
    return glyph == std::end(segmentGlyphs) ? 0x00 : glyph->pattern;
}

void ZI3LightState::setLight(std::int64_t slot, bool isOn) {
    requireLampNumber(slot, ZI3LightError::Kind::invalidSlot);
    std::uint8_t& byte = m_payload[byteIndexOfSlot(slot)];
    // Only this slot's bit changes, and the other lamps in the byte keep their state.
    byte = static_cast<std::uint8_t>(isOn ? (byte | bitOfSlot(slot)) : (byte & ~bitOfSlot(slot)));
}

void ZI3LightState::setPhysicalLight(std::int64_t index, bool isOn) {
    requireLampNumber(index, ZI3LightError::Kind::invalidPhysicalIndex);
    // The physical index is checked before the table lookup, so index − 1 stays within 0 to 8.
    setLight(physicalToProtocolSlots[static_cast<std::size_t>(index - 1)], isOn);
}

bool ZI3LightState::isLightOn(std::int64_t slot) const {
    requireLampNumber(slot, ZI3LightError::Kind::invalidSlot);
    return (m_payload[byteIndexOfSlot(slot)] & bitOfSlot(slot)) != 0;
}

bool ZI3LightState::isPhysicalLightOn(std::int64_t index) const {
    requireLampNumber(index, ZI3LightError::Kind::invalidPhysicalIndex);
    return isLightOn(physicalToProtocolSlots[static_cast<std::size_t>(index - 1)]);
}

// The low byte sets slots 1 to 8 and the high byte fills all of byte 5, so lamp state set earlier
// is replaced.
void ZI3LightState::setDiagnosticLEDMask(std::uint16_t mask) noexcept {
    m_payload[lampByte] = static_cast<std::uint8_t>(mask & 0xFF);
    m_payload[lampByte + 1] = static_cast<std::uint8_t>(mask >> 8);
}

// The packet is one byte longer than the payload, with the writeDigitalIO code first.
std::array<std::uint8_t, ZI3LightState::payloadSize + 1> ZI3LightState::command() const noexcept {
    std::array<std::uint8_t, payloadSize + 1> packet{};
    packet[0] = zi3::rawValue(ZI3Command::writeDigitalIO);
    std::copy(m_payload.begin(), m_payload.end(), packet.begin() + 1);
    return packet;
}
