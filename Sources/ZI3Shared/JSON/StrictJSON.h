#pragma once

#include "Text/ZI3UUID.h"

#include "JSON/JSONEnumeration.h"
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Strict reading of JSON. nlohmann-json converts silently (true to 1, 20.5 to 20), so every value
// read through these helpers has its JSON type checked here first, and every failure is a
// ZI3DecodingError that says what went wrong and where in the document.

enum class ZI3DecodingErrorKind {
    typeMismatch,  // a value of the wrong JSON type
    keyNotFound,   // a required key is missing
    valueNotFound, // a required value is null
    dataCorrupted, // malformed JSON, a number that does not fit, an unknown text, unknown keys
};

namespace zi3 {

// The place of a value inside a JSON document: object keys and array positions from the top level
// down. Its text joins them as "switches[0].name"; the top level is the empty text.
class CodingPath {
public:
    using Component = std::variant<std::string, std::size_t>;

    CodingPath() = default;

    CodingPath appending(std::string_view key) const;
    CodingPath appending(std::size_t index) const;

    const std::vector<Component>& components() const noexcept { return m_components; }
    bool empty() const noexcept { return m_components.empty(); }
    std::string string() const;

    friend bool operator==(const CodingPath&, const CodingPath&) = default;

private:
    std::vector<Component> m_components;
};

// "typeMismatch", "keyNotFound", "valueNotFound" or "dataCorrupted".
std::string_view kindName(ZI3DecodingErrorKind kind) noexcept;

} // namespace zi3

// A failure to read JSON: its kind, where it happened and what was found there. `what()` is
// "<kind> at <path>: <debug description>", with "top level" for the empty path, for example
// "dataCorrupted at switches[0]: Unknown preset field(s): Index, colour".
class ZI3DecodingError : public std::runtime_error {
public:
    ZI3DecodingError(ZI3DecodingErrorKind kind, zi3::CodingPath codingPath, std::string debugDescription,
                     std::string typeName = {});

    ZI3DecodingErrorKind kind() const noexcept { return m_kind; }
    const zi3::CodingPath& codingPath() const noexcept { return m_codingPath; }
    const std::string& debugDescription() const noexcept { return m_debugDescription; }
    // The type that was being read where the reader knows it (the tagged union of a key-count
    // failure); may be empty.
    const std::string& typeName() const noexcept { return m_typeName; }

private:
    ZI3DecodingErrorKind m_kind;
    zi3::CodingPath m_codingPath;
    std::string m_debugDescription;
    std::string m_typeName;
};

namespace zi3 {

// Arrays and objects nested deeper than this are refused before nlohmann builds anything: its
// value tree is destroyed, copied, compared and written recursively, so depth must stay bounded.
inline constexpr std::size_t defaultMaximumJSONDepth = 128;

// Parses one JSON text (UTF-8, no comments, nothing after the value). Malformed or truncated text,
// invalid UTF-8, numbers beyond the double range and arrays or objects nested more than
// `maximumDepth` levels (the top-level container is level 1) fail with dataCorrupted at the top
// level, whose debug description begins "The given data was not valid JSON.".
nlohmann::json parseJSON(std::string_view text, std::size_t maximumDepth = defaultMaximumJSONDepth);

// The deepest nesting of arrays and objects in the text, counted without building anything;
// brackets inside strings do not count. Malformed text gives a count all the same.
std::size_t nestingDepth(std::string_view text) noexcept;

class StrictJSONObject;
class StrictJSONArray;

template <typename T>
concept JSONInteger = std::integral<T> && !std::same_as<T, bool>;

namespace detail {
std::int64_t signedInteger(const nlohmann::json& value, const CodingPath& path, std::string_view typeName,
                           std::int64_t minimum, std::int64_t maximum);
std::uint64_t unsignedInteger(const nlohmann::json& value, const CodingPath& path, std::string_view typeName,
                              std::uint64_t maximum);
[[noreturn]] void throwUnknownEnumerationText(const nlohmann::json& value, const CodingPath& path,
                                              std::string_view typeName);
std::string expectString(const nlohmann::json& value, const CodingPath& path);

template <JSONInteger T>
constexpr std::string_view integerTypeName() noexcept {
    constexpr bool isSigned = std::numeric_limits<T>::is_signed;
    switch (sizeof(T)) {
    case 1:
        return isSigned ? "Int8" : "UInt8";
    case 2:
        return isSigned ? "Int16" : "UInt16";
    case 4:
        return isSigned ? "Int32" : "UInt32";
    default:
        return isSigned ? "Int64" : "UInt64";
    }
}
} // namespace detail

// One value of a parsed document together with its coding path. It refers to the document, which
// must outlive it. Each typed getter fails with valueNotFound on null and typeMismatch on another
// JSON type.
class StrictJSONValue {
public:
    explicit StrictJSONValue(const nlohmann::json& value, CodingPath path = {}) noexcept
        : m_value(&value), m_path(std::move(path)) {}

    const nlohmann::json& json() const noexcept { return *m_value; }
    const CodingPath& codingPath() const noexcept { return m_path; }
    bool isNull() const noexcept { return m_value->is_null(); }

    // Only true and false; never a number.
    bool boolean() const;

    // A JSON integer, or a number whose value is exactly whole, inside the range of T. A number
    // outside that range or with a fraction fails with dataCorrupted.
    template <JSONInteger T = std::int64_t>
    T integer() const {
        constexpr std::string_view typeName = detail::integerTypeName<T>();
        if constexpr (std::numeric_limits<T>::is_signed) {
            return static_cast<T>(detail::signedInteger(
                *m_value, m_path, typeName, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        } else {
            return static_cast<T>(
                detail::unsignedInteger(*m_value, m_path, typeName, std::numeric_limits<T>::max()));
        }
    }

    // Any JSON number, integers included.
    double number() const;

    std::string string() const;

    // A string that is exactly the JSON text of one case (case included); any other string fails
    // with dataCorrupted.
    template <typename Enumeration>
    Enumeration enumeration() const {
        const std::string text = detail::expectString(*m_value, m_path);
        if (const auto value = fromJSONText<Enumeration>(text)) {
            return *value;
        }
        detail::throwUnknownEnumerationText(*m_value, m_path, JSONEnumeration<Enumeration>::typeName);
    }

    // A string of exactly 36 characters with hyphens at 8, 13, 18 and 23 and hexadecimal digits
    // of either case elsewhere; another string fails with dataCorrupted.
    ZI3UUID uuid() const;

    StrictJSONObject object() const;
    StrictJSONArray array() const;

    // Throws a decoding error of the given kind at this value's path.
    [[noreturn]] void fail(ZI3DecodingErrorKind kind, std::string debugDescription) const;

private:
    const nlohmann::json* m_value;
    CodingPath m_path;
};

// A JSON object being read. `value(key)` fails with keyNotFound when the key is missing; the
// optional getters give no value both when the key is missing and when it holds null.
class StrictJSONObject {
public:
    // `object` must be a JSON object.
    StrictJSONObject(const nlohmann::json& object, CodingPath path) noexcept;

    const nlohmann::json& json() const noexcept { return *m_object; }
    const CodingPath& codingPath() const noexcept { return m_path; }

    // Every key, null-valued ones included, in ascending byte order.
    std::vector<std::string> keys() const;
    // The key is present, whatever its value (null included).
    bool contains(std::string_view key) const;
    // The keys that are not among `declared`, in ascending byte order; matching is exact.
    std::vector<std::string> keysOutside(std::span<const std::string_view> declared) const;

    StrictJSONValue value(std::string_view key) const;
    std::optional<StrictJSONValue> optionalValue(std::string_view key) const;

    bool boolean(std::string_view key) const { return value(key).boolean(); }
    std::optional<bool> optionalBoolean(std::string_view key) const;

    template <JSONInteger T = std::int64_t>
    T integer(std::string_view key) const {
        return value(key).template integer<T>();
    }
    template <JSONInteger T = std::int64_t>
    std::optional<T> optionalInteger(std::string_view key) const {
        if (const auto found = optionalValue(key)) {
            return found->template integer<T>();
        }
        return std::nullopt;
    }

    double number(std::string_view key) const { return value(key).number(); }
    std::optional<double> optionalNumber(std::string_view key) const;

    std::string string(std::string_view key) const { return value(key).string(); }
    std::optional<std::string> optionalString(std::string_view key) const;

    template <typename Enumeration>
    Enumeration enumeration(std::string_view key) const {
        return value(key).template enumeration<Enumeration>();
    }
    template <typename Enumeration>
    std::optional<Enumeration> optionalEnumeration(std::string_view key) const {
        if (const auto found = optionalValue(key)) {
            return found->template enumeration<Enumeration>();
        }
        return std::nullopt;
    }

    ZI3UUID uuid(std::string_view key) const { return value(key).uuid(); }
    std::optional<ZI3UUID> optionalUUID(std::string_view key) const;

    StrictJSONObject object(std::string_view key) const;
    std::optional<StrictJSONObject> optionalObject(std::string_view key) const;

    StrictJSONArray array(std::string_view key) const;
    std::optional<StrictJSONArray> optionalArray(std::string_view key) const;

    // Throws a decoding error of the given kind at this object's path.
    [[noreturn]] void fail(ZI3DecodingErrorKind kind, std::string debugDescription) const;

private:
    const nlohmann::json* m_object;
    CodingPath m_path;
};

// A JSON array being read; element i has the path "<array path>[i]".
class StrictJSONArray {
public:
    // `array` must be a JSON array.
    StrictJSONArray(const nlohmann::json& array, CodingPath path) noexcept;

    const nlohmann::json& json() const noexcept { return *m_array; }
    const CodingPath& codingPath() const noexcept { return m_path; }
    std::size_t size() const noexcept { return m_array->size(); }
    bool empty() const noexcept { return m_array->empty(); }
    StrictJSONValue operator[](std::size_t index) const;

private:
    const nlohmann::json* m_array;
    CodingPath m_path;
};

// The case of a tagged union written as {"<case name>": {<payload>}}.
struct TaggedUnionCase {
    std::size_t caseIndex; // position of the case in `caseNames`
    StrictJSONObject payload;
};

// Reads the outer object of a tagged union: members whose names match none of `caseNames`
// exactly are ignored; exactly one must match, else typeMismatch at the object's path with
// "Invalid number of keys found, expected one." (and `typeName`). The matched member must hold an
// object, also for a case without values.
TaggedUnionCase readTaggedUnion(const StrictJSONValue& value, std::string_view typeName,
                                std::span<const std::string_view> caseNames);

} // namespace zi3
