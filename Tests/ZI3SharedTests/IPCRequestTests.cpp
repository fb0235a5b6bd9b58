/*
 * Checks ZI3IPCRequest against its JSON wire form. Each request is one object with exactly one
 * member naming the case; its value is an object holding named fields or a positional _0. Decoding
 * ignores extra members inside the case and unknown members beside it, but refuses zero or several
 * case names, wrong value types, out-of-range numbers and invalid presets. Encoding refuses
 * non-finite numbers. sameJSON, keyCount and failureOf come from the shared link-message test
 * support.
 */
#include "Link/ZI3IPCRequest.h"
#include "LinkMessageTestSupport.h"

#include "JSON/JSONWriting.h"
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace linkmessages;
using Request = ZI3IPCRequest;

// Writes a preset with zi3::writeJSON, so its text can be spliced into request JSON.
std::string presetText(const ZI3MIDIPreset& preset) {
    return zi3::writeJSON(preset.toJSON());
}

// Each row is read and compared, written back and matched against its JSON, then read again from
// its own encoding, so both directions and the round trip are covered.
TEST(IPCRequest, ReadsEveryCaseFromItsWireFormAndWritesItBack) {
    const ZI3MIDIPreset dynamic = ZI3MIDIPreset::defaultDynamic();
    const ZI3MIDIPreset blank = ZI3MIDIPreset::blankDefault();
    const std::string dynamicText = presetText(dynamic);
    struct Case {
        std::string json;
        Request expected;
    };
    const Case cases[] = {
        {R"({"setSwitch":{"index":3,"pressed":true}})", Request::SetSwitch{3, true}},
        {R"({"setExpression":{"position":0.25}})", Request::SetExpression{0.25}},
        {R"({"testLights":{"mask":65535}})", Request::TestLights{65535}},
        {R"({"setResetPresets":{"_0":[)" + dynamicText + "," + presetText(blank) + "]}}",
         Request::SetResetPresets{{dynamic, blank}}},
        {R"({"setResetPresets":{"_0":[]}})", Request::SetResetPresets{}},
        {R"({"configureResetTrigger":{"_0":{"enabled":true,"type":"cc","channel":16,"number":111}}})",
         Request::ConfigureResetTrigger{ZI3ResetTrigger(true, ZI3MIDIAction::cc, 16, 111)}},
        {R"({"updateToggleDefaults":{"_0":)" + dynamicText + R"(,"active":true}})",
         Request::UpdateToggleDefaults{dynamic, true}},
        {R"({"restoreToggleDefaults":{}})", Request::RestoreToggleDefaults{}},
        {R"({"recallCurrentPreset":{}})", Request::RecallCurrentPreset{}},
        {R"({"resetCurrentToggles":{}})", Request::ResetCurrentToggles{}},
        {R"({"resetToggles":{}})", Request::ResetToggles{}},
        {R"({"restartService":{}})", Request::RestartService{}},
        {R"({"ping":{}})", Request::Ping{}},
        {R"({"getState":{}})", Request::GetState{}},
        {R"({"getPreset":{}})", Request::GetPreset{}},
        {R"({"setPreset":{"_0":)" + dynamicText + "}}", Request::SetPreset{dynamic}},
        {R"({"getCalibration":{}})", Request::GetCalibration{}},
        {R"({"getAudioState":{}})", Request::GetAudioState{}},
        {R"({"setCalibration":{"_0":{"rawMinimum":40,"rawMaximum":613,"inverted":false}}})",
         Request::SetCalibration{{40, 613, false}}},
        {R"({"setDisplay":{"_0":"Vrs1"}})", Request::SetDisplay{"Vrs1"}},
        {R"({"setDisplay":{"_0":""}})", Request::SetDisplay{""}},
    };
    for (const Case& row : cases) {
        const Request read = Request::decode(row.json);
        EXPECT_EQ(read, row.expected) << row.json;
        // Writing must reproduce the row's wire form, so a renamed key or case name fails here
        // even if reading still accepts it.
        EXPECT_TRUE(sameJSON(row.expected.encode(), row.json))
            << row.json << " written as " << row.expected.encode();
        const Request again = Request::decode(read.encode());
        EXPECT_EQ(again, row.expected) << row.json;
        // For the preset case, the id must also come through two readings and one writing.
        if (const auto* preset = std::get_if<Request::SetPreset>(&again.value)) {
            EXPECT_EQ(preset->preset.id, dynamic.id) << "the preset keeps its id";
        }
    }
}

// Accepted here: extra members inside a case, members beside the single case name, an integer 1
// for a double position, a mask at either end of 0 to 65535, and whitespace around the tokens.
TEST(IPCRequest, IgnoresMembersThatNameNoCaseOrValue) {
    struct Case {
        const char* json;
        Request expected;
    };
    const Case cases[] = {
        {R"({"ping":{"extra":1}})", Request::Ping{}},
        {R"({"ping":{},"client":7})", Request::Ping{}},
        {R"({"ping":{},"trace":true})", Request::Ping{}},
        {R"({"setExpression":{"position":1}})", Request::SetExpression{1.0}},
        {R"({"setSwitch":{"index":12,"pressed":false,"note":"range is the service's"}})",
         Request::SetSwitch{12, false}},
        {R"({"testLights":{"mask":0}})", Request::TestLights{0}},
        {R"(  {"getState" : { } }  )", Request::GetState{}},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(Request::decode(row.json), row.expected) << row.json;
    }
}

// Rows with a description must fail with exactly that text; the rest only need decode to fail in
// some way.
TEST(IPCRequest, RefusesMalformedFormsWithTheirTexts) {
    ZI3MIDIPreset badVersion = ZI3MIDIPreset::defaultStatic();
    // Version 2 is one past the supported version 1 and produces the text expected below.
    badVersion.version = 2;
    nlohmann::json withComment = ZI3MIDIPreset::defaultStatic().toJSON();
    withComment["comment"] = "x";
    struct Case {
        const char* shows;
        std::string json;
        std::optional<std::string> description; // nothing: any decoding failure
    };
    const Case cases[] = {
        {"two case names", R"({"ping":{},"getState":{}})", keyCount},
        {"no member at all", R"({})", keyCount},
        {"a case name in another letter case", R"({"Ping":{}})", keyCount},
        {"only members that name no case", R"({"client":7})", keyCount},
        {"a case holding null", R"({"ping":null})", std::nullopt},
        {"a case holding true", R"({"ping":true})", std::nullopt},
        {"a case holding an array", R"({"ping":[]})", std::nullopt},
        {"an array for the document", R"([{"ping":{}}])", std::nullopt},
        {"text that is not JSON", R"({"ping":)", std::nullopt},
        {"a missing pressed", R"({"setSwitch":{"index":3}})", std::nullopt},
        {"a null index", R"({"setSwitch":{"index":null,"pressed":true}})", std::nullopt},
        {"a fractional index", R"({"setSwitch":{"index":3.5,"pressed":true}})", std::nullopt},
        {"a number for pressed", R"({"setSwitch":{"index":3,"pressed":1}})", std::nullopt},
        {"a string for the position", R"({"setExpression":{"position":"0.5"}})", std::nullopt},
        {"a mask of 65536", R"({"testLights":{"mask":65536}})", std::nullopt},
        {"a mask of -1", R"({"testLights":{"mask":-1}})", std::nullopt},
        {"a toggle-default update without active",
         R"({"updateToggleDefaults":{"_0":)" + presetText(ZI3MIDIPreset::defaultStatic()) + "}}",
         std::nullopt},
        {"a number for the display text", R"({"setDisplay":{"_0":12}})", std::nullopt},
        {"null for the display text", R"({"setDisplay":{"_0":null}})", std::nullopt},
        {"a preset that fails validation", R"({"setPreset":{"_0":)" + presetText(badVersion) + "}}",
         "Unsupported preset version: 2; expected 1"},
        {"a preset with an undeclared key", R"({"setPreset":{"_0":)" + zi3::writeJSON(withComment) + "}}",
         "Unknown preset field(s): comment"},
        {"a reset-preset list with one bad preset",
         R"({"setResetPresets":{"_0":[)" + presetText(ZI3MIDIPreset::defaultStatic()) + "," +
             presetText(badVersion) + "]}}",
         "Unsupported preset version: 2; expected 1"},
        {"a calibration without inverted", R"({"setCalibration":{"_0":{"rawMinimum":40,"rawMaximum":613}}})",
         std::nullopt},
        {"a reset trigger without its number",
         R"({"configureResetTrigger":{"_0":{"enabled":true,"type":"cc","channel":16}}})", std::nullopt},
    };
    // failureOf yields the failure text, or nothing when decode returns normally.
    for (const Case& row : cases) {
        const auto failure = failureOf([&] { Request::decode(row.json); });
        ASSERT_TRUE(failure.has_value()) << row.shows;
        if (row.description) {
            EXPECT_EQ(*failure, *row.description) << row.shows;
        }
    }
}

// JSON has no form for infinity or NaN, so encode must throw ZI3EncodingError instead of writing
// invalid text.
TEST(IPCRequest, PositionThatIsNotFiniteCannotBeWritten) {
    for (const double position :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(Request(Request::SetExpression{position}).encode(), ZI3EncodingError) << position;
    }
}

// Fixes the exact text with no spaces, including _0 holding an empty array for an empty preset
// list.
TEST(IPCRequest, CasesWithoutValuesAreWrittenAsEmptyObjects) {
    EXPECT_EQ(Request(Request::Ping{}).encode(), R"({"ping":{}})");
    EXPECT_EQ(Request(Request::SetResetPresets{}).encode(), R"({"setResetPresets":{"_0":[]}})");
    EXPECT_EQ(Request(Request::SetDisplay{"text"}).encode(), R"({"setDisplay":{"_0":"text"}})");
}

} // namespace
