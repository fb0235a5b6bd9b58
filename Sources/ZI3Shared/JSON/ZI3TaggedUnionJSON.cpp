/*
 * Helpers for the tagged-union JSON form. writeCase wraps a payload as a one-member object named
 * by its case. unlabelled stores a value under unlabelledKey. finite refuses non-finite doubles
 * before writing. readCase, encode and parse forward to readTaggedUnion, writeJSON and parseJSON
 * with their default options.
 */
#include "JSON/ZI3TaggedUnionJSON.h"

#include <cmath>

namespace zi3::taggedunion {

nlohmann::json writeCase(std::string_view caseName, nlohmann::json payload) {
    nlohmann::json value = nlohmann::json::object();
    value[std::string(caseName)] = std::move(payload);
    return value;
}

nlohmann::json unlabelled(nlohmann::json value) {
    nlohmann::json payload = nlohmann::json::object();
    payload[std::string(unlabelledKey)] = std::move(value);
    return payload;
}

double finite(double value, std::string_view label) {
    if (!std::isfinite(value)) {
        // The label names the offending field in the message, as ZI3EncodingError carries no other
        // detail.
        throw ZI3EncodingError("Cannot encode the non-finite value of \"" + std::string(label) + "\".");
    }
    return value;
}

TaggedUnionCase readCase(const StrictJSONValue& value, std::string_view typeName,
                         std::span<const std::string_view> caseNames) {
    return readTaggedUnion(value, typeName, caseNames);
}

std::string encode(const nlohmann::json& message) {
    return writeJSON(message);
}

nlohmann::json parse(std::string_view text) {
    return parseJSON(text);
}

} // namespace zi3::taggedunion
