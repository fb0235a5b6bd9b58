/*
 * Implements the shared helpers for tagged-union messages: parse turns text into JSON, writeCase
 * builds a one-member case object, readCase finds which case a decoded object holds, and the read
 * functions take typed members out of its payload. Every decoding failure goes through fail, which
 * throws ZI3DecodingError carrying a dotted member path built by childPath, so an error text
 * points at the value that broke the rule. The only encoding failure is a non-finite double, which
 * finite refuses with ZI3EncodingError.
 */
#include "ZI3TaggedUnionJSON.h"

#include <cmath>

namespace zi3::taggedunion {

// fail never returns, so the catch block needs no return statement of its own.
JSON parse(std::string_view document) {
    try {
        return JSON::parse(document);
    } catch (const JSON::exception& error) {
        // Not only syntax errors: a number beyond the double range (1e400) is an out_of_range error.
        fail("", std::string("The given data was not valid JSON. ") + error.what());
    }
}

// The payload is taken by value and moved in, so a caller passing a temporary does not copy it.
JSON writeCase(std::string_view caseName, JSON payload) {
    JSON value = JSON::object();
    value[std::string(caseName)] = std::move(payload);
    return value;
}

double finite(double value, std::string_view what) {
    if (!std::isfinite(value)) {
        throw ZI3EncodingError("Cannot encode the non-finite number of " + std::string(what) + ".");
    }
    return value;
}

// Builds dotted paths: ("", "state") gives "state", and ("state", "_0") gives "state._0"; array
// positions are appended the same way, as "bytes.2".
std::string childPath(std::string_view path, std::string_view key) {
    if (path.empty()) {
        return std::string(key);
    }
    std::string result(path);
    result += '.';
    result += key;
    return result;
}

void fail(std::string_view path, std::string description) {
    throw ZI3DecodingError(std::string(path), std::move(description));
}

// Looks up each case name instead of walking the object's members, so members with other names
// never count. With {"pong":{}, "extra":1} one name matches and the case is pong; with {"pong":{},
// "error":{}} two match and decoding fails.
ReadCase readCase(const JSON& value, std::span<const std::string_view> caseNames, std::string_view typeName,
                  std::string_view path) {
    if (!value.is_object()) {
        fail(path, "Expected to decode " + std::string(typeName) + " from an object.");
    }
    std::optional<std::size_t> found;
    const JSON* payload = nullptr;
    std::size_t matches = 0;
    // Only members named exactly after a case count; any other member is ignored, so that a newer
    // peer may add members that this version does not know.
    for (std::size_t index = 0; index < caseNames.size(); ++index) {
        const auto member = value.find(std::string(caseNames[index]));
        if (member != value.end()) {
            ++matches;
            found = index;
            payload = &*member;
        }
    }
    // Also catches zero matches, which keeps *found and payload below from being read while empty.
    if (matches != 1) {
        fail(path, std::string(invalidKeyCountDescription));
    }
    std::string payloadPath = childPath(path, caseNames[*found]);
    // A case without values still needs an object payload, so {"pong":null} and {"pong":1} both
    // fail here.
    if (!payload->is_object()) {
        fail(payloadPath, "Expected to decode the payload of " + std::string(typeName) + "." +
                              std::string(caseNames[*found]) + " from an object.");
    }
    return ReadCase{*found, *payload, std::move(payloadPath)};
}

// A missing key is reported at the parent's path, while a null value is reported at the key's own
// path, since there the member exists.
const JSON& member(const JSON& payload, std::string_view key, std::string_view path) {
    const auto found = payload.find(std::string(key));
    if (found == payload.end()) {
        fail(path, "No value associated with key \"" + std::string(key) + "\".");
    }
    if (found->is_null()) {
        fail(childPath(path, key), "Expected a value but found null instead.");
    }
    return *found;
}

// nlohmann stores a non-negative literal as unsigned, so a value like 5 takes the second branch;
// an unsigned value above the int64 maximum, such as 9223372036854775808, fails instead of
// wrapping to a negative number.
std::int64_t readInteger(const JSON& payload, std::string_view key, std::string_view path) {
    const JSON& value = member(payload, key, path);
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    fail(childPath(path, key), "Expected a 64-bit integer.");
}

// Accepts either integer representation when the value lies in 0 to maximum; floating-point values
// such as 3.0 and negative numbers fail. With maximum 255, 255 passes and 256 fails.
std::uint64_t integerInRange(const JSON& value, std::uint64_t maximum, std::string_view path) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() <= maximum) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 0 &&
        static_cast<std::uint64_t>(value.get<std::int64_t>()) <= maximum) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    fail(path, "Expected an integer from 0 to " + std::to_string(maximum) + ".");
}

std::uint64_t readUnsignedInteger(const JSON& payload, std::string_view key, std::string_view path) {
    return integerInRange(member(payload, key, path), std::numeric_limits<std::uint64_t>::max(),
                          childPath(path, key));
}

double readNumber(const JSON& payload, std::string_view key, std::string_view path) {
    const JSON& value = member(payload, key, path);
    // A literal beyond the double range (1e400) parses as infinity; it fits no 64-bit number.
    if (!value.is_number() || !std::isfinite(value.get<double>())) {
        fail(childPath(path, key), "Expected a finite number.");
    }
    return value.get<double>();
}

bool readBoolean(const JSON& payload, std::string_view key, std::string_view path) {
    const JSON& value = member(payload, key, path);
    if (!value.is_boolean()) {
        fail(childPath(path, key), "Expected true or false.");
    }
    return value.get<bool>();
}

std::string readString(const JSON& payload, std::string_view key, std::string_view path) {
    const JSON& value = member(payload, key, path);
    if (!value.is_string()) {
        fail(childPath(path, key), "Expected a string.");
    }
    return value.get<std::string>();
}

// A value that is present and not null still goes through readInteger, so a wrong type fails
// instead of reading as absent.
std::optional<std::int64_t> readOptionalInteger(const JSON& payload, std::string_view key,
                                                std::string_view path) {
    const auto found = payload.find(std::string(key));
    if (found == payload.end() || found->is_null()) {
        return std::nullopt;
    }
    return readInteger(payload, key, path);
}

// Same rule as readOptionalInteger: only a missing or null member is absent, and anything else
// must be a finite number.
std::optional<double> readOptionalNumber(const JSON& payload, std::string_view key, std::string_view path) {
    const auto found = payload.find(std::string(key));
    if (found == payload.end() || found->is_null()) {
        return std::nullopt;
    }
    return readNumber(payload, key, path);
}

} // namespace zi3::taggedunion
