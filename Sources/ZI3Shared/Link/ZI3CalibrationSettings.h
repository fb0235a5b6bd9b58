#pragma once

#include "JSON/StrictJSON.h"
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

// The expression pedal's calibration: the raw reading at each end of its travel and whether its
// direction is reversed. The record holds any values; `isValid` says whether they are usable.
struct ZI3CalibrationSettings {
    std::int64_t rawMinimum = 0;
    std::int64_t rawMaximum = 0;
    bool inverted = false;

    // What the system uses where it needs a calibration and has none.
    static constexpr ZI3CalibrationSettings standard() { return {40, 613, false}; }

    // Both ends within 0 to 65535 and the minimum below the maximum.
    constexpr bool isValid() const noexcept {
        return rawMinimum >= 0 && rawMinimum <= 65535 && rawMaximum >= 0 && rawMaximum <= 65535 &&
               rawMinimum < rawMaximum;
    }

    nlohmann::json toJSON() const;
    // Reads the three keys without range checks; other keys are ignored. Throws ZI3DecodingError.
    static ZI3CalibrationSettings fromJSON(const zi3::StrictJSONValue& value);
    static ZI3CalibrationSettings fromJSON(const nlohmann::json& value);

    friend bool operator==(const ZI3CalibrationSettings&, const ZI3CalibrationSettings&) = default;
};
