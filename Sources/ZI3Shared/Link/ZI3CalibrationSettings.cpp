#include "Link/ZI3CalibrationSettings.h"

// Written like every record of the link, with its keys in ascending order ("inverted", "rawMaximum",
// "rawMinimum") rather than in field order: every reader of the socket and of the stored preference
// looks the keys up by name, so the order carries nothing.
nlohmann::json ZI3CalibrationSettings::toJSON() const {
    return {{"rawMinimum", rawMinimum}, {"rawMaximum", rawMaximum}, {"inverted", inverted}};
}

ZI3CalibrationSettings ZI3CalibrationSettings::fromJSON(const zi3::StrictJSONValue& value) {
    const zi3::StrictJSONObject object = value.object();
    return {object.integer("rawMinimum"), object.integer("rawMaximum"), object.boolean("inverted")};
}

ZI3CalibrationSettings ZI3CalibrationSettings::fromJSON(const nlohmann::json& value) {
    return fromJSON(zi3::StrictJSONValue(value));
}
