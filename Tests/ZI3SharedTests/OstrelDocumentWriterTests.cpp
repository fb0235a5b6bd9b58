/*
 * Exercises the writer side of OstrelDocument, where OstrelDocument::make turns ZI3MIDIPreset
 * values into a document and optionally layers them over a base document and per-preset source
 * objects. Presets come from compact JSON text through the local helpers, and each test then
 * inspects raw, presets() or encoded(). Together the tests pin down which keys the writer owns,
 * which it carries over, and the capabilities it declares. They also cover the generated actions
 * for unmapped control switches and how those avoid colliding numbers. The rest checks that the
 * writer refuses what the reader would refuse, encodes deterministically, and fails cleanly on
 * values it cannot write.
 */
#include "DocumentTestSupport.h"
#include "Documents/OstrelDocument.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/JSONWriting.h"
#include <cmath>
#include <gtest/gtest.h>

using nlohmann::json;
using namespace zi3::testing;

namespace {

// A preset from its JSON form (the service's preset file shape), so a test reads like the data it uses.
ZI3MIDIPreset preset(const std::string& text) {
    return presetFromJSON(text);
}

// Dynamic because NEXT sits on switch 6, and switch 1's initialOn makes any document holding it
// declare controls.initialState.
const std::string dynamicPreset = std::string(R"({"version": 1, "id": ")") + presetA + R"(", "name": "Verse",
    "nextSwitchIndex": 6, "switches": [
        {"index": 1, "type": "cc", "behavior": "toggle", "channel": 1, "number": 20, "initialOn": true},
        {"index": 6, "type": "cc", "channel": 1, "number": 25}]})";

// No navigation switch, so it is written as static; its calibration fields (rawMinimum,
// rawMaximum, inverted) are the ones later tests show are left out of the written JSON and ignored
// by sameSettings.
const std::string staticPreset = std::string(R"({"version": 1, "id": ")") + presetB + R"(", "name": "Clean",
    "switches": [{"index": 2, "type": "note", "channel": 1, "number": 60, "onValue": 90}],
    "expression": {"channel": 1, "controller": 11, "rawMinimum": 0, "rawMaximum": 1000, "inverted": true,
                   "output": "din"}})";

// Fixes kind library and name "Stage"; without a base the document is fresh and gets a new
// documentId, and without originals each preset object is built from scratch.
OstrelDocument makeLibrary(const std::vector<ZI3MIDIPreset>& presets,
                           const std::optional<json>& base = std::nullopt,
                           const std::map<ZI3UUID, json>& originals = {}) {
    return OstrelDocument::make(OstrelFileKind::library, "Stage", presets, originals, base);
}

// Turns any std::exception into its message and a normal return into "no failure", so tests
// compare outcomes as plain strings; other thrown types still propagate.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// Indexes the raw JSON directly and returns a copy, so the caller must know the preset at that
// position exists.
json controlsOf(const OstrelDocument& document, std::size_t position = 0) {
    return document.raw["data"]["presets"][position]["controls"];
}

} // namespace

TEST(OstrelDocumentWriter, WritesANewDocumentWithTheFormatsKeysOnly) {
    const OstrelDocument document = makeLibrary({preset(dynamicPreset), preset(staticPreset)});
    // nlohmann::json objects keep their keys sorted, so the expected list is alphabetical and also
    // proves no other top-level key was written.
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.raw.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"createdBy", "data", "documentId", "format", "kind",
                                              "requiredCapabilities", "schemaMajor", "schemaMinor"}));
    EXPECT_EQ(document.raw["format"], "org.kestrova.ostrel");
    EXPECT_EQ(document.raw["schemaMajor"], 1);
    EXPECT_EQ(document.raw["schemaMinor"], 0);
    EXPECT_EQ(document.raw["kind"], "library");
    EXPECT_EQ(document.raw["createdBy"], "Tambrook 1.0");
    const std::string documentId = document.raw["documentId"];
    // The id must parse as a UUID and print back identically, i.e. it is stored in canonical form.
    ASSERT_TRUE(ZI3UUID::fromString(documentId));
    EXPECT_EQ(ZI3UUID::fromString(documentId)->string(), documentId);
    // Presets are compared with themselves here, so this only checks name and order and that data
    // holds no further keys; order follows the input order of the presets.
    EXPECT_EQ(document.raw["data"], (json{{"name", "Stage"},
                                          {"order", {presetA, presetB}},
                                          {"presets", document.raw["data"]["presets"]}}));
    EXPECT_EQ(document.raw["data"]["presets"][0]["mode"], "dynamic");
    EXPECT_EQ(document.raw["data"]["presets"][1]["mode"], "static");
    EXPECT_EQ(document.presets()[0], preset(dynamicPreset));
    // Two documents made without a base draw different ids.
    EXPECT_NE(makeLibrary({}).raw["documentId"], document.raw["documentId"]);
}

TEST(OstrelDocumentWriter, TakesSchemaMinorFromTheBaseWhenItIsAnInteger) {
    const struct {
        json baseValue;
        int written;
    } cases[] = {{-3, 0}, {5, 5}, {"5", 0}, {2.5, 0}, {nullptr, 0}};
    for (const auto& row : cases) {
        json base = documentObject();
        base["schemaMinor"] = row.baseValue;
        EXPECT_EQ(makeLibrary({}, base).raw["schemaMinor"], row.written) << row.baseValue;
    }
}

TEST(OstrelDocumentWriter, KeepsTheBasesIdentityAndRefusesOneThatIsNoUUID) {
    json base = documentObject();
    base["documentId"] = "9b2e3c4d-5a6b-4c7d-8e9f-a0b1c2d3e4f5";
    EXPECT_EQ(makeLibrary({}, base).raw["documentId"], "9b2e3c4d-5a6b-4c7d-8e9f-a0b1c2d3e4f5");
    base["documentId"] = "document-1";
    // A base whose documentId is not a UUID makes make throw the support file's generic message
    // instead of replacing the id.
    EXPECT_EQ(failureOf([&] { makeLibrary({}, base); }), generic);
}

// Unknown keys, at top level and inside data, survive unchanged; name, createdBy, order and
// requiredCapabilities are rewritten, so the base's "x.unknown" capability and old order
// disappear.
TEST(OstrelDocumentWriter, CarriesOverKeysItDoesNotOwnAndReplacesThoseItOwns) {
    json base = documentObject();
    base["future"] = {{"url", "https://example.org/a"}};
    base["requiredCapabilities"] = {"x.unknown"};
    base["createdBy"] = "Other 2.0";
    base["data"]["appOrder"] = {3, 1};
    base["data"]["name"] = "Old";
    const OstrelDocument document = makeLibrary({preset(staticPreset)}, base);
    EXPECT_EQ(document.raw["future"], base["future"]);
    EXPECT_EQ(document.raw["data"]["appOrder"], base["data"]["appOrder"]);
    EXPECT_EQ(document.raw["data"]["name"], "Stage");
    EXPECT_EQ(document.raw["createdBy"], "Tambrook 1.0");
    EXPECT_EQ(document.raw["requiredCapabilities"],
              (json{"midi.basic", "navigation.dynamic", "routing.din"}));
    EXPECT_EQ(document.raw["data"]["order"], (json{presetB}));
}

// The three basic capabilities are declared even for an empty library; a RESET index adds
// controls.resetToggles, any initialOn adds controls.initialState, and with both, resetToggles
// comes first although the dynamic preset is listed first.
TEST(OstrelDocumentWriter, DeclaresTheCapabilitiesItsPresetsUse) {
    const json basic = {"midi.basic", "navigation.dynamic", "routing.din"};
    // Declares a RESET index with no switches at all, so the index alone triggers the capability.
    const std::string withReset = std::string(R"({"version": 1, "id": ")") + presetB +
                                  R"(", "name": "R", "resetSwitchIndex": 9, "switches": []})";
    const struct {
        const char* shows;
        std::vector<ZI3MIDIPreset> presets;
        json capabilities;
    } cases[] = {
        {"no preset", {}, basic},
        {"no RESET and no initialOn", {preset(staticPreset)}, basic},
        {"a RESET switch",
         {preset(withReset)},
         {"midi.basic", "navigation.dynamic", "routing.din", "controls.resetToggles"}},
        {"an initialOn",
         {preset(dynamicPreset)},
         {"midi.basic", "navigation.dynamic", "routing.din", "controls.initialState"}},
        {"both",
         {preset(dynamicPreset), preset(withReset)},
         {"midi.basic", "navigation.dynamic", "routing.din", "controls.resetToggles",
          "controls.initialState"}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(makeLibrary(row.presets).raw["requiredCapabilities"], row.capabilities) << row.shows;
    }
}

// Switches 1 (PREV) and 2 (NEXT) have no mapping; each gets a momentary control change with
// onValue 127 and offValue 0, and the expected channel 5 matches defaultChannel here.
TEST(OstrelDocumentWriter, GivesControlSwitchesWithoutMappingAStandInAction) {
    const ZI3MIDIPreset navigation = preset(std::string(R"({"version": 1, "id": ")") + presetA +
                                            R"(", "name": "Nav", "defaultChannel": 5, "prevSwitchIndex": 1,
        "nextSwitchIndex": 2, "switches": [{"index": 3, "type": "cc", "channel": 5, "number": 40}]})");
    const OstrelDocument document = makeLibrary({navigation});
    const auto standIn = [](int index, const char* function, int number) {
        return json{{"index", index},
                    {"function", function},
                    {"actions",
                     {{{"type", "cc"},
                       {"behavior", "momentary"},
                       {"channel", 5},
                       {"number", number},
                       {"onValue", 127},
                       {"offValue", 0}}}}};
    };
    const json controls = controlsOf(document);
    // The mapped switch 3 comes first, followed by the generated PREV and NEXT controls.
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0]["index"], 3);
    EXPECT_EQ(controls[0]["function"], "midi");
    // The numbers in these tests fit 19 plus the switch index: switch 1 gets 20, switch 2 gets 21,
    // and later switch 6 gets 25.
    EXPECT_EQ(controls[1], standIn(1, "prev", 20));
    EXPECT_EQ(controls[2], standIn(2, "next", 21));
    // Read back, the control switches carry the stand-in mappings.
    ASSERT_EQ(document.presets()[0].switches.size(), 3u);
    EXPECT_EQ(document.presets()[0].switches[1].number, 20);

    // When the RESET switch has its own mapping, it is written with function resetToggles and
    // keeps that mapping, cc 99, instead of receiving a generated one.
    const ZI3MIDIPreset reset = preset(std::string(R"({"version": 1, "id": ")") + presetA +
                                       R"(", "name": "R", "resetSwitchIndex": 9,
        "switches": [{"index": 9, "type": "cc", "channel": 1, "number": 99}]})");
    const json resetControls = controlsOf(makeLibrary({reset}));
    ASSERT_EQ(resetControls.size(), 1u);
    EXPECT_EQ(resetControls[0]["function"], "resetToggles");
    EXPECT_EQ(resetControls[0]["actions"][0]["number"], 99);
}

// The first five rows keep 25: a cc without an output key, another channel, a note, or a pedal on
// another channel do not count as a collision. A cc 25 to DIN on channel 1 or the pedal's
// controller 25 moves it to 26. The last row also passes over 26, sent by a switch without an
// output key, and the pedal's 27, landing on 28.
TEST(OstrelDocumentWriter, MovesAStandInThatWouldCollideAndKeepsItOtherwise) {
    // NEXT on switch 6 without a mapping; its stand-in is control change 25 on channel 1 unless that
    // would make the preset invalid.
    const struct {
        const char* shows;
        std::string switches;
        std::string expression;
        std::vector<int> standIns;
    } cases[] = {
        {"nothing else sends 25", "[]", "null", {25}},
        {"a switch sends 25 to the Mac as well",
         R"([{"index": 1, "type": "cc", "channel": 1, "number": 25}])",
         "null",
         {25}},
        {"a switch sends 25 on another channel",
         R"([{"index": 1, "type": "cc", "channel": 2, "number": 25, "output": "din"}])",
         "null",
         {25}},
        {"a note 25 to DIN",
         R"([{"index": 1, "type": "note", "channel": 1, "number": 25, "output": "din"}])",
         "null",
         {25}},
        {"the pedal on another channel",
         "[]",
         R"({"channel": 2, "controller": 25, "rawMinimum": 40,
         "rawMaximum": 613})",
         {25}},
        {"a switch sends 25 to DIN",
         R"([{"index": 1, "type": "cc", "channel": 1, "number": 25, "output": "din"}])",
         "null",
         {26}},
        {"the pedal sends 25",
         "[]",
         R"({"channel": 1, "controller": 25, "rawMinimum": 40, "rawMaximum": 613})",
         {26}},
        {"the next numbers are taken too",
         R"([{"index": 1, "type": "cc", "channel": 1, "number": 25, "output": "both"},
             {"index": 2, "type": "cc", "channel": 1, "number": 26}])",
         R"({"channel": 1, "controller": 27, "rawMinimum": 40, "rawMaximum": 613})",
         {28}},
    };
    for (const auto& row : cases) {
        // Splices each row's switches and expression text into one preset; the text "null" means
        // no expression.
        const ZI3MIDIPreset next = preset(std::string(R"({"version": 1, "id": ")") + presetA +
                                          R"(", "name": "N", "nextSwitchIndex": 6, "switches": )" +
                                          row.switches + R"(, "expression": )" + row.expression + "}");
        const OstrelDocument document = makeLibrary({next});
        const json controls = controlsOf(document);
        // The generated control for switch 6 is written after the mapped switches, so it is the
        // last entry.
        EXPECT_EQ(controls.back()["index"], 6) << row.shows;
        EXPECT_EQ(controls.back()["actions"][0]["number"], row.standIns[0]) << row.shows;
    }

    // Two stand-ins that both collide do not take the same number either.
    const ZI3MIDIPreset both =
        preset(std::string(R"({"version": 1, "id": ")") + presetA +
               R"(", "name": "N", "prevSwitchIndex": 5, "nextSwitchIndex": 6, "switches": [
        {"index": 1, "type": "cc", "channel": 1, "number": 24, "output": "din"},
        {"index": 2, "type": "cc", "channel": 1, "number": 25, "output": "din"}]})");
    // PREV on 5 would get 24 and NEXT on 6 would get 25; both are taken on DIN, so they move to 26
    // and 27 in control order.
    const json controls = controlsOf(makeLibrary({both}));
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(controls[2]["actions"][0]["number"], 26);
    EXPECT_EQ(controls[3]["actions"][0]["number"], 27);
}

// The source object is matched to the edited preset by id. Keys the writer does not own (tags,
// led, curve) survive, while owned content follows the edited preset. The cleared switch name
// removes "name", the extra source action is dropped, and the source's rawMinimum is not kept.
TEST(OstrelDocumentWriter, MergesSourceObjectsKeepingWhatItDoesNotOwn) {
    json source = presetObject(presetA);
    source["tags"] = {"live"};
    source["controls"][0]["led"] = "blink";
    source["controls"][0]["name"] = "Old name";
    source["controls"][0]["actions"][0]["curve"] = "log";
    source["controls"][0]["actions"].push_back({{"type", "note"}, {"channel", 1}, {"number", 1}});
    source["controls"].push_back({{"index", 8}, {"function", "midi"}, {"actions", json::array()}});
    source["expression"]["curve"] = "log";
    source["expression"]["rawMinimum"] = 0;

    ZI3MIDIPreset edited = preset(dynamicPreset);
    edited.switches[0].name.reset();
    edited.expression = preset(staticPreset).expression;

    const OstrelDocument document = makeLibrary({edited}, std::nullopt, {{edited.id, source}});
    const json written = document.raw["data"]["presets"][0];
    EXPECT_EQ(written["tags"], source["tags"]);
    const json& control = written["controls"][0];
    EXPECT_EQ(control["led"], "blink");
    EXPECT_FALSE(control.contains("name"));
    ASSERT_EQ(control["actions"].size(), 1u);
    // The writer spells out every action field, including onValue 127 and offValue 0, which the
    // dynamic preset's text never gave.
    EXPECT_EQ(control["actions"][0], (json{{"curve", "log"},
                                           {"type", "cc"},
                                           {"behavior", "toggle"},
                                           {"channel", 1},
                                           {"number", 20},
                                           {"onValue", 127},
                                           {"offValue", 0},
                                           {"initialOn", true}}));
    // The source's control 8 matches no switch and is dropped.
    EXPECT_EQ(written["controls"].size(), 2u);
    // The calibration never leaves the machine.
    EXPECT_EQ(written["expression"],
              (json{{"curve", "log"}, {"channel", 1}, {"controller", 11}, {"output", "din"}}));
    // The written JSON has no calibration, yet reading back yields 40, 613 and not inverted
    // instead of the edited 0, 1000 and inverted, so those values come from the reader.
    ASSERT_TRUE(document.presets()[0].expression);
    EXPECT_EQ(document.presets()[0].expression->rawMinimum, 40);
    EXPECT_EQ(document.presets()[0].expression->rawMaximum, 613);
    EXPECT_FALSE(document.presets()[0].expression->inverted);

    // Without an expression in the edited preset, the written expression is null even though the
    // source object had one.
    edited.expression.reset();
    EXPECT_TRUE(makeLibrary({edited}, std::nullopt, {{edited.id, source}})
                    .raw["data"]["presets"][0]["expression"]
                    .is_null());
}

// Reads a fixture with added unknown keys, rebuilds originals from the read-back objects, and
// writes it again under a name full of markup characters. Identity, schemaMinor, unknown keys at
// every level and the presets all have to survive.
TEST(OstrelDocumentWriter, RoundTripsADocumentWithUnknownKeys) {
    json original = json::parse(dataFile("preview-library.ostllib"));
    original["future"] = {{"nested", {{"key", "value"}}}};
    original["data"]["presets"][0]["controls"][1]["actions"][0]["curve"] = "log";
    const OstrelDocument read(original.dump());

    std::map<ZI3UUID, json> originals;
    for (std::size_t position = 0; position < read.presets().size(); ++position) {
        // presetObjects() and presets() are indexed in parallel, so position pairs each preset
        // with its own source object.
        originals[read.presets()[position].id] = read.presetObjects()[position];
    }
    const OstrelDocument written =
        OstrelDocument::make(read.kind(), "Gig <Main> & 'Friends'", read.presets(), originals, read.raw);
    EXPECT_EQ(written.raw["future"], original["future"]);
    EXPECT_EQ(written.raw["documentId"], original["documentId"]);
    EXPECT_EQ(written.raw["schemaMinor"], 3);
    EXPECT_EQ(written.raw["data"]["presets"][0]["controls"][1]["actions"][0]["curve"], "log");
    EXPECT_EQ(written.presets(), read.presets());
    // Writing what was written changes nothing more.
    const OstrelDocument again = OstrelDocument::make(written.kind(), "Gig <Main> & 'Friends'",
                                                      written.presets(), originals, written.raw);
    // A second write of the first result gives identical bytes, so the writer is idempotent.
    EXPECT_EQ(again.encoded(), written.encoded());
}

// make applies the reader's rules: a setlist needs dynamic presets with NEXT, a preset file
// exactly one preset, ids must be unique, and field checks report the offending value.
TEST(OstrelDocumentWriter, RefusesWhatTheReaderWouldRefuse) {
    const ZI3MIDIPreset staticOne = preset(staticPreset);
    EXPECT_EQ(
        failureOf([&] { OstrelDocument::make(OstrelFileKind::setlist, "S", {staticOne}, {}, std::nullopt); }),
        "A setlist must contain Dynamic presets with NEXT assigned.");
    EXPECT_EQ(failureOf([&] {
                  OstrelDocument::make(OstrelFileKind::preset, "P", {staticOne, preset(dynamicPreset)}, {},
                                       std::nullopt);
              }),
              "A preset file must contain exactly one preset.");
    EXPECT_EQ(failureOf([&] { makeLibrary({staticOne, staticOne}); }), "Duplicate preset ID in file.");
    ZI3MIDIPreset invalid = staticOne;
    invalid.defaultChannel = 0;
    EXPECT_EQ(failureOf([&] { makeLibrary({invalid}); }), "defaultChannel must be 1...16 (got 0)");
}

// encoded() must give the same bytes on every call, sort keys, break lines, and escape every "/"
// as "\/", including between non-ASCII characters. Decoding those bytes and encoding again
// reproduces them exactly.
TEST(OstrelDocumentWriter, EncodesSortedPrettyAndWithEscapedSlashes) {
    ZI3MIDIPreset named = preset(staticPreset);
    named.name = "A/B";
    json base = documentObject();
    base["zeta"] = "x";
    base["alpha"] = "é/ü";
    const OstrelDocument document = makeLibrary({named}, base);
    const std::string bytes = document.encoded();
    EXPECT_EQ(bytes, document.encoded());
    EXPECT_NE(bytes.find("\"A\\/B\""), std::string::npos);
    EXPECT_NE(bytes.find("\"é\\/ü\""), std::string::npos);
    EXPECT_EQ(bytes.find("A/B"), std::string::npos);
    EXPECT_EQ(bytes.front(), '{');
    EXPECT_EQ(bytes.back(), '}');
    EXPECT_NE(bytes.find('\n'), std::string::npos);
    // Sorting is byte-wise over all keys, so the base's "alpha" lands before createdBy and "zeta"
    // after schemaMinor.
    EXPECT_LT(bytes.find("\"alpha\""), bytes.find("\"createdBy\""));
    EXPECT_LT(bytes.find("\"schemaMinor\""), bytes.find("\"zeta\""));
    EXPECT_EQ(OstrelDocument(bytes).raw, document.raw);
    EXPECT_EQ(OstrelDocument(bytes).encoded(), bytes);
}

// sameSettings ignores calibration (rawMinimum, inverted) and version, but an id, name or switch
// number change makes two presets differ.
TEST(OstrelDocumentWriter, ComparesSettingsWithoutCalibrationOrVersion) {
    const ZI3MIDIPreset verse = preset(dynamicPreset);
    ZI3MIDIPreset recalibrated = preset(staticPreset);
    recalibrated.expression->rawMinimum = 100;
    recalibrated.expression->inverted = false;
    ZI3MIDIPreset otherVersion = verse;
    otherVersion.version = 2;
    ZI3MIDIPreset otherId = verse;
    otherId.id = ZI3UUID::random();
    ZI3MIDIPreset otherName = verse;
    otherName.name = "Verse 2";
    ZI3MIDIPreset otherNumber = verse;
    otherNumber.switches[0].number = 21;
    const struct {
        const char* shows;
        ZI3MIDIPreset left;
        ZI3MIDIPreset right;
        bool same;
    } cases[] = {
        {"itself", verse, verse, true},
        {"only the calibration differs", preset(staticPreset), recalibrated, true},
        {"only the version differs", verse, otherVersion, true},
        {"the id differs", verse, otherId, false},
        {"the name differs", verse, otherName, false},
        {"a switch differs", verse, otherNumber, false},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(OstrelDocument::sameSettings(row.left, row.right), row.same) << row.shows;
    }
}

// Nesting is checked at each entry point (base document, source objects and encoded() on a raw
// document changed after construction) and reported with one message instead of overflowing the
// stack.
TEST(OstrelDocumentWriter, RefusesValuesItCannotWriteWithoutCrashing) {
    const std::string tooDeep = "Document nesting is too deep.";
    const ZI3MIDIPreset verse = preset(dynamicPreset);
    {
        json base = documentObject();
        base["deep"] = nested(100'000);
        const std::optional<json> deepBase(std::move(base));
        EXPECT_EQ(failureOf([&] { OstrelDocument::make(OstrelFileKind::library, "S", {}, {}, deepBase); }),
                  tooDeep);
    }
    {
        std::map<ZI3UUID, json> originals;
        originals.emplace(verse.id, json::object());
        originals[verse.id]["deep"] = nested(100'000);
        EXPECT_EQ(failureOf([&] { makeLibrary({verse}, std::nullopt, originals); }), tooDeep);
    }
    OstrelDocument document = makeLibrary({verse});
    document.raw["deep"] = nested(100'000);
    EXPECT_EQ(failureOf([&] { (void)document.encoded(); }), tooDeep);
    // Removing the deep value first makes sure the next failures come from the numbers alone.
    document.raw.erase("deep");

    // JSON has no literal for NaN or infinity, so encoding either must throw ZI3EncodingError.
    for (const double number : {std::nan(""), HUGE_VAL}) {
        document.raw["bad"] = number;
        EXPECT_THROW((void)document.encoded(), ZI3EncodingError) << number;
    }
}
