#pragma once

#include "Documents/OstrelDocument.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

namespace zi3::testing {

inline constexpr const char* presetA = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
inline constexpr const char* presetB = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
inline constexpr const char* generic =
    "Not a supported Tambrook document. The original file was not changed.";

// A preset from its JSON form (the service's preset file shape).
inline ZI3MIDIPreset presetFromJSON(const std::string& text) {
    return ZI3MIDIPreset::fromJSONText(text);
}

inline std::string dataFile(const std::string& name) {
    std::ifstream file(std::string(ZI3_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A Dynamic preset object: a toggle on switch 1, NEXT on switch 6 and the pedal on controller 11.
inline nlohmann::json presetObject(const std::string& id, const std::string& name = "Verse") {
    nlohmann::json object = nlohmann::json::parse(R"({
        "name": "", "mode": "dynamic", "defaultChannel": 1,
        "controls": [
            {"index": 1, "name": "Drive", "function": "midi",
             "actions": [{"type": "cc", "behavior": "toggle", "channel": 1, "number": 20, "onValue": 127,
                          "offValue": 0}]},
            {"index": 6, "function": "next",
             "actions": [{"type": "cc", "behavior": "momentary", "channel": 1, "number": 25, "onValue": 127,
                          "offValue": 0}]}
        ],
        "expression": {"channel": 1, "controller": 11}
    })");
    object["id"] = id;
    object["name"] = name;
    return object;
}

// A valid library of the two presets A and B, in that order.
inline nlohmann::json documentObject(const std::string& kind = "library") {
    nlohmann::json document = nlohmann::json::parse(R"({
        "format": "org.kestrova.ostrel", "schemaMajor": 1, "schemaMinor": 0,
        "documentId": "9B2E3C4D-5A6B-4C7D-8E9F-A0B1C2D3E4F5", "createdBy": "Tambrook 1.0",
        "requiredCapabilities": ["midi.basic", "navigation.dynamic", "routing.din"],
        "data": {"name": "Stage"}
    })");
    document["kind"] = kind;
    document["data"]["presets"] =
        nlohmann::json::array({presetObject(presetA, "Verse"), presetObject(presetB, "Chorus")});
    document["data"]["order"] = nlohmann::json::array({presetA, presetB});
    return document;
}

// A value nested `levels` containers deep: 0 levels is the scalar itself.
inline nlohmann::json nested(std::size_t levels, nlohmann::json innermost = 0) {
    nlohmann::json value = std::move(innermost);
    for (std::size_t level = 0; level < levels; ++level) {
        value = nlohmann::json::array({std::move(value)});
    }
    return value;
}

} // namespace zi3::testing
