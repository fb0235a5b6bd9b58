#pragma once

#include "Preset/ZI3MIDIPreset.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The parsed command line of the service, from the arguments that remain after a leading
// --managed.
struct Options {
    ZI3MIDIPreset preset;
    bool quiet = false;
    std::optional<std::filesystem::path> saveURL;
    bool validationOnly = false;

    // Throws ZI3PresetError, or the preset loader's error unchanged.
    explicit Options(const std::vector<std::string>& arguments);
};
