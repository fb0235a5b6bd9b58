/*
 * Checks zi3::resolveResetScope, which turns a reset target into a scope, given the current preset
 * and the list of dynamic presets. Resetting all from a static preset narrows to that preset,
 * while from a dynamic preset it covers everything. A preset number counts positions from 1 in the
 * dynamic list. It resolves to nothing from a static preset, past the end of the list, or at 0,
 * 127 or a negative value.
 */
#include "MIDI/ZI3ResetScope.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

// Built with the short constructor; the cases treat such a preset as static.
ZI3MIDIPreset staticPreset(const std::string& name) {
    return ZI3MIDIPreset(1, ZI3UUID::random(), name, {});
}

// The longer constructor form is what the cases treat as dynamic; its extra arguments are not
// examined here.
ZI3MIDIPreset dynamicPreset(const std::string& name) {
    return ZI3MIDIPreset(1, ZI3UUID::random(), name, {}, std::nullopt, 1, 1, 2);
}

} // namespace

TEST(ResetScope, ResolvesTargetsAgainstTheCurrentPreset) {
    const ZI3MIDIPreset single = staticPreset("Single");
    const std::vector<ZI3MIDIPreset> dynamicPresets{dynamicPreset("One"), dynamicPreset("Two"),
                                                    dynamicPreset("Three")};
    const ZI3MIDIPreset& current = dynamicPresets[0];
    ZI3MIDIPreset nextOnly = staticPreset("Next only");
    // Setting nextSwitchIndex alone is enough for the resolver to treat this otherwise static
    // preset as dynamic.
    nextOnly.nextSwitchIndex = 2;
    struct Case {
        const char* shows;
        ZI3ToggleResetTarget target;
        const ZI3MIDIPreset& current;
        std::optional<ZI3ResetScope> scope;
    };
    const Case cases[] = {
        {"all from a static preset is that preset", ZI3ToggleResetAll{}, single, ZI3ResetScopePreset{single}},
        {"all from a dynamic preset is all", ZI3ToggleResetAll{}, current, ZI3ResetScopeAll{}},
        {"a NEXT switch alone makes a preset dynamic", ZI3ToggleResetAll{}, nextOnly, ZI3ResetScopeAll{}},
        {"a number from a static preset is nothing", ZI3ToggleResetPreset{2}, single, std::nullopt},
        {"number 1 is the first dynamic preset", ZI3ToggleResetPreset{1}, current,
         ZI3ResetScopePreset{dynamicPresets[0]}},
        {"number 3 is the third dynamic preset", ZI3ToggleResetPreset{3}, current,
         ZI3ResetScopePreset{dynamicPresets[2]}},
        {"a number past the list is nothing", ZI3ToggleResetPreset{4}, current, std::nullopt},
        {"127 is never a position", ZI3ToggleResetPreset{127}, current, std::nullopt},
        {"0 is never a position", ZI3ToggleResetPreset{0}, current, std::nullopt},
        {"negative numbers are nothing", ZI3ToggleResetPreset{-1}, current, std::nullopt},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(zi3::resolveResetScope(row.target, row.current, dynamicPresets), row.scope) << row.shows;
    }
    // With 130 presets, number 126 reaches index 125 and 127 still resolves to nothing, so the
    // upper bound does not come from the list's length.
    std::vector<ZI3MIDIPreset> many(130, dynamicPreset("Many"));
    many[125].name = "Last reachable";
    const auto scope = zi3::resolveResetScope(ZI3ToggleResetPreset{126}, current, many);
    ASSERT_TRUE(scope.has_value());
    EXPECT_EQ(std::get<ZI3ResetScopePreset>(*scope).preset.name, "Last reachable");
    EXPECT_EQ(zi3::resolveResetScope(ZI3ToggleResetPreset{127}, current, many), std::nullopt)
        << "127 stays out of reach even in a long list";
}
