/*
 * Makes, parses and prints ZI3UUID values. random fills the 16 bytes from getrandom and stamps the
 * version and variant bits. It falls back to libuuid when the kernel call does not fill them all.
 * fromString reads the hyphenated 8-4-4-4-12 hex form and string writes it back, always in upper
 * case.
 */
#include "Text/ZI3UUID.h"

#include <cerrno>
#include <sys/random.h>
#include <uuid/uuid.h>

namespace {

// The value of one hexadecimal digit of either case, or -1 for any other character, which
// fromString rejects.
int hexValue(char character) noexcept {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

} // namespace

ZI3UUID ZI3UUID::random() {
    ZI3UUID identifier;
    // The kernel's generator in one call: the library's way asks the system five more things each
    // time, and a monitor line takes an identifier at every message.
    ssize_t filled = -1;
    // A call interrupted by a signal is retried; any other failure, and a short read, go to the
    // fallback.
    do {
        filled = ::getrandom(identifier.bytes.data(), identifier.bytes.size(), 0);
    } while (filled < 0 && errno == EINTR);
    if (filled != static_cast<ssize_t>(identifier.bytes.size())) {
        uuid_t raw;
        // uuid_generate_random already sets the version 4 and variant bits, so its bytes are
        // returned unchanged.
        uuid_generate_random(raw);
        for (std::size_t index = 0; index < identifier.bytes.size(); ++index) {
            identifier.bytes[index] = raw[index];
        }
        return identifier;
    }
    // Version 4 (random) of the variant of RFC 4122.
    identifier.bytes[6] = static_cast<std::uint8_t>((identifier.bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10: 0xFF becomes 0xBF and 0x00 becomes 0x80.
    identifier.bytes[8] = static_cast<std::uint8_t>((identifier.bytes[8] & 0x3F) | 0x80);
    return identifier;
}

std::optional<ZI3UUID> ZI3UUID::fromString(std::string_view text) noexcept {
    // 32 hex digits and 4 hyphens.
    if (text.size() != 36) {
        return std::nullopt;
    }
    ZI3UUID identifier;
    std::size_t byteIndex = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        if (offset == 8 || offset == 13 || offset == 18 || offset == 23) {
            if (text[offset] != '-') {
                return std::nullopt;
            }
            ++offset;
            continue;
        }
        const int high = hexValue(text[offset]);
        const int low = offset + 1 < text.size() ? hexValue(text[offset + 1]) : -1;
        if (high < 0 || low < 0 || offset + 1 == 8 || offset + 1 == 13 || offset + 1 == 18 ||
            offset + 1 == 23) {
            return std::nullopt;
        }
        // Two digits per byte, high digit first, so "3f" gives 63; the 32 digits fill byte indices
        // 0 to 15.
        identifier.bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        offset += 2;
    }
    return identifier;
}

std::string ZI3UUID::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Hyphens before bytes 4, 6, 8 and 10 give the groups of 8, 4, 4, 4 and 12 digits.
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[index] >> 4]);
        text.push_back(digits[bytes[index] & 0x0F]);
    }
    return text;
}
