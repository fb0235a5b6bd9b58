#pragma once

#include "Documents/OstrelFileKind.h"
#include "Preset/ZI3MIDIPreset.h"
#include "Text/ZI3UUID.h"

#include <array>
#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A preset, setlist or library document file: one JSON object that holds the presets in a shape of its
// own (controls with roles and one action each, no pedal calibration) and any keys of other versions.
// The only ways to obtain one are the checking reader and the writer, which reads its own output back.
class OstrelDocument {
public:
    // The capabilities this version understands, in the order the writer declares them.
    static constexpr std::array<std::string_view, 5> capabilities{
        "midi.basic", "navigation.dynamic", "routing.din", "controls.resetToggles", "controls.initialState"};

    static constexpr std::size_t maximumBytes = 10'000'000;
    static constexpr std::size_t maximumPresets = 4096;
    static constexpr std::size_t maximumDepth = 32;

    // Reads and checks the bytes of a document file. Fails with a ZI3PresetError carrying the refusal
    // message of the first failing check, with the JSON parser's error when the bytes are not JSON text
    // of an object or array, or with the decoding error of a malformed action or expression. Nothing of
    // a refused file is returned.
    explicit OstrelDocument(std::string_view bytes);

    // Builds a document from presets, starting each level from the earlier document (`base`, its `raw`)
    // and the earlier preset objects (`originals`, by preset id) so that keys this version does not know
    // survive; writes it and returns what the reader makes of those bytes.
    static OstrelDocument make(OstrelFileKind kind, const std::string& name,
                               const std::vector<ZI3MIDIPreset>& presets,
                               const std::map<ZI3UUID, nlohmann::json>& originals,
                               const std::optional<nlohmann::json>& base);

    // True when the two presets write the same preset object (ids and names included; the pedal
    // calibration and the version are not part of it). Never fails.
    static bool sameSettings(const ZI3MIDIPreset& left, const ZI3MIDIPreset& right);

    // The bytes of `raw`: pretty-printed with sorted keys and "/" escaped; the same `raw` always gives
    // the same bytes.
    std::string encoded() const;

    // The data object's "presets" from `raw`; empty when "data" or "presets" is missing or not of that
    // shape. For a document as read, element i is the object that presets()[i] came from.
    std::vector<nlohmann::json> presetObjects() const;

    OstrelFileKind kind() const noexcept { return m_kind; }
    const std::vector<ZI3MIDIPreset>& presets() const noexcept { return m_presets; }
    const std::vector<ZI3UUID>& order() const noexcept { return m_order; }

    // The whole top-level object as read, keys of other versions included; the one field a caller may
    // change (the application hands it back to make() as the base).
    nlohmann::json raw;

private:
    OstrelFileKind m_kind = OstrelFileKind::preset;
    std::vector<ZI3MIDIPreset> m_presets;
    std::vector<ZI3UUID> m_order;
};
