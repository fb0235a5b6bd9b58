#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/JSONWriting.h"
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Reads the text as a preset. Whatever the bytes, the outcome is a valid preset or one of the two
// errors of the preset model; any other exception (or a crash) is a fault.
void expectReadOrRefused(const std::string& text) {
    try {
        ZI3MIDIPreset::fromJSONText(text).validate();
    } catch (const ZI3DecodingError&) {
    } catch (const ZI3PresetError&) {
    }
}

// Small, so that damaging every byte stays quick, but with every kind of field present.
std::string richPresetText() {
    ZI3MIDIPreset preset = ZI3MIDIPreset::blankDefault();
    preset.name = "Ünï – 1";
    preset.prevSwitchIndex = 5;
    preset.resetSwitchIndex = 9;
    preset.switches = {ZI3SwitchMapping(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 1, 20, 127, 0, "A",
                                        ZI3SwitchColor::purple, true),
                       ZI3SwitchMapping(9, ZI3MIDIAction::note, ZI3SwitchBehavior::momentary, 2, 60, 100, 0)};
    preset.switches[1].output = ZI3MIDIOutput::both;
    preset.expression = ZI3ExpressionMapping(1, 11, 40, 613, true);
    return zi3::writeJSON(preset.toJSON());
}

} // namespace

TEST(HostilePresetFiles, EveryRegressionInputIsRefusedWithAPresetError) {
    const std::filesystem::path folder = std::filesystem::path(ZI3_TEST_DATA_DIR) / "hostile-presets";
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++seen;
        EXPECT_THROW(ZI3MIDIPreset::load(entry.path()), ZI3PresetError);
    }
    EXPECT_GT(seen, 0u);
}

TEST(HostilePresetText, EveryTruncationAndByteDamageEndsInAPresetOrAnError) {
    const std::string text = richPresetText();
    ASSERT_NO_THROW(ZI3MIDIPreset::fromJSONText(text));
    for (std::size_t length = 0; length < text.size(); ++length) {
        expectReadOrRefused(text.substr(0, length));
    }
    for (std::size_t position = 0; position < text.size(); ++position) {
        for (const char replacement : {'"', '[', '9', '\xFF'}) {
            std::string damaged = text;
            damaged[position] = replacement;
            expectReadOrRefused(damaged);
        }
    }
}
