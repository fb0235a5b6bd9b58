#include "Link/ZI3CalibrationSettings.h"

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
