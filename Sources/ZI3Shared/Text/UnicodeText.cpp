/*
 * Measures, cuts, trims and compares UTF-8 text in extended grapheme clusters, using utf8proc.
 * decodeAt steps one code point at a time and turns an ill-formed byte into a one-byte step with
 * value -1. isValidUTF8 walks the text with decodeAt, and most operations check it first and fall
 * back to byte-wise behaviour for ill-formed text. The cluster walkers share one loop: they keep
 * the previous code point and utf8proc's break state, and treat each break between two code points
 * as the start of a new character. Comparisons go through mapped, which runs utf8proc_map and
 * copies its output into a std::string.
 */
#include "Text/UnicodeText.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utf8proc.h>

namespace zi3::unicode {
namespace {

// One decoding step: the code point, or -1 for an ill-formed byte, and how many bytes to advance.
struct DecodedCodePoint {
    utf8proc_int32_t value;
    std::size_t length;
};

// Decodes one code point at `offset`; a negative value marks an ill-formed sequence of one byte.
DecodedCodePoint decodeAt(std::string_view text, std::size_t offset) noexcept {
    utf8proc_int32_t value = -1;
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data() + offset);
    const utf8proc_ssize_t length =
        utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(text.size() - offset), &value);
    // utf8proc_iterate returns a negative error code for an ill-formed or truncated sequence;
    // stepping a single byte lets the walk pick up again at the next byte.
    if (length <= 0) {
        return {-1, 1};
    }
    return {value, static_cast<std::size_t>(length)};
}

// Byte offset just past the first `count` grapheme clusters.
std::size_t prefixLength(std::string_view text, std::size_t count) noexcept {
    if (count == 0 || text.empty()) {
        return 0;
    }
    // Ill-formed text has no clusters, so each byte is one character, as in characterCount; for
    // example, count 3 on 2 bytes gives 2.
    if (!isValidUTF8(text)) {
        return std::min(count, text.size());
    }
    std::size_t offset = 0;
    std::size_t clusters = 0;
    utf8proc_int32_t state = 0;
    // With previous at -1 no break is tested before the first code point, which always opens the
    // first cluster.
    utf8proc_int32_t previous = -1;
    while (offset < text.size()) {
        const DecodedCodePoint current = decodeAt(text, offset);
        // A break before the current code point closes a cluster, and the offset of the break is
        // where that cluster ends. For "abc" with count 2, the break at 1 closes cluster 1 and the
        // break at 2 closes cluster 2, so 2 is returned.
        if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, current.value, &state)) {
            if (clusters + 1 == count) {
                return offset;
            }
            ++clusters;
        }
        previous = current.value;
        offset += current.length;
    }
    // Fewer than count clusters: the whole text.
    return offset;
}

// The text mapped by utf8proc with the options; unchanged when utf8proc refuses it.
std::string mapped(std::string_view text, int options) {
    utf8proc_uint8_t* result = nullptr;
    const utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                 static_cast<utf8proc_ssize_t>(text.size()), &result,
                                                 static_cast<utf8proc_option_t>(options));
    // A negative length is a utf8proc error code; the input then comes back as it was.
    if (length < 0) {
        return std::string(text);
    }
    // The buffer that utf8proc allocates is released with free once its bytes are copied, even if
    // the copy throws.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(result, &std::free);
    return std::string(reinterpret_cast<const char*>(result), static_cast<std::size_t>(length));
}

std::string decomposed(std::string_view text) {
    // Canonical decomposition only, so compatibility forms such as ligatures stay distinct from
    // their letters.
    return mapped(text, UTF8PROC_DECOMPOSE | UTF8PROC_STABLE);
}

} // namespace

bool isValidUTF8(std::string_view text) noexcept {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const DecodedCodePoint current = decodeAt(text, offset);
        if (current.value < 0) {
            return false;
        }
        offset += current.length;
    }
    return true;
}

std::size_t characterCount(std::string_view text) {
    if (!isValidUTF8(text)) {
        return text.size();
    }
    // One pass: every grapheme break between two code points starts a new character.
    std::size_t count = 0;
    std::size_t offset = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    while (offset < text.size()) {
        const DecodedCodePoint current = decodeAt(text, offset);
        // The first code point always counts. "e" followed by U+0301 has no break between them, so
        // it counts as 1.
        if (previous < 0 || utf8proc_grapheme_break_stateful(previous, current.value, &state)) {
            ++count;
        }
        previous = current.value;
        offset += current.length;
    }
    return count;
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
    return std::string(text.substr(0, prefixLength(text, count)));
}

bool canonicallyEquivalent(std::string_view left, std::string_view right) {
    // Byte-equal texts are equivalent even when ill-formed, and this is the only way ill-formed
    // text can match.
    if (left == right) {
        return true;
    }
    if (!isValidUTF8(left) || !isValidUTF8(right)) {
        return false;
    }
    return decomposed(left) == decomposed(right);
}

bool isWhitespaceOrNewline(char32_t codePoint) noexcept {
    // These controls (tab through carriage return, and next line) are in category Cc, not Z, so
    // the category test alone would miss them.
    if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x85) {
        return true;
    }
    // Values past U+10FFFF are not code points, so they are refused before the category lookup.
    if (codePoint > 0x10FFFF) {
        return false;
    }
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(codePoint));
    return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
           category == UTF8PROC_CATEGORY_ZP;
}

std::string trimmingWhitespaceAndNewlines(std::string_view text, std::u32string_view alsoTrimmed) {
    std::size_t start = 0;
    std::size_t end = 0; // one past the last character that is kept
    // seenContent tells all-blank text, which returns empty, apart from text whose first kept
    // character sits at offset 0.
    bool seenContent = false;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const DecodedCodePoint current = decodeAt(text, offset);
        const auto codePoint = static_cast<char32_t>(current.value);
        // Ill-formed bytes (value -1) are never blank, so trimming stops at them on either side.
        const bool blank = current.value >= 0 && (isWhitespaceOrNewline(codePoint) ||
                                                  alsoTrimmed.find(codePoint) != std::u32string_view::npos);
        if (!blank) {
            if (!seenContent) {
                start = offset;
                seenContent = true;
            }
            // end moves past each kept character, so any blanks after the last one fall outside
            // the substring; "  a b \n" keeps "a b".
            end = offset + current.length;
        }
        offset += current.length;
    }
    if (!seenContent) {
        return {};
    }
    return std::string(text.substr(start, end - start));
}

std::string prefixWithinBytes(std::string_view text, std::size_t maximumBytes) {
    // Text that already fits is returned whole, whether it is valid or not.
    if (text.size() <= maximumBytes) {
        return std::string(text);
    }
    if (!isValidUTF8(text)) {
        return std::string(text.substr(0, maximumBytes));
    }
    // The end of the last character that still fits: every grapheme break is a possible end.
    std::size_t fitting = 0;
    std::size_t offset = 0;
    utf8proc_int32_t state = 0;
    utf8proc_int32_t previous = -1;
    while (offset < text.size()) {
        const DecodedCodePoint current = decodeAt(text, offset);
        if (previous >= 0 && utf8proc_grapheme_break_stateful(previous, current.value, &state)) {
            // A character ends at the next break, and once a break lies past the limit no later
            // one fits. The end of the text is never tested, which is fine because the text is
            // longer than the limit. For "aé" (é as 2 bytes) with a limit of 2, the break at 1
            // fits and the end at 3 does not, so the result is "a".
            if (offset > maximumBytes) {
                break;
            }
            fitting = offset;
        }
        previous = current.value;
        offset += current.length;
    }
    return std::string(text.substr(0, fitting));
}

std::string foldedForComparison(std::string_view text) {
    if (!isValidUTF8(text)) {
        return std::string(text);
    }
    // Decompose, drop combining marks, fold case: "É" becomes "E" plus U+0301, loses the mark and
    // folds to "e".
    return mapped(text, UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK | UTF8PROC_CASEFOLD | UTF8PROC_STABLE);
}

} // namespace zi3::unicode
