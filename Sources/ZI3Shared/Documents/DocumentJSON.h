#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The JSON text of document files: parsing that cannot be driven into deep recursion, the nesting
// measure of the reader, and the one serialisation that every document file gets.
namespace zi3 {

// Containers deeper than this below the top level are never parsed. The bound is far above the
// documents' own limit of 32, so every document that the limit refuses still reaches that check and
// its message; it only keeps a hostile file nested millions of levels deep from ever becoming a value
// that something could walk recursively.
inline constexpr std::size_t documentParseDepthLimit = 512;

// Parses JSON text whose top level is an object or an array. Bytes that are not such JSON text (an empty
// file or a bare value at the top level included) fail with the parser's ZI3DecodingError; text nesting
// containers more than documentParseDepthLimit levels below the top level fails with ZI3PresetError
// "Document nesting is too deep." before anything is built.
nlohmann::json parseDocumentJSON(std::string_view bytes);

// True when some value lies more than `maximumDepth` levels below `value` (whose own depth is 0).
// The walk keeps its own stack, so any depth is safe.
bool nestingExceeds(const nlohmann::json& value, std::size_t maximumDepth);

// Pretty-printed UTF-8 text with the keys of every object in ascending order and every "/" written as
// "\/", without a final line feed; the same value always gives the same bytes. Fails with
// ZI3EncodingError for a number that is not finite, and with ZI3PresetError "Document nesting is too
// deep." for a value nested beyond documentParseDepthLimit.
std::string documentJSONText(const nlohmann::json& value);

} // namespace zi3
