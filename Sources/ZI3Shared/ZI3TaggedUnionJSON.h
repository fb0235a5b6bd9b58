#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// FIXME: stands in for the shared strict-JSON error until that lands on main.
class ZI3DecodingError final : public std::runtime_error {
public:
    ZI3DecodingError(std::string path, std::string description)
        : std::runtime_error(description), m_path(std::move(path)), m_description(std::move(description)) {}
    const std::string& path() const noexcept { return m_path; }
    const std::string& description() const noexcept { return m_description; }

private:
    std::string m_path;
    std::string m_description;
};

// A message of the link that cannot be written: JSON has no form for a non-finite number, and the
// standard encoder would silently write null in its place.
class ZI3EncodingError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The one rule by which every message of the app-service link, and the connection state inside them,
// is written and read: an object with one member named after the case, holding the payload object
// with the case's values under their labels ("_0" for an unlabelled value). Readers count only members
// whose names are case names, require exactly one, and ignore every other member.
namespace zi3::taggedunion {

using JSON = nlohmann::json;

inline constexpr std::string_view invalidKeyCountDescription = "Invalid number of keys found, expected one.";
inline constexpr std::string_view unlabelledKey = "_0";

// Parses one JSON document; malformed JSON (ill-formed UTF-8 included) throws ZI3DecodingError.
JSON parse(std::string_view document);

// The one-member object of a case; the payload is the empty object for a case without values.
JSON writeCase(std::string_view caseName, JSON payload = JSON::object());

// Refuses a floating-point value that JSON cannot express, before it reaches the encoder.
double finite(double value, std::string_view what);

// The member path of a value inside a document, for error texts ("response._0").
std::string childPath(std::string_view path, std::string_view key);

struct ReadCase {
    std::size_t index;   // position of the case in the names given
    const JSON& payload; // the case's payload object
    std::string path;    // path of the payload object
};

// Reads which case a value holds. `caseNames` lists the type's cases in declaration order.
// Throws ZI3DecodingError when the value is no object, when not exactly one member names a case
// (with the description above), or when that member's value is no object.
ReadCase readCase(const JSON& value, std::span<const std::string_view> caseNames, std::string_view typeName,
                  std::string_view path);

// Payload members. Each requires the key present, not null and of its JSON type, and throws
// ZI3DecodingError otherwise.
const JSON& member(const JSON& payload, std::string_view key, std::string_view path);
std::int64_t readInteger(const JSON& payload, std::string_view key, std::string_view path);
std::uint64_t readUnsignedInteger(const JSON& payload, std::string_view key, std::string_view path);
double readNumber(const JSON& payload, std::string_view key, std::string_view path);
bool readBoolean(const JSON& payload, std::string_view key, std::string_view path);
std::string readString(const JSON& payload, std::string_view key, std::string_view path);
// Missing or null reads as absent.
std::optional<std::int64_t> readOptionalInteger(const JSON& payload, std::string_view key,
                                                std::string_view path);
std::optional<double> readOptionalNumber(const JSON& payload, std::string_view key, std::string_view path);

// A JSON integer that fits the narrower unsigned type, checked before it is converted.
std::uint64_t integerInRange(const JSON& value, std::uint64_t maximum, std::string_view path);

template <typename Unsigned>
Unsigned readNarrowUnsigned(const JSON& payload, std::string_view key, std::string_view path) {
    static_assert(std::numeric_limits<Unsigned>::is_integer && !std::numeric_limits<Unsigned>::is_signed);
    return static_cast<Unsigned>(integerInRange(member(payload, key, path),
                                                std::numeric_limits<Unsigned>::max(), childPath(path, key)));
}

[[noreturn]] void fail(std::string_view path, std::string description);

// Visits a case with one lambda per alternative.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
// Clang 14, which builds the fuzz targets, does not yet deduce aggregate arguments by itself.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace zi3::taggedunion
