/*
 * Holds one MIDI message of up to three bytes in a fixed array with a byte count, so building or
 * copying a message never allocates. Both ways of building a message cap the size at capacity. The
 * accessors expose only the first m_size bytes, and equality compares only those bytes.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

// One MIDI 1.0 message as it travels inside the system: two bytes for a program change, three
// otherwise. It lives on the stack so that no controller event allocates.
class ZI3MIDIMessage {
public:
    static constexpr std::size_t capacity = 3;

    constexpr ZI3MIDIMessage() noexcept = default;
    constexpr ZI3MIDIMessage(std::initializer_list<std::uint8_t> bytes) noexcept {
        assert(bytes.size() <= capacity);
        for (const std::uint8_t byte : bytes) {
            // When asserts are compiled out, this check keeps surplus bytes from being written
            // past the array; extra bytes are simply dropped.
            if (m_size < capacity) {
                m_bytes[m_size++] = byte;
            }
        }
    }
    // Takes at most the first three bytes.
    static ZI3MIDIMessage fromBytes(std::span<const std::uint8_t> bytes) noexcept {
        ZI3MIDIMessage message;
        message.m_size = static_cast<std::uint8_t>(std::min(bytes.size(), capacity));
        // Bytes past m_size stay zero from the array's initialiser and are never exposed.
        std::copy_n(bytes.begin(), message.m_size, message.m_bytes.begin());
        return message;
    }

    constexpr std::size_t size() const noexcept { return m_size; }
    constexpr bool empty() const noexcept { return m_size == 0; }
    constexpr const std::uint8_t* data() const noexcept { return m_bytes.data(); }
    constexpr const std::uint8_t* begin() const noexcept { return m_bytes.data(); }
    constexpr const std::uint8_t* end() const noexcept { return m_bytes.data() + m_size; }
    constexpr std::uint8_t operator[](std::size_t index) const noexcept {
        assert(index < m_size);
        return m_bytes[index];
    }
    std::span<const std::uint8_t> bytes() const noexcept { return {m_bytes.data(), m_size}; }
    std::vector<std::uint8_t> toVector() const { return {begin(), end()}; }

    friend constexpr bool operator==(const ZI3MIDIMessage& left, const ZI3MIDIMessage& right) noexcept {
        // Sizes are compared first, so a two-byte message never equals a three-byte message that
        // begins with the same bytes.
        return left.m_size == right.m_size && std::equal(left.begin(), left.end(), right.begin());
    }

private:
    std::array<std::uint8_t, capacity> m_bytes{};
    std::uint8_t m_size = 0;
};
