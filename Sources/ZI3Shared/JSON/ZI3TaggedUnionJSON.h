#pragma once

#include "JSON/JSONWriting.h"
#include "JSON/StrictJSON.h"
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

// The one rule by which every message of the app-service link, and the connection state inside
// them, is written and read: an object with one member named after the case, holding the payload
// object with the case's values under their labels ("_0" for an unlabelled value), the empty object
// for a case without values, and no member for an absent optional. Reading counts only members whose
// names are exactly case names, requires exactly one ("Invalid number of keys found, expected one."),
// requires the payload to be an object and ignores every other member, outside and inside it.
namespace zi3::taggedunion {

inline constexpr std::string_view unlabelledKey = "_0";

// The one-member object of a case.
nlohmann::json writeCase(std::string_view caseName, nlohmann::json payload = nlohmann::json::object());

// The payload object of a case whose one value has no label.
nlohmann::json unlabelled(nlohmann::json value);

// Refuses a floating-point value that JSON cannot express before it reaches the encoder, which
// would write null in its place. Throws ZI3EncodingError naming the value.
double finite(double value, std::string_view label);

// Which case a value holds, and its payload object; `caseNames` in declaration order.
TaggedUnionCase readCase(const StrictJSONValue& value, std::string_view typeName,
                         std::span<const std::string_view> caseNames);

// One frame's payload: compact JSON text. Throws ZI3EncodingError.
std::string encode(const nlohmann::json& message);

// One frame's payload as a JSON document, nesting bounded. Throws ZI3DecodingError.
nlohmann::json parse(std::string_view text);

// Visits a case with one lambda per alternative.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
// Clang 14, which builds the fuzz targets, does not yet deduce aggregate arguments by itself.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace zi3::taggedunion
