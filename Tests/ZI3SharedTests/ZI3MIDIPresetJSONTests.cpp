/*
 * Exercises the JSON reader and writer for presets, switch mappings and expression mappings.
 * Reading is expected to reject unknown keys first. Next it reports missing, null, mistyped or
 * unacceptable fields as a ZI3DecodingError with a kind and a coding path such as
 * switches[1].index. It then fills defaults for absent optional keys and finally validates the
 * result. Writing must emit optional keys only when they are set, and a write followed by a read
 * must give an equal preset with the same id.
 */
#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetError.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Collects the top-level keys into a std::set, so comparisons ignore the order in which the keys
// were written.
std::set<std::string> keysOf(const nlohmann::json& object) {
    std::set<std::string> keys;
    for (const auto& item : object.items()) {
        keys.insert(item.key());
    }
    return keys;
}

// A preset object around the given switch objects and extra members.
std::string presetText(const std::string& switches, const std::string& extra = "") {
    // extra must begin with a comma. For example, presetText("", R"(,"id":5)") gives
    // {"version":1,"name":"P","switches":[],"id":5}.
    return R"({"version":1,"name":"P","switches":[)" + switches + "]" + extra + "}";
}

} // namespace

TEST(PresetReader, RefusesUnknownKeysBeforeAnyField) {
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // Each message names the object holding the unknown keys and lists all of them sorted by
    // bytes, so "Index" precedes "colour". The second case lacks version yet still reports the
    // unknown key, so unknown keys are checked before required fields.
    const Case cases[] = {
        {"extra preset key", presetText("", R"(,"comment":"x")"),
         "dataCorrupted at top level: Unknown preset field(s): comment"},
        {"extra key with version missing too", R"({"name":"P","switches":[],"comment":null})",
         "dataCorrupted at top level: Unknown preset field(s): comment"},
        {"switch keys listed in byte order",
         presetText(R"({"index":1,"type":"cc","channel":1,"number":1,"colour":"red","Index":1})"),
         "dataCorrupted at switches[0]: Unknown preset field(s): Index, colour"},
        {"second switch",
         presetText(R"({"index":1,"type":"cc","channel":1,"number":1},{"index":2,"note":3})"),
         "dataCorrupted at switches[1]: Unknown preset field(s): note"},
        {"expression key",
         presetText("",
                    R"(,"expression":{"channel":1,"controller":11,"rawMinimum":0,"rawMaximum":9,"curve":1})"),
         "dataCorrupted at expression: Unknown preset field(s): curve"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        try {
            ZI3MIDIPreset::fromJSONText(testCase.text);
            ADD_FAILURE() << "read";
        } catch (const ZI3DecodingError& error) {
            EXPECT_EQ(std::string(error.what()), testCase.message);
        }
    }
}

TEST(PresetReader, FailsOnMissingNullAndMistypedFieldsWithKindAndPath) {
    using Kind = ZI3DecodingErrorKind;
    const std::string validSwitch = R"({"index":1,"type":"cc","channel":1,"number":1})";
    struct Case {
        const char* what;
        std::string text;
        Kind kind;
        std::string path;
    };
    // A missing key is reported at the object that lacks it, with "" for the top level and
    // switches[0] for a switch. A null value is valueNotFound at the key itself, and a wrong JSON
    // type is typeMismatch. A value of the right type that cannot be taken is dataCorrupted: 1.5,
    // 1e30, 2^64, an unknown or wrongly cased enumeration text, or a malformed UUID.
    const Case cases[] = {
        {"top level is an array", "[]", Kind::typeMismatch, ""},
        {"version missing", R"({"name":"P","switches":[]})", Kind::keyNotFound, ""},
        {"version null", R"({"version":null,"name":"P","switches":[]})", Kind::valueNotFound, "version"},
        {"version as text", R"({"version":"1","name":"P","switches":[]})", Kind::typeMismatch, "version"},
        {"version as boolean", R"({"version":true,"name":"P","switches":[]})", Kind::typeMismatch, "version"},
        {"version with a fraction", R"({"version":1.5,"name":"P","switches":[]})", Kind::dataCorrupted,
         "version"},
        {"name missing", R"({"version":1,"switches":[]})", Kind::keyNotFound, ""},
        {"name a number", R"({"version":1,"name":7,"switches":[]})", Kind::typeMismatch, "name"},
        {"switches missing", R"({"version":1,"name":"P"})", Kind::keyNotFound, ""},
        {"switches null", R"({"version":1,"name":"P","switches":null})", Kind::valueNotFound, "switches"},
        {"switches an object", R"({"version":1,"name":"P","switches":{}})", Kind::typeMismatch, "switches"},
        {"switch not an object", presetText("5"), Kind::typeMismatch, "switches[0]"},
        {"id not UUID text", presetText("", R"(,"id":"1234")"), Kind::dataCorrupted, "id"},
        {"id a number", presetText("", R"(,"id":5)"), Kind::typeMismatch, "id"},
        {"defaultChannel as boolean", presetText("", R"(,"defaultChannel":false)"), Kind::typeMismatch,
         "defaultChannel"},
        {"huge number", presetText("", R"(,"defaultChannel":1e30)"), Kind::dataCorrupted, "defaultChannel"},
        {"beyond 64 bits", presetText("", R"(,"prevSwitchIndex":18446744073709551616)"), Kind::dataCorrupted,
         "prevSwitchIndex"},
        {"switch channel missing", presetText(R"({"index":1,"type":"cc","number":1})"), Kind::keyNotFound,
         "switches[0]"},
        {"switch type in upper case", presetText(R"({"index":1,"type":"CC","channel":1,"number":1})"),
         Kind::dataCorrupted, "switches[0].type"},
        {"colour with a capital",
         presetText(R"({"index":1,"type":"cc","channel":1,"number":1,"color":"Red"})"), Kind::dataCorrupted,
         "switches[0].color"},
        {"initialOn as number", presetText(R"({"index":1,"type":"cc","channel":1,"number":1,"initialOn":1})"),
         Kind::typeMismatch, "switches[0].initialOn"},
        {"later switch index as text",
         presetText(validSwitch + R"(,{"index":"2","type":"cc","channel":1,"number":2})"), Kind::typeMismatch,
         "switches[1].index"},
        {"expression not an object", presetText("", R"(,"expression":"pedal")"), Kind::typeMismatch,
         "expression"},
        {"expression inverted as number",
         presetText(
             "", R"(,"expression":{"channel":1,"controller":11,"rawMinimum":0,"rawMaximum":9,"inverted":0})"),
         Kind::typeMismatch, "expression.inverted"},
        {"expression output unknown",
         presetText(
             "",
             R"(,"expression":{"channel":1,"controller":11,"rawMinimum":0,"rawMaximum":9,"output":"usb"})"),
         Kind::dataCorrupted, "expression.output"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        try {
            ZI3MIDIPreset::fromJSONText(testCase.text);
            ADD_FAILURE() << "read";
        } catch (const ZI3DecodingError& error) {
            EXPECT_EQ(error.kind(), testCase.kind) << error.what();
            // The coding path is compared as text, with an empty string for the top level. what()
            // is streamed so a failing case shows the full message.
            EXPECT_EQ(error.codingPath().string(), testCase.path) << error.what();
        }
    }
}

TEST(PresetReader, FillsDefaultsForMissingOrNullOptionalKeys) {
    // Every optional key is given as null, to show that null is read the same as a missing key.
    const ZI3MIDIPreset preset = ZI3MIDIPreset::fromJSONText(
        R"({"version":1,"name":"Minimal","switches":[{"index":2,"type":"note","channel":3,"number":60}],)"
        R"("prevSwitchIndex":null,"expression":null,"id":null,"defaultChannel":null})");
    EXPECT_EQ(preset.defaultChannel, 1);
    EXPECT_EQ(preset.prevSwitchIndex, std::nullopt);
    EXPECT_EQ(preset.nextSwitchIndex, std::nullopt);
    EXPECT_EQ(preset.resetSwitchIndex, std::nullopt);
    EXPECT_EQ(preset.expression, std::nullopt);
    ASSERT_EQ(preset.switches.size(), 1u);
    const ZI3SwitchMapping& mapping = preset.switches[0];
    // These are the defaults a switch gets when its optional keys are absent: momentary, on value
    // 127, off value 0, and no name, colour, output or initial state.
    EXPECT_EQ(mapping.behavior, ZI3SwitchBehavior::momentary);
    EXPECT_EQ(mapping.onValue, 127);
    EXPECT_EQ(mapping.offValue, 0);
    EXPECT_EQ(mapping.name, std::nullopt);
    EXPECT_EQ(mapping.color, std::nullopt);
    EXPECT_EQ(mapping.output, std::nullopt);
    EXPECT_EQ(mapping.initialOn, std::nullopt);

    // An expression mapping can also be read on its own, from a parsed value wrapped in
    // StrictJSONValue.
    const ZI3ExpressionMapping pedal = ZI3ExpressionMapping::fromJSON(zi3::StrictJSONValue(
        zi3::parseJSON(R"({"channel":1,"controller":7,"rawMinimum":1,"rawMaximum":2,"output":null})")));
    EXPECT_FALSE(pedal.inverted);
    EXPECT_EQ(pedal.output, std::nullopt);
    // inverted defaults to false when missing. This check holds only if the writer emits inverted
    // even when it is false.
    EXPECT_EQ(pedal.toJSON()["inverted"], false);
}

TEST(PresetReader, MinimalPresetGetsANewIdEachTimeAndWritesOnlyTheRequiredKeys) {
    const std::string text = R"({"version":1,"name":"Bare","switches":[]})";
    // With no id key, each read creates a fresh random id. The two reads therefore differ only in
    // id and still compare equal.
    const ZI3MIDIPreset first = ZI3MIDIPreset::fromJSONText(text);
    const ZI3MIDIPreset second = ZI3MIDIPreset::fromJSONText(text);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first, second);
    // A preset read from the bare minimum writes back the three required keys plus id and
    // defaultChannel, and nothing else.
    EXPECT_EQ(keysOf(first.toJSON()),
              (std::set<std::string>{"version", "id", "name", "defaultChannel", "switches"}));
}

TEST(PresetReader, InitialOnIsStoredOnlyAsTrue) {
    // Reads one toggle switch whose initialOn value is the given JSON text.
    const auto read = [](const std::string& initialOn) {
        return ZI3SwitchMapping::fromJSON(zi3::StrictJSONValue(zi3::parseJSON(
            R"({"index":1,"type":"cc","behavior":"toggle","channel":1,"number":1,"initialOn":)" + initialOn +
            "}")));
    };
    // false is folded into "no initial state", so it is neither kept nor written. Only true
    // survives a round trip.
    EXPECT_EQ(read("false").initialOn, std::nullopt);
    EXPECT_FALSE(read("false").toJSON().contains("initialOn"));
    EXPECT_EQ(read("true").initialOn, true);
    EXPECT_EQ(read("true").toJSON()["initialOn"], true);
    EXPECT_EQ(read("null").initialOn, std::nullopt);

    // The constructor folds false the same way the reader does.
    const ZI3SwitchMapping built(1, ZI3MIDIAction::cc, ZI3SwitchBehavior::toggle, 1, 1, 127, 0, std::nullopt,
                                 std::nullopt, false);
    EXPECT_EQ(built.initialOn, std::nullopt);
}

TEST(PresetReader, ValidatesWhatItReads) {
    try {
        // Version 2 and an empty name are both wrong here, and the error names the version, so the
        // version check comes first.
        ZI3MIDIPreset::fromJSONText(R"({"version":2,"name":"","switches":[]})");
        FAIL() << "read";
    } catch (const ZI3PresetError& error) {
        EXPECT_EQ(std::string(error.what()), "Unsupported preset version: 2; expected 1");
    }
    // Decoding succeeds here, and validation then rejects switch index 10 with a ZI3PresetError.
    EXPECT_THROW(
        ZI3MIDIPreset::fromJSONText(presetText(R"({"index":10,"type":"cc","channel":1,"number":1})")),
        ZI3PresetError);
}

TEST(PresetWriter, WritesOptionalFieldsOnlyWhenPresentAndReadsBackEqualWithTheSameId) {
    ZI3MIDIPreset preset = ZI3MIDIPreset::zi3FactoryDefault();
    preset.switches[0].color = ZI3SwitchColor::cyan;
    preset.switches[0].output = ZI3MIDIOutput::both;
    preset.switches[0].behavior = ZI3SwitchBehavior::toggle;
    preset.switches[0].initialOn = true;
    preset.switches[1].name = std::nullopt;
    preset.expression->output = ZI3MIDIOutput::din;
    preset.expression->inverted = true;
    preset.prevSwitchIndex = 5;
    preset.nextSwitchIndex = 6;
    preset.resetSwitchIndex = 9;
    // A name with a slash, a middle dot and curly quotes checks that non-ASCII text round-trips.
    preset.name = "Stage / Left · “Live”";

    const nlohmann::json json = preset.toJSON();
    EXPECT_EQ(keysOf(json),
              (std::set<std::string>{"version", "id", "name", "defaultChannel", "switches", "prevSwitchIndex",
                                     "nextSwitchIndex", "resetSwitchIndex", "expression"}));
    // The factory default's fixed id survives toJSON unchanged.
    EXPECT_EQ(json["id"], "00000000-0000-0000-0000-000000000001");
    EXPECT_EQ(keysOf(json["switches"][0]),
              (std::set<std::string>{"index", "type", "behavior", "channel", "number", "onValue", "offValue",
                                     "name", "color", "output", "initialOn"}));
    // switches[1] had its name cleared, so only the seven always-written switch keys remain.
    EXPECT_EQ(keysOf(json["switches"][1]), (std::set<std::string>{"index", "type", "behavior", "channel",
                                                                  "number", "onValue", "offValue"}));
    EXPECT_EQ(json["switches"][0]["color"], "cyan");
    EXPECT_EQ(json["expression"]["output"], "din");

    // fromJSON takes the nlohmann value directly, with no text parsing in between.
    const ZI3MIDIPreset readBack = ZI3MIDIPreset::fromJSON(json);
    EXPECT_EQ(readBack, preset);
    EXPECT_EQ(readBack.id, preset.id);
}

TEST(PresetEquality, IgnoresTheIdButComparesEverythingElse) {
    const ZI3MIDIPreset base = ZI3MIDIPreset::defaultStatic();
    // A copy keeps the id, so the new random id is the only difference here.
    ZI3MIDIPreset otherId = base;
    otherId.id = ZI3UUID::random();
    EXPECT_EQ(base, otherId);

    struct Case {
        const char* what;
        void (*change)(ZI3MIDIPreset&);
    };
    // Each change on its own must break equality. The last case shows that an explicit mac output
    // differs from an absent one, even though the routing tests expect mac when no output is set.
    const Case cases[] = {
        {"name", [](ZI3MIDIPreset& preset) { preset.name += " "; }},
        {"default channel", [](ZI3MIDIPreset& preset) { preset.defaultChannel = 2; }},
        {"PREV", [](ZI3MIDIPreset& preset) { preset.prevSwitchIndex = 1; }},
        {"switch order", [](ZI3MIDIPreset& preset) { std::swap(preset.switches[0], preset.switches[1]); }},
        {"switch initial state", [](ZI3MIDIPreset& preset) { preset.switches[3].initialOn = true; }},
        {"expression absent", [](ZI3MIDIPreset& preset) { preset.expression.reset(); }},
        {"expression output mac versus absent",
         [](ZI3MIDIPreset& preset) { preset.expression->output = ZI3MIDIOutput::mac; }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        ZI3MIDIPreset changed = base;
        testCase.change(changed);
        EXPECT_NE(changed, base);
    }
}

TEST(PresetEnumerations, HaveTheirJSONTextsLabelsAndCaseLists) {
    EXPECT_EQ(zi3::jsonText(ZI3MIDIAction::programChange), "programChange");
    EXPECT_EQ(zi3::jsonText(ZI3SwitchBehavior::toggle), "toggle");
    EXPECT_EQ(zi3::fromJSONText<ZI3MIDIOutput>("both"), ZI3MIDIOutput::both);
    // Parsing a JSON text is case-sensitive, and an unknown text gives nullopt rather than
    // throwing.
    EXPECT_EQ(zi3::fromJSONText<ZI3MIDIOutput>("Both"), std::nullopt);
    std::vector<std::string> colourTexts;
    std::vector<std::string> colourLabels;
    // allSwitchColors fixes the order in which colours are listed. JSON texts are lower case, and
    // labels are capitalised.
    for (const ZI3SwitchColor colour : zi3::allSwitchColors) {
        colourTexts.emplace_back(zi3::jsonText(colour));
        colourLabels.emplace_back(zi3::label(colour));
    }
    EXPECT_EQ(colourTexts, (std::vector<std::string>{"red", "orange", "yellow", "green", "cyan", "purple"}));
    EXPECT_EQ(colourLabels, (std::vector<std::string>{"Red", "Orange", "Yellow", "Green", "Cyan", "Purple"}));
    std::vector<std::string> outputLabels;
    for (const ZI3MIDIOutput output : zi3::allMIDIOutputs) {
        outputLabels.emplace_back(zi3::label(output));
    }
    // Labels need not match JSON texts: the second listed output is labelled "MIDI OUT".
    EXPECT_EQ(outputLabels, (std::vector<std::string>{"Mac", "MIDI OUT", "Both"}));
}
