/*
 * Tests the document reader through its constructor: each test builds a valid document from the
 * shared support, changes one part, reads it, and sorts the result by the exception thrown.
 * Refusals must be ZI3PresetError with an exact message, while decoding errors count as the
 * parser's when their coding path is empty and as a preset's otherwise. Many cases pair two faults
 * to fix the order in which the reader checks size, nesting, header, capabilities, presets, ids
 * and order; others fix what it must accept, how it reads a fixture, and what presetObjects gives
 * once raw is changed.
 */
#include "DocumentTestSupport.h"
#include "Documents/OstrelDocument.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <functional>
#include <gtest/gtest.h>

using nlohmann::json;
using namespace zi3::testing;

namespace {

// none means the constructor returned; the other three name the layer a refusal came from, so a
// case can demand the right layer as well as the right text.
enum class Failure { none, preset, decoding, parser };

struct Outcome {
    Failure failure = Failure::none;
    std::string message;
};

// Only the reader's two exception types are caught; any other exception escapes and fails the test
// outright.
Outcome readBytes(std::string_view bytes) {
    try {
        OstrelDocument document(bytes);
        return {};
    } catch (const ZI3PresetError& error) {
        return {Failure::preset, error.what()};
    } catch (const ZI3DecodingError& error) {
        // The parser's errors are decoding errors of the top level; those of a preset are deeper.
        return {error.codingPath().empty() ? Failure::parser : Failure::decoding, error.what()};
    }
}

Outcome readDocument(const json& document) {
    return readBytes(document.dump());
}

// Both helpers index with operator[], which on a non-const json creates missing members as null
// instead of throwing, so a change may add the keys it names.
json& firstPreset(json& document) {
    return document["data"]["presets"][0];
}
json& firstControl(json& document) {
    return firstPreset(document)["controls"][0];
}

// One row: a label for failure output, an edit to the base document, and the exact message
// expected.
struct RefusalCase {
    const char* shows;
    std::function<void(json&)> change;
    std::string message;
};

} // namespace

TEST(OstrelDocumentReader, RefusesEachFaultWithTheMessageOfItsStep) {
    // P is the message for a broken preset as a whole, U the one for a broken control; the cases
    // below show which step gives which.
    const std::string P = "Invalid preset identity, mode or controls.";
    const std::string U = "Unsupported control/action. Update Tambrook before importing this file.";
    // Each change starts from a fresh valid document, so a case holds one fault, or two when it
    // fixes which check runs first.
    const RefusalCase cases[] = {
        {"format absent", [](json& d) { d.erase("format"); }, generic},
        {"format not a string", [](json& d) { d["format"] = 1; }, generic},
        {"format of another case", [](json& d) { d["format"] = "org.kestrova.Ostrel"; }, generic},
        {"schemaMajor 2", [](json& d) { d["schemaMajor"] = 2; }, generic},
        {"schemaMajor as text", [](json& d) { d["schemaMajor"] = "1"; }, generic},
        {"schemaMajor absent", [](json& d) { d.erase("schemaMajor"); }, generic},
        {"schemaMinor negative", [](json& d) { d["schemaMinor"] = -1; }, generic},
        {"schemaMinor absent", [](json& d) { d.erase("schemaMinor"); }, generic},
        {"schemaMinor a fraction", [](json& d) { d["schemaMinor"] = 0.5; }, generic},
        {"kind of another case", [](json& d) { d["kind"] = "Library"; }, generic},
        {"kind absent", [](json& d) { d.erase("kind"); }, generic},
        {"documentId not UUID text",
         [](json& d) { d["documentId"] = "9B2E3C4D-5A6B-4C7D-8E9F-A0B1C2D3E4FG"; }, generic},
        {"documentId a number", [](json& d) { d["documentId"] = 7; }, generic},
        {"createdBy null", [](json& d) { d["createdBy"] = nullptr; }, generic},
        {"createdBy absent", [](json& d) { d.erase("createdBy"); }, generic},
        {"requiredCapabilities a string", [](json& d) { d["requiredCapabilities"] = "midi.basic"; }, generic},
        {"requiredCapabilities holding a number", [](json& d) { d["requiredCapabilities"] = {1}; }, generic},
        {"requiredCapabilities absent", [](json& d) { d.erase("requiredCapabilities"); }, generic},
        {"data an array", [](json& d) { d["data"] = json::array(); }, generic},
        {"data absent", [](json& d) { d.erase("data"); }, generic},
        {"presets absent", [](json& d) { d["data"].erase("presets"); }, generic},
        {"presets holding a number", [](json& d) { d["data"]["presets"].push_back(5); }, generic},
        {"presets an object", [](json& d) { d["data"]["presets"] = json::object(); }, generic},
        {"a value 33 levels deep", [](json& d) { d["data"]["extra"] = nested(31); },
         "Document nesting is too deep."},
        {"a wrong format before deep nesting within the parser's bound",
         [](json& d) {
             // The format is checked before the nesting depth when the depth stays within the
             // parser's own bound, so the header fault wins here.
             d["format"] = "other";
             d["deep"] = nested(400);
         },
         generic},
        {"nesting before capabilities",
         [](json& d) {
             // Depth is judged before capabilities, so the unknown capability is never reported.
             d["requiredCapabilities"] = {"x.y"};
             d["deep"] = nested(32);
         },
         "Document nesting is too deep."},
        {"unknown capabilities in file order with repeats",
         [](json& d) {
             // The message lists unknown capabilities in file order, repeats kept, and leaves out
             // a known one such as midi.basic.
             d["requiredCapabilities"] = {"z.last", "midi.basic", "a.first", "z.last"};
         },
         "This file requires a newer Tambrook version: z.last, a.first, z.last."},
        {"capabilities before a broken preset",
         [](json& d) {
             // Capabilities are judged before any preset is decoded, so the missing id goes
             // unseen.
             d["requiredCapabilities"] = {"x.y"};
             firstPreset(d).erase("id");
         },
         "This file requires a newer Tambrook version: x.y."},
        {"preset id absent", [](json& d) { firstPreset(d).erase("id"); }, P},
        {"preset id not UUID text", [](json& d) { firstPreset(d)["id"] = "A"; }, P},
        {"preset name a number", [](json& d) { firstPreset(d)["name"] = 5; }, P},
        {"preset mode of another case", [](json& d) { firstPreset(d)["mode"] = "Dynamic"; }, P},
        {"controls absent", [](json& d) { firstPreset(d).erase("controls"); }, P},
        {"controls holding a number", [](json& d) { firstPreset(d)["controls"].push_back(1); }, P},
        {"ten controls",
         [](json& d) {
             // The loop runs for 2 to 9 and adds eight copies of the first control, making the ten
             // of the case's label, which the reader refuses as a broken preset.
             for (int index = 2; index <= 9; ++index) {
                 firstPreset(d)["controls"].push_back(firstControl(d));
             }
         },
         P},
        {"an empty control", [](json& d) { firstControl(d) = json::object(); }, U},
        {"control index as text", [](json& d) { firstControl(d)["index"] = "1"; }, U},
        {"control index a fraction", [](json& d) { firstControl(d)["index"] = 1.5; }, U},
        {"control function unknown", [](json& d) { firstControl(d)["function"] = "toggle"; }, U},
        {"control function absent", [](json& d) { firstControl(d).erase("function"); }, U},
        {"control without actions", [](json& d) { firstControl(d).erase("actions"); }, U},
        {"control with no action", [](json& d) { firstControl(d)["actions"] = json::array(); }, U},
        {"control with two actions",
         [](json& d) { firstControl(d)["actions"].push_back(firstControl(d)["actions"][0]); }, U},
        {"control with an action that is no object", [](json& d) { firstControl(d)["actions"] = {5}; }, U},
        {"two PREV controls",
         [](json& d) {
             // The pushed copy would share the first control's index, so its index is set to 2,
             // leaving two PREV assignments as the only fault.
             firstPreset(d)["controls"][0]["function"] = "prev";
             firstPreset(d)["controls"].push_back(firstControl(d));
             firstPreset(d)["controls"][2]["index"] = 2;
         },
         "Multiple PREV assignments are not supported."},
        {"two NEXT controls", [](json& d) { firstControl(d)["function"] = "next"; },
         "Multiple NEXT assignments are not supported."},
        {"two RESET controls",
         [](json& d) {
             // Here the copy keeps the first control's index, yet the RESET message comes out, so
             // the repeated function is caught before index uniqueness is validated.
             firstControl(d)["function"] = "resetToggles";
             firstPreset(d)["controls"].push_back(firstControl(d));
         },
         "Multiple RESET assignments are not supported."},
        {"Dynamic with PREV only", [](json& d) { firstPreset(d)["controls"][1]["function"] = "prev"; },
         "Dynamic presets require NEXT; Static presets cannot use PREV/NEXT."},
        {"Static with NEXT", [](json& d) { firstPreset(d)["mode"] = "static"; },
         "Dynamic presets require NEXT; Static presets cannot use PREV/NEXT."},
        {"expression a number", [](json& d) { firstPreset(d)["expression"] = 5; },
         "Invalid expression mapping."},
        {"a preset failing validation", [](json& d) { firstPreset(d)["defaultChannel"] = 17; },
         "defaultChannel must be 1...16 (got 17)"},
        {"validation sees the control index", [](json& d) { firstControl(d)["index"] = 10; },
         "Switch indices must be unique and within 1...9 (got 10)"},
        {"two presets with one id", [](json& d) { d["data"]["presets"][1]["id"] = presetA; },
         "Duplicate preset ID in file."},
        {"a broken later preset before the repeated id",
         [](json& d) {
             // The second preset both repeats the first id and carries an unknown mode; P comes
             // out, so a preset's decoding fault is reported before its repeated id.
             d["data"]["presets"][1]["id"] = presetA;
             d["data"]["presets"][1]["mode"] = "none";
         },
         P},
        {"a preset file with two presets", [](json& d) { d["kind"] = "preset"; },
         "A preset file must contain exactly one preset."},
        {"a preset file with no preset",
         [](json& d) {
             // Order is emptied too, so the only fault left is the preset count of a preset file.
             d["kind"] = "preset";
             d["data"]["presets"] = json::array();
             d["data"]["order"] = json::array();
         },
         "A preset file must contain exactly one preset."},
        {"order absent", [](json& d) { d["data"].erase("order"); }, "Invalid preset order."},
        {"order holding a number", [](json& d) { d["data"]["order"].push_back(1); }, "Invalid preset order."},
        {"order repeating an id", [](json& d) { d["data"]["order"].push_back(presetA); },
         "Preset order contains missing or duplicate references."},
        {"order missing an id", [](json& d) { d["data"]["order"].erase(1); },
         "Preset order contains missing or duplicate references."},
        {"order holding a text that is no UUID", [](json& d) { d["data"]["order"].push_back("B"); },
         "Preset order contains missing or duplicate references."},
        {"order naming an unknown id",
         [](json& d) { d["data"]["order"][1] = "00000000-0000-0000-0000-000000000001"; },
         "Preset order contains missing or duplicate references."},
        {"a setlist with a Static preset",
         [](json& d) {
             // The preset turns Static and its second control, the one holding NEXT as the
             // PREV-only case shows, is removed, so the preset passes the mode rule and only the
             // setlist rule refuses it.
             d["kind"] = "setlist";
             firstPreset(d)["mode"] = "static";
             firstPreset(d)["controls"].erase(1);
         },
         "A setlist must contain Dynamic presets with NEXT assigned."},
        {"an empty setlist",
         [](json& d) {
             // An empty setlist is refused with the same message as one holding a Static preset.
             d["kind"] = "setlist";
             d["data"]["presets"] = json::array();
             d["data"]["order"] = json::array();
         },
         "A setlist must contain Dynamic presets with NEXT assigned."},
    };
    // Every refusal must be a ZI3PresetError; the outcome's message is printed with the kind, so a
    // case that threw another type is easy to tell.
    for (const RefusalCase& row : cases) {
        json document = documentObject();
        row.change(document);
        const Outcome outcome = readDocument(document);
        EXPECT_EQ(outcome.failure, Failure::preset) << row.shows << ": " << outcome.message;
        EXPECT_EQ(outcome.message, row.message) << row.shows;
    }
}

// Each case here must fail as a parser error, a decoding error with an empty coding path, whether
// the bytes are not JSON at all or a scalar at the top.
TEST(OstrelDocumentReader, BytesThatAreNoDocumentObjectFailInTheParser) {
    const struct {
        const char* shows;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"not JSON", "preset"},
        {"a bare number", "5"},
        {"a bare string", "\"org.kestrova.ostrel\""},
        {"truncated", documentObject().dump().substr(0, 120)},
        {"ill-formed UTF-8 in a string", "{\"format\": \"\xFF\"}"},
        {"a number beyond any double", "{\"schemaMinor\": 1e999}"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(readBytes(row.bytes).failure, Failure::parser) << row.shows;
    }
    // A top-level array is well-formed JSON and must be refused with the generic message, also
    // when it wraps a document-like object.
    EXPECT_EQ(readBytes(std::string("[]")).message, generic);
    EXPECT_EQ(readBytes(std::string("[{\"format\": \"org.kestrova.ostrel\"}]")).message, generic);
}

// Faults in a control's name, an action or the expression must surface as decoding errors with a
// coding path, not be turned into the preset or control refusal texts used for other faults.
TEST(OstrelDocumentReader, DecodingErrorsOfActionsAndExpressionsPassUnchanged) {
    const struct {
        const char* shows;
        std::function<void(json&)> change;
    } cases[] = {
        {"a control name that is a number", [](json& d) { firstControl(d)["name"] = 7; }},
        {"an action type of another case", [](json& d) { firstControl(d)["actions"][0]["type"] = "CC"; }},
        {"an action without a number", [](json& d) { firstControl(d)["actions"][0].erase("number"); }},
        {"an expression without a controller",
         [](json& d) { firstPreset(d)["expression"].erase("controller"); }},
    };
    for (const auto& row : cases) {
        json document = documentObject();
        row.change(document);
        EXPECT_EQ(readDocument(document).failure, Failure::decoding) << row.shows;
    }
}

// Every case here must read without any exception; the empty change relies on the base document
// being valid as it stands.
TEST(OstrelDocumentReader, AcceptsWhatTheFormatLeavesOpen) {
    const struct {
        const char* shows;
        std::function<void(json&)> change;
    } cases[] = {
        {"schemaMinor 42", [](json& d) { d["schemaMinor"] = 42; }},
        {"an empty requiredCapabilities", [](json& d) { d["requiredCapabilities"] = json::array(); }},
        {"every capability",
         [](json& d) {
             // All five capabilities are known to the reader, so none of them is reported as
             // needing a newer version.
             d["requiredCapabilities"] = {"midi.basic", "navigation.dynamic", "routing.din",
                                          "controls.resetToggles", "controls.initialState"};
         }},
        {"any createdBy", [](json& d) { d["createdBy"] = ""; }},
        {"a lower-case documentId",
         [](json& d) { d["documentId"] = "9b2e3c4d-5a6b-4c7d-8e9f-a0b1c2d3e4f5"; }},
        {"a data name of another type", [](json& d) { d["data"]["name"] = 3; }},
        {"no data name", [](json& d) { d["data"].erase("name"); }},
        {"order in lower case",
         [](json& d) {
             d["data"]["order"] = {"7c9e6679-7425-40de-944b-e07fc1f90ae7",
                                   "3f2504e0-4f89-41d3-9a0c-0305e82c3301"};
         }},
        {"unknown keys at every level",
         [](json& d) {
             // Unknown keys are ignored at every level, from the top object down to the action and
             // the expression.
             d["future"] = {{"a", 1}};
             d["data"]["appKey"] = "x";
             firstPreset(d)["tags"] = {"live"};
             firstControl(d)["led"] = "blink";
             firstControl(d)["actions"][0]["curve"] = "log";
             firstPreset(d)["expression"]["curve"] = "log";
         }},
        {"an index and a name inside the action",
         [](json& d) {
             // An action's own index and name keys are ignored even with values that would be out
             // of range or of the wrong type on a control.
             firstControl(d)["actions"][0]["index"] = 12;
             firstControl(d)["actions"][0]["name"] = 12;
         }},
        {"a Static preset with RESET on switch 9",
         [](json& d) {
             // Turning the NEXT control into RESET on switch 9 leaves a Static preset with no PREV
             // or NEXT, which the mode rule allows.
             firstPreset(d)["mode"] = "static";
             firstPreset(d)["controls"][1]["function"] = "resetToggles";
             firstPreset(d)["controls"][1]["index"] = 9;
         }},
        {"a Dynamic preset without PREV", [](json&) {}},
        {"no expression key", [](json& d) { firstPreset(d).erase("expression"); }},
        {"a scalar 32 levels deep", [](json& d) { d["data"]["extra"] = nested(30); }},
        {"an empty array 32 levels deep", [](json& d) { d["extra"] = nested(31, json::array()); }},
    };
    for (const auto& row : cases) {
        json document = documentObject();
        row.change(document);
        const Outcome outcome = readDocument(document);
        EXPECT_EQ(outcome.failure, Failure::none) << row.shows << ": " << outcome.message;
    }
}

TEST(OstrelDocumentReader, ReadsPresetsOrderAndRawAsWritten) {
    const std::string bytes = dataFile("preview-library.ostllib");
    const OstrelDocument document(bytes);
    EXPECT_EQ(document.kind(), OstrelFileKind::library);
    // raw holds the whole parsed document as read, compared here with a plain parse of the same
    // bytes.
    EXPECT_EQ(document.raw, json::parse(bytes));
    ASSERT_EQ(document.presets().size(), 2u);
    ASSERT_EQ(document.order().size(), 2u);
    // order() follows the file's order list, which puts presetB first, independent of the presets
    // array.
    EXPECT_EQ(document.order()[0].string(), presetB);
    EXPECT_EQ(document.order()[1].string(), presetA);

    const ZI3MIDIPreset& clean = document.presets()[0];
    EXPECT_EQ(clean.id.string(), presetA);
    EXPECT_EQ(clean.name, "Clean & \"Quiet\"");
    EXPECT_EQ(clean.version, 1);
    EXPECT_EQ(clean.switches.size(), 4u);
    EXPECT_FALSE(clean.expression.has_value());
    EXPECT_FALSE(clean.prevSwitchIndex || clean.nextSwitchIndex || clean.resetSwitchIndex);

    const ZI3MIDIPreset& lead = document.presets()[1];
    // The navigation indices come from the switch numbers of the controls holding PREV, NEXT and
    // RESET; switches[4] below has index 9, matching resetSwitchIndex.
    EXPECT_EQ(lead.defaultChannel, 2);
    EXPECT_EQ(lead.prevSwitchIndex, 5);
    EXPECT_EQ(lead.nextSwitchIndex, 6);
    EXPECT_EQ(lead.resetSwitchIndex, 9);
    ASSERT_EQ(lead.switches.size(), 5u);
    EXPECT_EQ(lead.switches[3].name, "Next song");
    EXPECT_EQ(lead.switches[4].index, 9);
    // The calibration in the file is not the document's: the pedal reads with the standard range.
    ASSERT_TRUE(lead.expression.has_value());
    EXPECT_EQ(lead.expression->rawMinimum, 40);
    EXPECT_EQ(lead.expression->rawMaximum, 613);
    EXPECT_FALSE(lead.expression->inverted);
    EXPECT_EQ(lead.expression->output, ZI3MIDIOutput::both);

    // presetObjects follows the presets array, not order(), so its second entry is presetB.
    const std::vector<json> objects = document.presetObjects();
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1]["id"], presetB);
}

TEST(OstrelDocumentReader, ReadsAbsentOrNonIntegerDefaultChannelAsOne) {
    // A string, a fraction and null all read as channel 1 instead of failing, unlike the integer
    // 17 that validation refuses.
    for (const json& value : {json("3"), json(2.5), json(nullptr)}) {
        json document = documentObject();
        firstPreset(document)["defaultChannel"] = value;
        EXPECT_EQ(OstrelDocument(document.dump()).presets()[0].defaultChannel, 1) << value;
    }
    json document = documentObject();
    firstPreset(document).erase("defaultChannel");
    EXPECT_EQ(OstrelDocument(document.dump()).presets()[0].defaultChannel, 1);
}

// A file of exactly maximumBytes is accepted: the valid document is padded with trailing spaces,
// which JSON permits, up to that size.
TEST(OstrelDocumentReader, JudgesTheSizeBeforeTheContent) {
    std::string bytes = documentObject().dump();
    bytes.resize(OstrelDocument::maximumBytes, ' ');
    EXPECT_EQ(readBytes(bytes).failure, Failure::none);
    bytes.push_back(' ');
    EXPECT_EQ(readBytes(bytes).message, "File exceeds the 10 MB limit.");
    // Unbalanced braces of that length still give the size message, not a parser or nesting one,
    // so the size is judged before any parsing.
    EXPECT_EQ(readBytes(std::string(OstrelDocument::maximumBytes + 1, '{')).message,
              "File exceeds the 10 MB limit.");
}

TEST(OstrelDocumentReader, AcceptsAtMost4096PresetsAndCountsThemBeforeDecodingAny) {
    json document = documentObject();
    json& presets = document["data"]["presets"];
    json& order = document["data"]["order"];
    presets = json::array();
    order = json::array();
    // The smallest valid preset object keeps the test quick.
    const json preset = {{"id", presetA}, {"name", "P"}, {"mode", "static"}, {"controls", json::array()}};
    // Each copy gets a fresh random id that is listed in order too, so ids stay unique and the
    // order check passes for all 4096 presets.
    for (int number = 0; number < 4096; ++number) {
        const std::string id = ZI3UUID::random().string();
        presets.push_back(preset);
        presets.back()["id"] = id;
        order.push_back(id);
    }
    EXPECT_EQ(readDocument(document).failure, Failure::none);
    // A 4097th object that would fail to decode: the count decides first.
    presets.push_back(json::object());
    EXPECT_EQ(readDocument(document).message, generic);
}

TEST(OstrelDocumentReader, RefusesHostileNestingWithoutCrashing) {
    // Three million levels are far past any limit; every case must end in the nesting message
    // instead of crashing the reader.
    const std::size_t levels = 3'000'000;
    const struct {
        const char* shows;
        std::string bytes;
    } cases[] = {
        {"arrays inside the data object",
         "{\"data\": " + std::string(levels, '[') + std::string(levels, ']') + "}"},
        {"objects at the top level",
         [&] {
             std::string text;
             // levels / 6 gives 500,000 openings of five characters each; since the expected
             // message is the nesting one, these sizes all pass the size check.
             for (std::size_t level = 0; level < levels / 6; ++level) {
                 text += "{\"a\":";
             }
             return text + "1" + std::string(levels / 6, '}');
         }()},
        {"unterminated arrays", std::string(levels, '[')},
        {"just beyond the parser's bound", "{\"x\": " + std::string(600, '[') + std::string(600, ']') + "}"},
    };
    // Every case, the unterminated arrays included, must give the nesting message and not a parser
    // error.
    for (const auto& row : cases) {
        EXPECT_EQ(readBytes(row.bytes).message, "Document nesting is too deep.") << row.shows;
    }
}

TEST(OstrelDocumentReader, GivesNoPresetObjectsWhenRawNoLongerHoldsThem) {
    const struct {
        const char* shows;
        std::function<void(json&)> change;
    } cases[] = {
        {"no data", [](json& raw) { raw.erase("data"); }},
        {"data an array", [](json& raw) { raw["data"] = json::array(); }},
        {"no presets", [](json& raw) { raw["data"].erase("presets"); }},
        {"presets an object", [](json& raw) { raw["data"]["presets"] = json::object(); }},
        {"presets holding a number", [](json& raw) { raw["data"]["presets"].push_back(1); }},
    };
    for (const auto& row : cases) {
        // Each case starts from a fresh document whose presetObjects gives two entries, then edits
        // the public raw member directly.
        OstrelDocument document(documentObject().dump());
        ASSERT_EQ(document.presetObjects().size(), 2u);
        row.change(document.raw);
        // presetObjects reads raw anew on each call and gives nothing at all once its shape no
        // longer fits, even when only one added element is wrong.
        EXPECT_TRUE(document.presetObjects().empty()) << row.shows;
    }
}
