/*
 * Checks the rules and JSON forms of three link types: ZI3ConnectionState with its descriptions,
 * equality and one-key JSON; ZI3CalibrationSettings with its bounds check; and OstrelAudioStatus
 * with its required and optional keys. Decoding failures are caught through failureOf. Each
 * decoder is tried on hand-written JSON and on its own toJSON output, so writing and reading must
 * agree.
 */
#include "Audio/OstrelAudioStatus.h"
#include "Link/ZI3CalibrationSettings.h"
#include "Link/ZI3ConnectionState.h"
#include "LinkMessageTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace linkmessages;
using State = ZI3ConnectionState;

TEST(ConnectionState, DescribesItselfAndSaysWhetherItIsConnected) {
    struct Case {
        State state;
        std::string description;
        bool connected;
    };
    // Firmware numbers are printed as given, zero and negatives included, and only connected
    // states report being connected.
    const Case cases[] = {
        {State::disconnected(), "Disconnected", false},
        {State::connecting(), "Connecting...", false},
        {State::connected(13), "Connected (Firmware v13)", true},
        {State::connected(0), "Connected (Firmware v0)", true},
        {State::connected(-1), "Connected (Firmware v-1)", true},
        {State::error(""), "Error: ", false},
        {State::error("USB pipe stalled"), "Error: USB pipe stalled", false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(row.state.statusDescription(), row.description);
        EXPECT_EQ(row.state.isConnected(), row.connected) << row.description;
    }
}

TEST(ConnectionState, EqualityComparesCaseValuesAndCanonicallyEquivalentTexts) {
    struct Case {
        const char* shows;
        State left;
        State right;
        bool equal;
    };
    // Error texts compare equal when they are canonically equivalent: é as one code point matches
    // e followed by a combining acute accent, while letter case still counts.
    const Case cases[] = {
        {"same firmware", State::connected(13), State::connected(13), true},
        {"other firmware", State::connected(13), State::connected(14), false},
        {"disconnected and connecting", State::disconnected(), State::connecting(), false},
        {"texts in other letter case", State::error("Lost"), State::error("lost"), false},
        {"precomposed and combining accent", State::error("caf\xC3\xA9"), State::error("cafe\xCC\x81"), true},
        {"an error and a connected state", State::error("13"), State::connected(13), false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(row.left == row.right, row.equal) << row.shows;
    }
}

TEST(ConnectionState, ReadsItsJSONFormAndRefusesOthers) {
    struct Case {
        std::string json;
        std::optional<State> expected; // nothing: refused
    };
    // A state is an object with exactly one key naming its case, and that key is case-sensitive.
    // connecting ignores a firmware field, error keeps its text under "_0" and ignores other
    // fields, and connected needs an integer firmware.
    const Case cases[] = {
        {R"({"disconnected":{}})", State::disconnected()},
        {R"({"connecting":{"firmware":13}})", State::connecting()},
        {R"({"connected":{"firmware":13}})", State::connected(13)},
        {R"({"error":{"_0":"x","firmware":1}})", State::error("x")},
        {R"({"connected":{}})", std::nullopt},
        {R"({"connected":{"firmware":"13"}})", std::nullopt},
        {R"({"error":{}})", std::nullopt},
        {R"({"disconnected":{},"connecting":{}})", std::nullopt},
        {R"({"Disconnected":{}})", std::nullopt},
    };
    for (const Case& row : cases) {
        const auto json = nlohmann::json::parse(row.json);
        if (row.expected) {
            EXPECT_EQ(State::fromJSON(json), *row.expected) << row.json;
            EXPECT_EQ(State::fromJSON(row.expected->toJSON()), *row.expected) << row.json;
        } else {
            EXPECT_TRUE(failureOf([&] { State::fromJSON(json); }).has_value()) << row.json;
        }
    }
    // Two case keys fail with keyCount specifically.
    EXPECT_EQ(
        failureOf([] { State::fromJSON(nlohmann::json::parse(R"({"disconnected":{},"connecting":{}})")); }),
        keyCount);
    // Writing an error emits only its "_0" text.
    EXPECT_EQ(State::error("x").toJSON(), nlohmann::json::parse(R"({"error":{"_0":"x"}})"));
}

TEST(CalibrationSettings, IsValidOnlyForOrderedBoundsWithin16Bits) {
    struct Case {
        ZI3CalibrationSettings settings;
        bool valid;
    };
    // Valid means 0 ≤ rawMinimum < rawMaximum ≤ 65535; equal bounds fail, and inverted plays no
    // part.
    const Case cases[] = {
        {{0, 65535, false}, true}, {{40, 613, true}, true},   {{0, 0, false}, false},
        {{613, 40, false}, false}, {{-1, 613, false}, false}, {{40, 65536, false}, false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(row.settings.isValid(), row.valid)
            << row.settings.rawMinimum << " " << row.settings.rawMaximum;
    }
    // standard() is 40 to 613, not inverted.
    EXPECT_EQ(ZI3CalibrationSettings::standard(), (ZI3CalibrationSettings{40, 613, false}));
}

TEST(CalibrationSettings, ReadsValuesUncheckedAndRefusesMissingOrMistypedKeys) {
    struct Case {
        std::string json;
        std::optional<ZI3CalibrationSettings> expected; // nothing: refused
    };
    // fromJSON checks no bounds, so 613 over 40 is read as is. All three keys are required with
    // their exact types, extra keys are ignored, and an array is refused.
    const Case cases[] = {
        {R"({"rawMinimum":613,"rawMaximum":40,"inverted":true})", ZI3CalibrationSettings{613, 40, true}},
        {R"({"rawMinimum":40,"rawMaximum":613,"inverted":false,"note":1})",
         ZI3CalibrationSettings{40, 613, false}},
        {R"({"rawMinimum":40,"rawMaximum":613})", std::nullopt},
        {R"({"rawMinimum":40,"rawMaximum":613,"inverted":0})", std::nullopt},
        {R"({"rawMinimum":"40","rawMaximum":613,"inverted":false})", std::nullopt},
        {R"([40,613,false])", std::nullopt},
    };
    for (const Case& row : cases) {
        const auto json = nlohmann::json::parse(row.json);
        if (row.expected) {
            EXPECT_EQ(ZI3CalibrationSettings::fromJSON(json), *row.expected) << row.json;
            EXPECT_EQ(ZI3CalibrationSettings::fromJSON(row.expected->toJSON()), *row.expected) << row.json;
        } else {
            EXPECT_TRUE(failureOf([&] { ZI3CalibrationSettings::fromJSON(json); }).has_value()) << row.json;
        }
    }
}

TEST(AudioStatus, ReadsRequiredKeysOptionalPitchAndRefusesValuesThatDoNotFit) {
    // inputMissing is 2^64 - 1, the largest value that fits, and outputPeak is the integer 1, read
    // as 1.0; the unknown key "later" is ignored.
    const nlohmann::json complete = nlohmann::json::parse(
        R"({"ready":true,"profileID":1,"sampleRate":48000,"clients":2,"inputPeak":0.5,"outputPeak":1,)"
        R"("inputMissing":18446744073709551615,"outputMissing":0,"usbErrors":7,"pitchHz":440.5,"pitchConfidence":0.9,)"
        R"("later":"ignored"})");
    const OstrelAudioStatus status = OstrelAudioStatus::fromJSON(complete);
    EXPECT_TRUE(status.ready);
    EXPECT_EQ(status.sampleRate, 48000u);
    EXPECT_EQ(status.outputPeak, 1.0);
    EXPECT_EQ(status.inputMissing, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(status.pitchHz, 440.5);
    EXPECT_EQ(OstrelAudioStatus::fromJSON(status.toJSON()), status);

    // pitchHz and pitchConfidence are optional: a missing key and a null read the same, and an
    // absent value is left out when written.
    for (const char* key : {"pitchHz", "pitchConfidence"}) {
        nlohmann::json missing = complete;
        missing.erase(key);
        nlohmann::json null = complete;
        null[key] = nullptr;
        const OstrelAudioStatus read = OstrelAudioStatus::fromJSON(missing);
        EXPECT_FALSE(std::string(key) == "pitchHz" ? read.pitchHz.has_value()
                                                   : read.pitchConfidence.has_value())
            << key;
        EXPECT_EQ(OstrelAudioStatus::fromJSON(missing), OstrelAudioStatus::fromJSON(null)) << key;
        EXPECT_FALSE(OstrelAudioStatus::fromJSON(missing).toJSON().contains(key)) << key;
    }
    // Every other key is required.
    for (const char* key : {"ready", "profileID", "sampleRate", "clients", "inputPeak", "outputPeak",
                            "inputMissing", "outputMissing", "usbErrors"}) {
        nlohmann::json missing = complete;
        missing.erase(key);
        EXPECT_TRUE(failureOf([&] { OstrelAudioStatus::fromJSON(missing); }).has_value()) << key;
    }
    struct Case {
        const char* key;
        nlohmann::json value;
    };
    // clients must fit 32 unsigned bits, sampleRate must be an integer, counters can't be
    // negative, ready must be a boolean, and numbers given as strings are refused.
    const Case misfits[] = {
        {"clients", -1}, {"clients", 4294967296}, {"sampleRate", 1.5}, {"usbErrors", -1},
        {"ready", 1},    {"inputPeak", "0.5"},    {"pitchHz", "440"},
    };
    for (const Case& row : misfits) {
        nlohmann::json changed = complete;
        changed[row.key] = row.value;
        EXPECT_TRUE(failureOf([&] { OstrelAudioStatus::fromJSON(changed); }).has_value())
            << row.key << " " << row.value.dump();
    }
}

// Writing refuses a non-finite peak, and a present NaN pitch confidence, with ZI3EncodingError.
TEST(AudioStatus, NumbersThatAreNotFiniteCannotBeWritten) {
    OstrelAudioStatus status;
    status.outputPeak = std::numeric_limits<double>::infinity();
    EXPECT_THROW(status.toJSON(), ZI3EncodingError);
    status.outputPeak = 0;
    status.pitchConfidence = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(status.toJSON(), ZI3EncodingError);
}

} // namespace
