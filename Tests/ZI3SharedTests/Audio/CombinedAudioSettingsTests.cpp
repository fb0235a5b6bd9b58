/*
 * Checks OstrelCombinedAudioSettings in three stages. validated() either returns the settings
 * unchanged or throws one ZI3PresetError, whichever rule broke. toJSON() writes exactly six keys
 * and refuses gains that are not finite. fromJSON() demands every key with its exact JSON type but
 * checks no ranges. Each table test starts from the default settings and changes one field, so a
 * row isolates a single rule.
 */
#include "Audio/OstrelCombinedAudioSettings.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/JSONWriting.h"
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Settings = OstrelCombinedAudioSettings;

// Shared by the validation, encoding and equality tests as non-finite values that every rule must
// reject.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// The defaults are profile 94, stereo routes both ways, two 0 dB input gains, -12 dB output and
// unmuted; validated() must return them equal, so they pass every rule checked below.
TEST(CombinedAudioSettings, DefaultsAreValidAndReturnedUnchanged) {
    const Settings defaults;
    EXPECT_EQ(defaults.profileID, 94u);
    EXPECT_EQ(defaults.inputRoute, "stereo");
    EXPECT_EQ(defaults.outputRoute, "stereo");
    EXPECT_EQ(defaults.inputGainDB, (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(defaults.outputGainDB, -12.0);
    EXPECT_FALSE(defaults.outputMuted);
    EXPECT_EQ(defaults.validated(), defaults);
}

TEST(CombinedAudioSettings, ValidationRefusesEveryBrokenRuleWithOneMessage) {
    // shows labels the row in failure output; valid says whether validated() should return rather
    // than throw.
    struct Case {
        const char* shows;
        std::function<void(Settings&)> change;
        bool valid;
    };
    // From these rows the accepted values are: profile 94 or 98; input routes stereo, mono or
    // input2, with exact case and no blanks; output routes stereo or swap; exactly two finite
    // input gains, each within -60 to 12 dB; a finite output gain within -60 to 0 dB. Bounds are
    // inclusive: -60 and 12 pass while 12.5 and -60.5 fail.
    const Case cases[] = {
        {"profile 98", [](Settings& s) { s.profileID = 98; }, true},
        {"profile 95", [](Settings& s) { s.profileID = 95; }, false},
        {"profile 0", [](Settings& s) { s.profileID = 0; }, false},
        {"input route mono", [](Settings& s) { s.inputRoute = "mono"; }, true},
        {"input route input2", [](Settings& s) { s.inputRoute = "input2"; }, true},
        {"input route Stereo", [](Settings& s) { s.inputRoute = "Stereo"; }, false},
        {"input route with a blank", [](Settings& s) { s.inputRoute = "stereo "; }, false},
        {"input route swap", [](Settings& s) { s.inputRoute = "swap"; }, false},
        {"output route swap", [](Settings& s) { s.outputRoute = "swap"; }, true},
        {"output route input1", [](Settings& s) { s.outputRoute = "input1"; }, false},
        {"output route empty", [](Settings& s) { s.outputRoute = ""; }, false},
        {"one input gain", [](Settings& s) { s.inputGainDB = {0.0}; }, false},
        {"three input gains",
         [](Settings& s) {
             s.inputGainDB = {0.0, 0.0, 0.0};
         },
         false},
        {"no input gains", [](Settings& s) { s.inputGainDB = {}; }, false},
        {"input gains at the limits",
         [](Settings& s) {
             s.inputGainDB = {-60.0, 12.0};
         },
         true},
        {"first input gain 12.5",
         [](Settings& s) {
             s.inputGainDB = {12.5, 0.0};
         },
         false},
        {"second input gain -60.5",
         [](Settings& s) {
             s.inputGainDB = {0.0, -60.5};
         },
         false},
        {"input gain not a number",
         [](Settings& s) {
             s.inputGainDB = {0.0, nan};
         },
         false},
        {"input gain infinite",
         [](Settings& s) {
             s.inputGainDB = {-infinity, 0.0};
         },
         false},
        {"output gain 0", [](Settings& s) { s.outputGainDB = 0.0; }, true},
        {"output gain -60", [](Settings& s) { s.outputGainDB = -60.0; }, true},
        {"output gain 0.5", [](Settings& s) { s.outputGainDB = 0.5; }, false},
        {"output gain -60.5", [](Settings& s) { s.outputGainDB = -60.5; }, false},
        {"output gain infinite", [](Settings& s) { s.outputGainDB = infinity; }, false},
        {"output gain not a number", [](Settings& s) { s.outputGainDB = nan; }, false},
        {"muted", [](Settings& s) { s.outputMuted = true; }, true},
    };
    for (const Case& row : cases) {
        Settings settings;
        row.change(settings);
        std::optional<std::string> error;
        try {
            // On success the result must keep the profile and the gain count, checked against the
            // changed copy rather than the defaults.
            const Settings checked = settings.validated();
            EXPECT_EQ(checked.profileID, settings.profileID) << row.shows;
            EXPECT_EQ(checked.inputGainDB.size(), settings.inputGainDB.size()) << row.shows;
        } catch (const ZI3PresetError& failure) {
            error = failure.description();
        }
        // An empty error means validated() returned; every failing row must give the same single
        // message, so the text does not tell which rule broke.
        EXPECT_EQ(error,
                  row.valid ? std::nullopt : std::optional<std::string>("Invalid combined Audio settings"))
            << row.shows;
    }
}

TEST(CombinedAudioSettings, EncodesTheSixKeysAndReadsThemBackUnvalidated) {
    Settings settings;
    settings.profileID = 95; // decoding does not validate
    settings.inputRoute = "input1";
    // Three gains and an output of -70 dB would fail validation too, yet encoding and decoding
    // carry them through untouched.
    settings.inputGainDB = {-3.5, 6.0, 1.0};
    settings.outputGainDB = -70.0;
    settings.outputMuted = true;
    const nlohmann::json encoded = settings.toJSON();
    const nlohmann::json expected = {
        {"profileID", 95},         {"inputRoute", "input1"},
        {"outputRoute", "stereo"}, {"inputGainDB", {-3.5, 6.0, 1.0}},
        {"outputGainDB", -70.0},   {"outputMuted", true},
    };
    EXPECT_EQ(encoded, expected);
    // The equality above does not by itself fix which JSON kind each value was stored as, so
    // profileID must be an integer and outputMuted a boolean.
    EXPECT_TRUE(encoded["profileID"].is_number_integer());
    EXPECT_TRUE(encoded["outputMuted"].is_boolean());
    EXPECT_EQ(Settings::fromJSON(encoded), settings);
}

TEST(CombinedAudioSettings, RequiresAllSixKeysWithValuesOfTheirExactTypes) {
    // Starting from the encoded defaults means each row breaks one key only; a removed key and a
    // null value are both refused.
    const nlohmann::json complete = Settings().toJSON();
    for (const char* key :
         {"profileID", "inputRoute", "outputRoute", "inputGainDB", "outputGainDB", "outputMuted"}) {
        nlohmann::json missing = complete;
        missing.erase(key);
        EXPECT_THROW(Settings::fromJSON(missing), ZI3DecodingError) << key;
        nlohmann::json null = complete;
        null[key] = nullptr;
        EXPECT_THROW(Settings::fromJSON(null), ZI3DecodingError) << key;
    }
    struct Case {
        const char* key;
        nlohmann::json value;
        bool accepted;
    };
    // profileID must be an integer that fits 32 unsigned bits: 4294967295 passes, while
    // 4294967296, -1 and 94.5 fail. inputGainDB must be an array of numbers, but its length is not
    // checked when reading, so an empty array passes. An integer output gain such as -12 is read
    // as a number, while strings never stand in for a number or a boolean.
    const Case cases[] = {
        {"profileID", "94", false},
        {"profileID", -1, false},
        {"profileID", 4294967296u, false},
        {"profileID", 4294967295u, true},
        {"profileID", 94.5, false},
        {"inputRoute", 1, false},
        {"outputRoute", nlohmann::json::array({"stereo"}), false},
        {"inputGainDB", nlohmann::json::array({0, "0"}), false},
        {"inputGainDB", nlohmann::json::object(), false},
        {"inputGainDB", 0, false},
        {"inputGainDB", nlohmann::json::array(), true},
        {"outputGainDB", "-12", false},
        {"outputGainDB", -12, true},
        {"outputMuted", 0, false},
        {"outputMuted", "false", false},
    };
    for (const Case& row : cases) {
        nlohmann::json changed = complete;
        changed[row.key] = row.value;
        bool accepted = true;
        try {
            Settings::fromJSON(changed);
        } catch (const ZI3DecodingError&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, row.accepted) << row.key << " " << row.value.dump();
    }
    nlohmann::json extra = complete;
    // Unknown keys are ignored, and the top level must be an object.
    extra["later"] = "ignored";
    EXPECT_EQ(Settings::fromJSON(extra), Settings());
    EXPECT_THROW(Settings::fromJSON(nlohmann::json::array()), ZI3DecodingError);
}

// Encoding refuses a NaN input gain and an infinite output gain with ZI3EncodingError rather than
// writing them.
TEST(CombinedAudioSettings, GainsThatAreNotFiniteCannotBeWritten) {
    Settings settings;
    settings.inputGainDB = {0.0, nan};
    EXPECT_THROW(settings.toJSON(), ZI3EncodingError);
    settings.inputGainDB = {0.0, 0.0};
    settings.outputGainDB = -infinity;
    EXPECT_THROW(settings.toJSON(), ZI3EncodingError);
}

TEST(CombinedAudioSettings, EqualityComparesEveryFieldAndNeverEqualsNotANumber) {
    const Settings base;
    Settings otherGains = base;
    otherGains.inputGainDB = {0.0, 0.0, 0.0};
    EXPECT_FALSE(otherGains == base);
    Settings otherRoute = base;
    otherRoute.outputRoute = "Stereo";
    EXPECT_FALSE(otherRoute == base);
    Settings notANumber = base;
    notANumber.inputGainDB = {nan, 0.0};
    // Gains compare through double equality, so a NaN gain makes settings unequal even to
    // themselves, while -0.0 equals 0.0.
    EXPECT_FALSE(notANumber == notANumber);
    Settings negativeZero = base;
    negativeZero.inputGainDB = {-0.0, 0.0};
    EXPECT_EQ(negativeZero, base);
}

} // namespace
