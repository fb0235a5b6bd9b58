/*
 * Parses and strictly reads JSON. parseJSON checks the raw text for nesting depth and NUL bytes
 * before nlohmann builds a tree. StrictJSONValue, StrictJSONObject and StrictJSONArray hold
 * pointers into that tree, each with the CodingPath that leads to it. Every typed getter checks
 * the JSON type before converting, and it throws through throwWrongType or throwDoesNotFit: null
 * becomes valueNotFound, another type becomes typeMismatch, and a number that is fractional or out
 * of range becomes dataCorrupted. Each child gets its parent's path with one key or index added,
 * and error texts report that path.
 */
#include "JSON/StrictJSON.h"

#include <algorithm>
#include <cmath>

namespace zi3 {
namespace {

// The name of a JSON type as the debug descriptions use it.
std::string_view describedType(const nlohmann::json& value) noexcept {
    // Binary and discarded values break out of the switch and share the fallback text below.
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::object:
        return "an object";
    case nlohmann::json::value_t::array:
        return "an array";
    case nlohmann::json::value_t::string:
        return "a string";
    case nlohmann::json::value_t::boolean:
        return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return "a number";
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    return "an unsupported value";
}

// Null is a missing value; anything else of the wrong type is a mismatch.
[[noreturn]] void throwWrongType(const nlohmann::json& value, const CodingPath& path,
                                 std::string_view expected) {
    if (value.is_null()) {
        throw ZI3DecodingError(ZI3DecodingErrorKind::valueNotFound, path,
                               "Expected " + std::string(expected) + " value but found null instead.");
    }
    // Reading Bool from 3 gives "Expected to decode Bool but found a number instead."
    throw ZI3DecodingError(ZI3DecodingErrorKind::typeMismatch, path,
                           "Expected to decode " + std::string(expected) + " but found " +
                               std::string(describedType(value)) + " instead.");
}

// dump() shows the number as nlohmann writes it; reading 300 as UInt8 gives "Parsed JSON number
// <300> does not fit in UInt8."
[[noreturn]] void throwDoesNotFit(const nlohmann::json& value, const CodingPath& path,
                                  std::string_view typeName) {
    throw ZI3DecodingError(ZI3DecodingErrorKind::dataCorrupted, path,
                           "Parsed JSON number <" + value.dump() + "> does not fit in " +
                               std::string(typeName) + ".");
}

// Non-finite values are excluded before trunc: 2.0 is whole, 2.5 is not because trunc gives 2.
bool isWhole(double number) noexcept {
    return std::isfinite(number) && std::trunc(number) == number;
}

// 2^63 and 2^64 are exact doubles; every whole double below them converts without overflow.
constexpr double twoToThe63 = 9223372036854775808.0;
// Both constants are exclusive upper bounds, because the largest int64 is 2^63-1 and the largest
// uint64 is 2^64-1.
constexpr double twoToThe64 = 18446744073709551616.0;

} // namespace

CodingPath CodingPath::appending(std::string_view key) const {
    // The receiver is copied and left unchanged, so sibling paths can be built from one parent.
    CodingPath path = *this;
    path.m_components.emplace_back(std::string(key));
    return path;
}

CodingPath CodingPath::appending(std::size_t index) const {
    CodingPath path = *this;
    path.m_components.emplace_back(index);
    return path;
}

// Keys are joined with dots and indexes go in brackets with no dot, so ["switches", 0, "name"]
// gives "switches[0].name". No dot goes before the first key because the text is still empty then,
// and a leading index gives "[0]".
std::string CodingPath::string() const {
    std::string text;
    for (const Component& component : m_components) {
        if (const auto* key = std::get_if<std::string>(&component)) {
            if (!text.empty()) {
                text.push_back('.');
            }
            text += *key;
        } else {
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "[" + std::string.
            text.push_back('[');
            text += std::to_string(std::get<std::size_t>(component));
            text.push_back(']');
        }
    }
    return text;
}

std::string_view kindName(ZI3DecodingErrorKind kind) noexcept {
    switch (kind) {
    case ZI3DecodingErrorKind::typeMismatch:
        return "typeMismatch";
    case ZI3DecodingErrorKind::keyNotFound:
        return "keyNotFound";
    case ZI3DecodingErrorKind::valueNotFound:
        return "valueNotFound";
    case ZI3DecodingErrorKind::dataCorrupted:
        return "dataCorrupted";
    }
    // An enum class can hold values outside its enumerators, so the switch can fall through and
    // land here.
    return "dataCorrupted";
}

} // namespace zi3

namespace {

// Builds what(): for example, keyNotFound with an empty path gives "keyNotFound at top level: …".
std::string decodingErrorText(ZI3DecodingErrorKind kind, const zi3::CodingPath& path,
                              const std::string& debugDescription) {
    const std::string place = path.empty() ? std::string("top level") : path.string();
    return std::string(zi3::kindName(kind)) + " at " + place + ": " + debugDescription;
}

} // namespace

// The base class is built first, so decodingErrorText reads codingPath and debugDescription before
// the member initializers move them away.
ZI3DecodingError::ZI3DecodingError(ZI3DecodingErrorKind kind, zi3::CodingPath codingPath,
                                   std::string debugDescription, std::string typeName)
    : std::runtime_error(decodingErrorText(kind, codingPath, debugDescription)), m_kind(kind),
      m_codingPath(std::move(codingPath)), m_debugDescription(std::move(debugDescription)),
      m_typeName(std::move(typeName)) {}

namespace zi3 {

// Tracks whether it is inside a string so that brackets there do not count. A backslash skips the
// next character, so \" does not end the string. For [{"a":"]["}] the result is 2.
std::size_t nestingDepth(std::string_view text) noexcept {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char character : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (character == '\\') {
                escaped = true;
            } else if (character == '"') {
                inString = false;
            }
            continue;
        }
        switch (character) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            deepest = std::max(deepest, ++depth);
            break;
        case ']':
        case '}':
            // Stray closers stop at zero, so "]][" gives 1 rather than going negative.
            if (depth > 0) {
                --depth;
            }
            break;
        default:
            break;
        }
    }
    return deepest;
}

nlohmann::json parseJSON(std::string_view text, std::size_t maximumDepth) {
    static constexpr std::string_view notJSON = "The given data was not valid JSON.";
    // The depth is checked on the raw text so that no deep value tree is ever built.
    if (nestingDepth(text) > maximumDepth) {
        throw ZI3DecodingError(ZI3DecodingErrorKind::dataCorrupted, {},
                               std::string(notJSON) + " Arrays and objects are nested more than " +
                                   std::to_string(maximumDepth) + " levels deep.");
    }
    // nlohmann stops at a NUL byte as if the text ended there, so "{}\0anything" would pass. JSON
    // text never holds a raw NUL, not even inside a string.
    if (text.find('\0') != std::string_view::npos) {
        throw ZI3DecodingError(ZI3DecodingErrorKind::dataCorrupted, {},
                               std::string(notJSON) + " The text contains a NUL byte.");
    }
    try {
        // No callback, exceptions on and comments refused. Every nlohmann failure derives from
        // json::exception, so the catch below turns any of them into dataCorrupted.
        return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                                     /*ignore_comments=*/false);
    } catch (const nlohmann::json::exception& error) {
        // The library's own message follows the fixed prefix, so callers can match on the prefix
        // alone.
        throw ZI3DecodingError(ZI3DecodingErrorKind::dataCorrupted, {},
                               std::string(notJSON) + " " + error.what());
    }
}

namespace detail {

// Brings nlohmann's three number representations to one int64, then checks it against [minimum,
// maximum]. Reading 200 as Int8 fails at the final range check, 3.0 gives 3, and 3.5 fails as not
// whole.
std::int64_t signedInteger(const nlohmann::json& value, const CodingPath& path, std::string_view typeName,
                           std::int64_t minimum, std::int64_t maximum) {
    std::int64_t result = 0;
    // is_number_integer is also true for unsigned values, so unsigned values must be excluded here
    // and handled in the next branch.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        result = value.get<std::int64_t>();
    } else if (value.is_number_unsigned()) {
        const auto magnitude = value.get<std::uint64_t>();
        if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throwDoesNotFit(value, path, typeName);
        }
        result = static_cast<std::int64_t>(magnitude);
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        // -2^63 is exactly INT64_MIN and is allowed. 2^63 is refused because the cast would go out
        // of range.
        if (!isWhole(number) || number < -twoToThe63 || number >= twoToThe63) {
            throwDoesNotFit(value, path, typeName);
        }
        result = static_cast<std::int64_t>(number);
    } else {
        // throwWrongType never returns, so result is never used unset.
        throwWrongType(value, path, typeName);
    }
    if (result < minimum || result > maximum) {
        throwDoesNotFit(value, path, typeName);
    }
    return result;
}

// Unsigned values are tested first, so the second branch sees only signed integers. Reading -1 as
// UInt16 fails at the sign check, and 65536 fails at the maximum check.
std::uint64_t unsignedInteger(const nlohmann::json& value, const CodingPath& path, std::string_view typeName,
                              std::uint64_t maximum) {
    std::uint64_t result = 0;
    if (value.is_number_unsigned()) {
        result = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < 0) {
            throwDoesNotFit(value, path, typeName);
        }
        result = static_cast<std::uint64_t>(number);
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!isWhole(number) || number < 0.0 || number >= twoToThe64) {
            throwDoesNotFit(value, path, typeName);
        }
        result = static_cast<std::uint64_t>(number);
    } else {
        throwWrongType(value, path, typeName);
    }
    if (result > maximum) {
        throwDoesNotFit(value, path, typeName);
    }
    return result;
}

void throwUnknownEnumerationText(const nlohmann::json& value, const CodingPath& path,
                                 std::string_view typeName) {
    // get_ref requires a string; callers reach this only after expectString has accepted the
    // value. The type name is also stored in the error's typeName.
    throw ZI3DecodingError(ZI3DecodingErrorKind::dataCorrupted, path,
                           "Cannot initialize " + std::string(typeName) + " from invalid String value " +
                               value.get_ref<const std::string&>(),
                           std::string(typeName));
}

std::string expectString(const nlohmann::json& value, const CodingPath& path) {
    if (!value.is_string()) {
        throwWrongType(value, path, "String");
    }
    // Returns a copy, so the result does not depend on the document's lifetime.
    return value.get<std::string>();
}

} // namespace detail

bool StrictJSONValue::boolean() const {
    // Checked first so that 0 and 1 are not taken as booleans.
    if (!m_value->is_boolean()) {
        throwWrongType(*m_value, m_path, "Bool");
    }
    return m_value->get<bool>();
}

double StrictJSONValue::number() const {
    if (!m_value->is_number()) {
        throwWrongType(*m_value, m_path, "Double");
    }
    return m_value->get<double>();
}

std::string StrictJSONValue::string() const {
    return detail::expectString(*m_value, m_path);
}

ZI3UUID StrictJSONValue::uuid() const {
    const std::string text = detail::expectString(*m_value, m_path);
    // The type check in expectString runs first, so a non-string reports a type error, while a
    // malformed string reports dataCorrupted at this value's path.
    if (const auto identifier = ZI3UUID::fromString(text)) {
        return *identifier;
    }
    fail(ZI3DecodingErrorKind::dataCorrupted, "Attempted to decode UUID from invalid UUID string.");
}

StrictJSONObject StrictJSONValue::object() const {
    if (!m_value->is_object()) {
        throwWrongType(*m_value, m_path, "Dictionary");
    }
    // The wrapper points into the same tree and keeps this value's path unchanged.
    return StrictJSONObject(*m_value, m_path);
}

StrictJSONArray StrictJSONValue::array() const {
    if (!m_value->is_array()) {
        throwWrongType(*m_value, m_path, "Array");
    }
    return StrictJSONArray(*m_value, m_path);
}

void StrictJSONValue::fail(ZI3DecodingErrorKind kind, std::string debugDescription) const {
    throw ZI3DecodingError(kind, m_path, std::move(debugDescription));
}

StrictJSONObject::StrictJSONObject(const nlohmann::json& object, CodingPath path) noexcept
    : m_object(&object), m_path(std::move(path)) {}

std::vector<std::string> StrictJSONObject::keys() const {
    std::vector<std::string> result;
    result.reserve(m_object->size());
    for (const auto& item : m_object->items()) {
        result.push_back(item.key());
    }
    return result; // the object's map already keeps its keys in byte order
}

// True also for a null-valued key. readTaggedUnion relies on this: a null case member counts as a
// match and then fails with valueNotFound when read as an object.
bool StrictJSONObject::contains(std::string_view key) const {
    return m_object->find(std::string(key)) != m_object->end();
}

// Each key is searched linearly in `declared`. The sort keeps the promised byte order regardless
// of iteration order.
std::vector<std::string> StrictJSONObject::keysOutside(std::span<const std::string_view> declared) const {
    std::vector<std::string> unknown;
    for (const auto& item : m_object->items()) {
        if (std::find(declared.begin(), declared.end(), std::string_view(item.key())) == declared.end()) {
            unknown.push_back(item.key());
        }
    }
    std::sort(unknown.begin(), unknown.end());
    return unknown;
}

StrictJSONValue StrictJSONObject::value(std::string_view key) const {
    const auto found = m_object->find(std::string(key));
    if (found == m_object->end()) {
        // A missing key reports the object's path, since there is no value to extend the path to;
        // a found value gets the key appended.
        throw ZI3DecodingError(ZI3DecodingErrorKind::keyNotFound, m_path,
                               "No value associated with key \"" + std::string(key) + "\".");
    }
    return StrictJSONValue(*found, m_path.appending(key));
}

std::optional<StrictJSONValue> StrictJSONObject::optionalValue(std::string_view key) const {
    const auto found = m_object->find(std::string(key));
    // Null is treated like absence, so optional getters give nullopt. A present value of the wrong
    // type still throws in the typed getter.
    if (found == m_object->end() || found->is_null()) {
        return std::nullopt;
    }
    return StrictJSONValue(*found, m_path.appending(key));
}

std::optional<bool> StrictJSONObject::optionalBoolean(std::string_view key) const {
    if (const auto found = optionalValue(key)) {
        return found->boolean();
    }
    return std::nullopt;
}

std::optional<double> StrictJSONObject::optionalNumber(std::string_view key) const {
    if (const auto found = optionalValue(key)) {
        return found->number();
    }
    return std::nullopt;
}

std::optional<std::string> StrictJSONObject::optionalString(std::string_view key) const {
    if (const auto found = optionalValue(key)) {
        return found->string();
    }
    return std::nullopt;
}

std::optional<ZI3UUID> StrictJSONObject::optionalUUID(std::string_view key) const {
    if (const auto found = optionalValue(key)) {
        return found->uuid();
    }
    return std::nullopt;
}

StrictJSONObject StrictJSONObject::object(std::string_view key) const {
    // A missing key fails with keyNotFound at the object's path; a null value fails with
    // valueNotFound at the key's path.
    return value(key).object();
}

std::optional<StrictJSONObject> StrictJSONObject::optionalObject(std::string_view key) const {
    if (const auto found = optionalValue(key)) {
        return found->object();
    }
    return std::nullopt;
}

StrictJSONArray StrictJSONObject::array(std::string_view key) const {
    return value(key).array();
}

std::optional<StrictJSONArray> StrictJSONObject::optionalArray(std::string_view key) const {
    if (const auto found = optionalValue(key)) {
        return found->array();
    }
    return std::nullopt;
}

void StrictJSONObject::fail(ZI3DecodingErrorKind kind, std::string debugDescription) const {
    throw ZI3DecodingError(kind, m_path, std::move(debugDescription));
}

StrictJSONArray::StrictJSONArray(const nlohmann::json& array, CodingPath path) noexcept
    : m_array(&array), m_path(std::move(path)) {}

StrictJSONValue StrictJSONArray::operator[](std::size_t index) const {
    // at() checks the bounds, and a bad index throws nlohmann's out_of_range exception, not a
    // ZI3DecodingError.
    return StrictJSONValue(m_array->at(index), m_path.appending(index));
}

TaggedUnionCase readTaggedUnion(const StrictJSONValue& value, std::string_view typeName,
                                std::span<const std::string_view> caseNames) {
    const StrictJSONObject outer = value.object();
    std::optional<std::size_t> matched;
    std::size_t matchCount = 0;
    // Every case name is tested, not just up to the first hit, so two present case members are
    // caught. With cases {"on","off"}, {"on":{},"x":1} matches index 0, while {"on":{},"off":{}}
    // counts 2 and fails.
    for (std::size_t index = 0; index < caseNames.size(); ++index) {
        if (outer.contains(caseNames[index])) {
            matched = index;
            ++matchCount;
        }
    }
    if (matchCount != 1) {
        throw ZI3DecodingError(ZI3DecodingErrorKind::typeMismatch, value.codingPath(),
                               "Invalid number of keys found, expected one.", std::string(typeName));
    }
    // matchCount is 1 here, so matched is set. object() also rejects a payload that is not an
    // object.
    return TaggedUnionCase{*matched, outer.object(caseNames[*matched])};
}

} // namespace zi3
