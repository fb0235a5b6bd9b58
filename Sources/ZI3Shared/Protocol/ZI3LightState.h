#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

// A lamp slot or switch number outside 1 to 9.
class ZI3LightError final : public std::exception {
public:
    enum class Kind { invalidSlot, invalidPhysicalIndex };

    ZI3LightError(Kind kind, std::int64_t number);

    Kind kind() const noexcept { return m_kind; }
    std::int64_t number() const noexcept { return m_number; }
    const char* what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const ZI3LightError& left, const ZI3LightError& right) noexcept {
        return left.m_kind == right.m_kind && left.m_number == right.m_number;
    }

private:
    Kind m_kind;
    std::int64_t m_number;
    std::string m_description;
};

// The 63-byte image of every lamp and display digit that the writeDigitalIO command carries. The
// controller is always sent the whole image, so this value is the single truth of what it shows.
//
// Payload bytes 0 to 3 are the display digits (seven-segment patterns, bit 0 = segment a to bit 6 =
// segment g); byte 4 holds lamp slots 1 to 8 in bits 0 to 7; bit 0 of byte 5 is slot 9; the rest is 0.
class ZI3LightState {
public:
    static constexpr std::size_t payloadSize = 63;
    // Switch i lights slot physicalToProtocolSlots[i - 1]: the lamp sits at the bit position at which
    // the digital report carries the same switch.
    static constexpr std::array<std::int64_t, 9> physicalToProtocolSlots{5, 6, 7, 8, 1, 2, 3, 4, 9};

    // Every lamp off; the display shows blank, "-", "-", blank.
    ZI3LightState() noexcept;

    const std::array<std::uint8_t, payloadSize>& payload() const noexcept { return m_payload; }

    // Shows the first four user-perceived characters of the text from digit 1 on; the other digits go
    // blank.
    void setDisplay(std::string_view text);

    // The pattern of one user-perceived character; 0x00 (blank) for every character the display
    // cannot draw.
    static std::uint8_t sevenSegmentPattern(std::string_view character) noexcept;

    // Slots and switch numbers run from 1 to 9; others throw ZI3LightError.
    void setLight(std::int64_t slot, bool isOn);
    void setPhysicalLight(std::int64_t index, bool isOn);
    bool isLightOn(std::int64_t slot) const;
    bool isPhysicalLightOn(std::int64_t index) const;

    // Replaces every lamp bit at once, bits 1 to 7 of byte 5 included, which no slot reaches.
    void setDiagnosticLEDMask(std::uint16_t mask) noexcept;

    // The 64-byte writeDigitalIO packet: the command code, then the payload.
    std::array<std::uint8_t, payloadSize + 1> command() const noexcept;

    friend bool operator==(const ZI3LightState&, const ZI3LightState&) = default;

private:
    std::array<std::uint8_t, payloadSize> m_payload{};
};
