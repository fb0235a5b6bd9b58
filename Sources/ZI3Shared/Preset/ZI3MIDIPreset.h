#pragma once

#include "Preset/ZI3ExpressionMapping.h"
#include "Preset/ZI3PresetEnums.h"
#include "Preset/ZI3SwitchMapping.h"
#include "Text/ZI3UUID.h"

#include "JSON/StrictJSON.h"
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The edits of `ZI3MIDIPreset::updateSwitch`: each present field is set, the others are left.
struct ZI3SwitchUpdate {
    std::optional<ZI3MIDIAction> type = std::nullopt;
    std::optional<ZI3SwitchBehavior> behavior = std::nullopt;
    std::optional<std::int64_t> channel = std::nullopt;
    std::optional<std::int64_t> number = std::nullopt;
    std::optional<std::int64_t> onValue = std::nullopt;
    std::optional<std::int64_t> offValue = std::nullopt;
};

// One preset: what each switch and the pedal send, and which switches step to the previous or
// next preset or reset the toggles. The only preset model of the system.
struct ZI3MIDIPreset {
    std::int64_t version = 1; // only 1 is valid
    ZI3UUID id;               // identity in lists; takes no part in equality
    std::string name;
    std::int64_t defaultChannel = 1;
    std::optional<std::int64_t> prevSwitchIndex;  // PREV, footswitch 1 to 8
    std::optional<std::int64_t> nextSwitchIndex;  // NEXT, footswitch 1 to 8
    std::optional<std::int64_t> resetSwitchIndex; // RESET, only the toe switch 9
    std::vector<ZI3SwitchMapping> switches;       // at most one per index, in no required order
    std::optional<ZI3ExpressionMapping> expression;

    ZI3MIDIPreset() = default;
    // Stores the values unchanged; nothing is tested.
    ZI3MIDIPreset(std::int64_t version, ZI3UUID id, std::string name, std::vector<ZI3SwitchMapping> switches,
                  std::optional<ZI3ExpressionMapping> expression = std::nullopt,
                  std::int64_t defaultChannel = 1, std::optional<std::int64_t> prevSwitchIndex = std::nullopt,
                  std::optional<std::int64_t> nextSwitchIndex = std::nullopt,
                  std::optional<std::int64_t> resetSwitchIndex = std::nullopt);

    // Everything but `id` is compared; switch lists element by element in order.
    friend bool operator==(const ZI3MIDIPreset& left, const ZI3MIDIPreset& right);

    // The single definition of a usable preset: throws ZI3PresetError with the message of the
    // first failing test, changes nothing.
    void validate() const;

    // Reads a preset object strictly and validates it: a ZI3DecodingError for the JSON, a
    // ZI3PresetError for a preset that reads but is not valid. A missing or null "id" gets a new
    // random id.
    static ZI3MIDIPreset fromJSON(const zi3::StrictJSONValue& value);
    static ZI3MIDIPreset fromJSON(const nlohmann::json& value);
    // Parses the text first (zi3::parseJSON), then reads it as above.
    static ZI3MIDIPreset fromJSONText(std::string_view text);
    // "version", "id", "name", "defaultChannel", "switches" always; the control indices and
    // "expression" only when present. Never fails and never validates.
    nlohmann::json toJSON() const;

    // Reads and validates the preset file. The file is read by zi3::readRegularFile, whose failures
    // pass unchanged (a std::system_error with its errno; a ZI3PresetError for anything but a regular
    // file of at most 10 MB); one that does not decode is a ZI3PresetError "Invalid preset JSON at
    // <path>: <decoding error>"; a validation failure is its own ZI3PresetError, without that prefix.
    static ZI3MIDIPreset load(const std::filesystem::path& path);
    // Validates, then writes the preset pretty-printed with sorted keys, "/" unescaped and one
    // line feed at the end, to a new file: an existing file is a std::system_error (EEXIST) and is
    // left untouched, and a failed write leaves no file behind.
    void save(const std::filesystem::path& path) const;

    // The built-in presets, built afresh on each call with fixed ids.
    static ZI3MIDIPreset zi3FactoryDefault();
    static ZI3MIDIPreset defaultStatic();
    static ZI3MIDIPreset defaultDynamic();
    static ZI3MIDIPreset defaultDynamic2();
    static ZI3MIDIPreset defaultStatic2();
    static ZI3MIDIPreset customDefault();
    static ZI3MIDIPreset loopyProDefault();
    static ZI3MIDIPreset sooperlooperDefault();
    static ZI3MIDIPreset genericMomentaryCC();
    static ZI3MIDIPreset genericToggleCC();
    static ZI3MIDIPreset genericProgramChange();
    static ZI3MIDIPreset blankDefault();

    // PREV or NEXT is assigned (a dynamic preset).
    bool hasPresetNavigation() const noexcept;
    // The index is a present PREV, NEXT or RESET index.
    bool isControlSwitch(std::int64_t index) const noexcept;
    // Sets the default channel, every switch's channel and the pedal's channel; any value is taken.
    void applyChannelToAllSwitches(std::int64_t channel);
    // Edits the first switch with this index (none: nothing changes); a program change is then
    // forced to momentary, 127 and 0. Name, colour, output and initial state are never touched.
    void updateSwitch(std::int64_t index, const ZI3SwitchUpdate& update);
    // The destination of an outgoing message: the source switch's output when it exists, else the
    // first switch (or the pedal) that sends this message, else mac.
    ZI3MIDIOutput output(std::span<const std::uint8_t> bytes,
                         std::optional<std::int64_t> sourceIndex = std::nullopt) const noexcept;
};
