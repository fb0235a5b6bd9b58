#include "Documents/DocumentJSON.h"

#include "Preset/ZI3PresetError.h"

#include "JSON/JSONWriting.h"
#include "JSON/StrictJSON.h"
#include <utility>
#include <vector>

namespace zi3 {

nlohmann::json parseDocumentJSON(std::string_view bytes) {
    // The nesting is measured on the text, before anything is built: nlohmann copies, compares and
    // writes its values recursively. The foundation's count makes the top-level container level 1.
    if (nestingDepth(bytes) > documentParseDepthLimit + 1) {
        throw ZI3PresetError("Document nesting is too deep.");
    }
    nlohmann::json value = parseJSON(bytes, documentParseDepthLimit + 1);
    if (!value.is_object() && !value.is_array()) {
        throw ZI3DecodingError(ZI3DecodingErrorKind::dataCorrupted, {},
                               "The given data was not valid JSON. The top level is neither an object nor an "
                               "array.");
    }
    return value;
}

bool nestingExceeds(const nlohmann::json& value, std::size_t maximumDepth) {
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        const auto [current, depth] = pending.back();
        pending.pop_back();
        if (depth > maximumDepth) {
            return true;
        }
        if (current->is_object() || current->is_array()) {
            for (const nlohmann::json& element : *current) {
                pending.emplace_back(&element, depth + 1);
            }
        }
    }
    return false;
}

std::string documentJSONText(const nlohmann::json& value) {
    // The writer recurses; a value that a caller nested beyond anything the parser builds is refused.
    if (nestingExceeds(value, documentParseDepthLimit)) {
        throw ZI3PresetError("Document nesting is too deep.");
    }
    return writeJSON(value, {JSONLayout::prettyPrinted, SlashEscaping::escaped});
}

} // namespace zi3
