#pragma once

#include "JSON/JSONEnumeration.h"
#include <array>
#include <optional>
#include <string_view>
#include <utility>

// The three kinds of document file. The raw value is the document's "kind" text.
enum class OstrelFileKind { preset, setlist, library };

template <>
struct zi3::JSONEnumeration<OstrelFileKind> {
    static constexpr std::string_view typeName = "OstrelFileKind";
    static constexpr std::array<std::pair<std::string_view, OstrelFileKind>, 3> cases{{
        {"preset", OstrelFileKind::preset},
        {"setlist", OstrelFileKind::setlist},
        {"library", OstrelFileKind::library},
    }};
};

namespace zi3 {

// Every kind, in the order the open panel offers them.
inline constexpr std::array<OstrelFileKind, 3> allFileKinds{OstrelFileKind::preset, OstrelFileKind::setlist,
                                                            OstrelFileKind::library};

// "preset", "setlist" or "library".
constexpr std::string_view rawValue(OstrelFileKind kind) noexcept {
    return jsonText(kind);
}

// Exactly the three raw values, case-sensitive; any other text is no kind.
constexpr std::optional<OstrelFileKind> fileKind(std::string_view rawValue) noexcept {
    return fromJSONText<OstrelFileKind>(rawValue);
}

// "ostlpres", "ostlset" or "ostllib".
std::string_view fileExtension(OstrelFileKind kind) noexcept;

// The folder in which the application keeps files of the kind: "Presets", "Setlists" or "Backups".
std::string_view folder(OstrelFileKind kind) noexcept;

} // namespace zi3
