#pragma once

#include <optional>
#include <string_view>

// The fixed JSON text of each case of an enumeration. A specialisation gives the type's name (for
// decoding errors) and `cases`, an array of {text, value} pairs in the order of the cases:
//
//     template <> struct zi3::JSONEnumeration<ZI3MIDIAction> {
//         static constexpr std::string_view typeName = "ZI3MIDIAction";
//         static constexpr std::array<std::pair<std::string_view, ZI3MIDIAction>, 3> cases{...};
//     };
namespace zi3 {

template <typename Enumeration>
struct JSONEnumeration;

// The JSON text of a case.
template <typename Enumeration>
constexpr std::string_view jsonText(Enumeration value) noexcept {
    for (const auto& [text, candidate] : JSONEnumeration<Enumeration>::cases) {
        if (candidate == value) {
            return text;
        }
    }
    return {};
}

// The case whose JSON text is exactly `text` (case included, nothing trimmed).
template <typename Enumeration>
constexpr std::optional<Enumeration> fromJSONText(std::string_view text) noexcept {
    for (const auto& [candidateText, value] : JSONEnumeration<Enumeration>::cases) {
        if (candidateText == text) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace zi3
