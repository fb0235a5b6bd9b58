/*
 * Checks reasonLine against a table of rows, each pairing raw bytes with the exact single line
 * expected back: text kept as it is, control bytes, ill-formed UTF-8 and backslashes.
 */
#include "ReasonLine.h"

#include <gtest/gtest.h>
#include <string>

using namespace std::string_literals;

TEST(ReasonLine, EscapesControlCharactersIllFormedUTF8AndBackslashesOnly) {
    const struct {
        const char* shows;
        // A std::string, so rows written with the s suffix keep their embedded zero byte; a plain
        // literal would stop at it.
        std::string text;
        std::string line;
    } cases[] = {
        {"plain text, accents and symbols", "Verse – é ✓ \xF0\x9F\x8E\xB8", "Verse – é ✓ \xF0\x9F\x8E\xB8"},
        {"a line break", "/tmp/a\nb.ostllib: No such file", "/tmp/a\\nb.ostllib: No such file"},
        {"tab and carriage return", "a\tb\rc", "a\\tb\\rc"},
        {"a terminal escape sequence", "\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"a zero byte and DEL", "a\0b\x7F"s, "a\\x00b\\x7F"},
        {"the C1 controls, CSI and NEL among them",
         "\xC2\x9B"
         "31m\xC2\x85",
         "\\u009B31m\\u0085"},
        {"a no-break space, not a control",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b"},
        {"a byte that starts nothing", "\xFF\xFE", "\\xFF\\xFE"},
        {"a sequence cut short", "name\xC3", "name\\xC3"},
        {"a stray continuation byte", "\x80x", "\\x80x"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"a backslash, so that escapes read back", "C:\\x41", "C:\\\\x41"},
    };
    for (const auto& row : cases) {
        // The row's label goes into the failure message, so a mismatch names its case, and the
        // other rows still run.
        EXPECT_EQ(quicklook::reasonLine(row.text), row.line) << row.shows;
    }
}
