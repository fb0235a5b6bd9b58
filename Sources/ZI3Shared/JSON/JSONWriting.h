#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

// Writing JSON text. Object keys always come out in ascending byte order (nlohmann keeps objects
// in a sorted map), so a writer that must sort gets it for free and one that need not sort
// loses nothing.

// A value that JSON cannot carry: a number that is not finite.
class ZI3EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace zi3 {

enum class JSONLayout {
    compact,       // no spaces, no line breaks
    prettyPrinted, // two-space indent, "key" : value, one member or element per line
};

enum class SlashEscaping {
    escaped,   // "/" is written "\/", as the platform's standard encoder does
    unescaped, // "/" is written as it is
};

struct JSONWritingOptions {
    JSONLayout layout = JSONLayout::compact;
    SlashEscaping slashes = SlashEscaping::escaped;
};

// The JSON text of `value`, UTF-8, with no line feed after it. Integers are written without a
// fraction and other numbers in their shortest form that reads back the same. Text that is not
// valid UTF-8 is written with U+FFFD in place of each ill-formed byte so that the output is always
// valid JSON. Throws ZI3EncodingError for a number that is not finite; nothing is written then.
std::string writeJSON(const nlohmann::json& value, JSONWritingOptions options = {});

} // namespace zi3
