#pragma once

#include "JSON/StrictJSON.h"
#include <span>
#include <string_view>

namespace zi3 {

// The key test of the strict preset objects, made before any field is read: a key the record does
// not declare fails with dataCorrupted at the object's path, "Unknown preset field(s): " and the
// unknown keys in ascending byte order joined by ", ".
void refuseUnknownPresetFields(const StrictJSONObject& object,
                               std::span<const std::string_view> declaredKeys);

} // namespace zi3
