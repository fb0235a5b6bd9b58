/*
 * Makes text safe to show on one line of a terminal. sequenceLength checks the UTF-8 sequence at
 * the front of the text. reasonLine uses that length to copy valid sequences, escape control
 * characters, and escape each byte that fits no sequence on its own, one byte at a time.
 */
#include "ReasonLine.h"

#include <cstdint>
#include <cstdio>

namespace quicklook {

namespace {

// The length of the well-formed UTF-8 sequence at the start of the bytes, 0 when there is none
// (a stray continuation byte, an overlong form, a surrogate, a code point beyond U+10FFFF, or a
// sequence cut short).
std::size_t sequenceLength(std::string_view bytes) {
    // There is no bounds check; reasonLine calls this only on non-empty text, and at(1) is read
    // only after the size test has passed.
    const auto at = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    const unsigned char lead = at(0);
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A lead of 0xE0 needs 0xA0 or more next, which rules out overlong forms below U+0800. A
        // lead of 0xED allows at most 0x9F, which rules out the surrogates: ED A0 80 (U+D800)
        // gives 0.
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // A lead of 0xF0 needs 0x90 or more, which rules out overlong forms below U+10000. A lead
        // of 0xF4 allows at most 0x8F, so F4 90 80 80 (past U+10FFFF) gives 0.
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < secondLow || at(1) > secondHigh) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (at(index) < 0x80 || at(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void appendEscape(std::string& line, const char* format, unsigned value) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    line += escape;
}

} // namespace

std::string reasonLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequenceLength(text);
        const auto byte = static_cast<unsigned char>(text.front());
        if (length == 0) {
            // Only the bad byte is dropped, so what follows is read again as a fresh sequence. For
            // example, C3 28 becomes "\xC3(".
            appendEscape(line, "\\x%02X", byte);
            text.remove_prefix(1);
            continue;
        }
        if (length == 1) {
            switch (byte) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    appendEscape(line, "\\x%02X", byte);
                } else {
                    line += static_cast<char>(byte);
                }
            }
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F) {
            // U+0080 to U+009F, among them the one-character form of a terminal's escape sequences.
            appendEscape(line, "\\u%04X", static_cast<unsigned char>(text[1]));
        } else {
            line.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return line;
}

} // namespace quicklook
