/*
 * Converts ZI3CalibrationSettings to and from a JSON object with the keys rawMinimum, rawMaximum
 * and inverted; the shared tagged-union readers take path for their error messages.
 */
#include "ZI3CalibrationSettings.h"

#include "ZI3TaggedUnionJSON.h"

using namespace zi3::taggedunion;

nlohmann::json ZI3CalibrationSettings::toJSON() const {
    return {{"rawMinimum", rawMinimum}, {"rawMaximum", rawMaximum}, {"inverted", inverted}};
}

ZI3CalibrationSettings ZI3CalibrationSettings::fromJSON(const nlohmann::json& value, std::string_view path) {
    if (!value.is_object()) {
        fail(path, "Expected to decode ZI3CalibrationSettings from an object.");
    }
    return {readInteger(value, "rawMinimum", path), readInteger(value, "rawMaximum", path),
            readBoolean(value, "inverted", path)};
}
