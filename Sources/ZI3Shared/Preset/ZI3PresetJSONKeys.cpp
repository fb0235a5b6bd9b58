/*
 * Rejects a strict preset JSON object that carries keys outside a declared list, and names all
 * such keys in one failure.
 */
#include "Preset/ZI3PresetJSONKeys.h"

namespace zi3 {

void refuseUnknownPresetFields(const StrictJSONObject& object,
                               std::span<const std::string_view> declaredKeys) {
    const std::vector<std::string> unknown = object.keysOutside(declaredKeys);
    if (unknown.empty()) {
        return;
    }
    // The keys are joined in the order keysOutside returns them, separated by ", ".
    std::string list;
    for (const std::string& key : unknown) {
        if (!list.empty()) {
            list += ", ";
        }
        list += key;
    }
    object.fail(ZI3DecodingErrorKind::dataCorrupted, "Unknown preset field(s): " + list);
}

} // namespace zi3
