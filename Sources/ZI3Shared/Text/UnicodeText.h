#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode operations on UTF-8 text, in user-perceived characters (extended grapheme clusters).
namespace zi3::unicode {

// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view text) noexcept;

// The number of user-perceived characters. Ill-formed UTF-8 counts one character per byte.
std::size_t characterCount(std::string_view text);

// The first `count` user-perceived characters of the text, whole; ill-formed UTF-8 is cut by bytes.
std::string prefixCharacters(std::string_view text, std::size_t count);

// True when the two texts are canonically equivalent (equal after canonical decomposition).
// Ill-formed UTF-8 is compared byte for byte.
bool canonicallyEquivalent(std::string_view left, std::string_view right);

// True for the white space and line break characters: the Unicode space, line and paragraph
// separators (categories Zs, Zl, Zp), U+0009 to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t codePoint) noexcept;

// The text without leading and trailing white space and line breaks, and without the code points of
// `alsoTrimmed` at either end.
std::string trimmingWhitespaceAndNewlines(std::string_view text, std::u32string_view alsoTrimmed = {});

// The longest prefix of whole user-perceived characters that takes at most `maximumBytes` bytes; it
// may be shorter than that. Ill-formed UTF-8 is cut by bytes.
std::string prefixWithinBytes(std::string_view text, std::size_t maximumBytes);

// The text as names are compared when letter case and diacritics do not count: decomposed, without
// combining marks, case-folded ("Été" and "ete" give the same). Ill-formed UTF-8 is returned
// unchanged, so it equals only itself.
std::string foldedForComparison(std::string_view text);

} // namespace zi3::unicode
