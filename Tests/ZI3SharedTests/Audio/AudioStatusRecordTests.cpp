/*
 * Checks OstrelAudioStatus, a status record read from and written to JSON with nlohmann::json.
 * pitchHz and pitchConfidence are optional: they decode to empty when absent or null and are left
 * out of the encoded object when empty. Decoding refuses, with ZI3DecodingError, a number that
 * does not fit its field's type. Equality compares every field, including whether an optional is
 * present.
 */
#include "Audio/OstrelAudioStatus.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// The nine keys with no pitch; the other tests change one key at a time from this record.
const char* const complete = R"({"ready":true,"profileID":2,"sampleRate":48000,"clients":1,"inputPeak":0.25,)"
                             R"("outputPeak":0.5,"inputMissing":3,"outputMissing":4,"usbErrors":5})";

TEST(AudioStatusRecord, WithoutPitchDecodesAbsentAndEncodesNoPitchKeys) {
    const OstrelAudioStatus status = OstrelAudioStatus::decode(complete);
    EXPECT_FALSE(status.pitchHz);
    EXPECT_FALSE(status.pitchConfidence);
    EXPECT_EQ(status.profileID, 2u);
    const nlohmann::json encoded = status.toJSON();
    EXPECT_EQ(encoded.size(), 9u);
    EXPECT_FALSE(encoded.contains("pitchHz"));
    EXPECT_FALSE(encoded.contains("pitchConfidence"));
    // Explicit nulls decode the same as absent keys.
    EXPECT_EQ(
        OstrelAudioStatus::decode(R"({"ready":true,"profileID":2,"sampleRate":48000,"clients":1,)"
                                  R"("inputPeak":0.25,"outputPeak":0.5,"inputMissing":3,"outputMissing":4,)"
                                  R"("usbErrors":5,"pitchHz":null,"pitchConfidence":null})"),
        status);
}

TEST(AudioStatusRecord, RefusesNumbersBeyondTheirFieldsWidth) {
    struct Case {
        const char* key;
        nlohmann::json value;
        bool accepted;
    };
    // profileID holds up to 2^32 - 1, and usbErrors holds up to 2^64 - 1. Counts refuse negatives,
    // non-integers and 1e300, while inputPeak, a double, takes 1e300. 2^64 is written as a double
    // literal because no integer type holds it.
    const Case cases[] = {
        {"profileID", 4294967295u, true},
        {"profileID", 4294967296u, false},
        {"sampleRate", -1, false},
        {"usbErrors", 18446744073709551615u, true},
        {"usbErrors", 18446744073709551616.0, false},
        {"inputMissing", 1e300, false},
        {"outputMissing", 2.5, false},
        {"inputPeak", 1e300, true},
    };
    for (const Case& row : cases) {
        nlohmann::json object = nlohmann::json::parse(complete);
        object[row.key] = row.value;
        bool accepted = true;
        try {
            // fromJSON decodes an already parsed object; only whether it throws matters here.
            OstrelAudioStatus::fromJSON(object);
        } catch (const ZI3DecodingError&) {
            accepted = false;
        }
        EXPECT_EQ(accepted, row.accepted) << row.key << " " << row.value.dump();
    }
}

TEST(AudioStatusRecord, ComparesEveryFieldAndNeverEqualsNotANumber) {
    const OstrelAudioStatus base = OstrelAudioStatus::decode(complete);
    struct Case {
        const char* shows;
        void (*change)(OstrelAudioStatus&);
        bool equal;
    };
    // An absent pitch confidence differs from 0, so an optional's presence counts as well as its
    // value.
    const Case cases[] = {
        {"unchanged", [](OstrelAudioStatus&) {}, true},
        {"pitch confidence absent and 0", [](OstrelAudioStatus& status) { status.pitchConfidence = 0.0; },
         false},
        {"pitch 440", [](OstrelAudioStatus& status) { status.pitchHz = 440.0; }, false},
        {"usb errors", [](OstrelAudioStatus& status) { status.usbErrors += 1; }, false},
        {"not ready", [](OstrelAudioStatus& status) { status.ready = false; }, false},
        {"input peak", [](OstrelAudioStatus& status) { status.inputPeak = 0.0; }, false},
    };
    for (const Case& row : cases) {
        OstrelAudioStatus changed = base;
        row.change(changed);
        EXPECT_EQ(changed == base, row.equal) << row.shows;
    }
    OstrelAudioStatus notANumber = base;
    notANumber.outputPeak = std::numeric_limits<double>::quiet_NaN();
    // NaN in a plain field, or inside an optional, makes a record unequal to itself.
    EXPECT_FALSE(notANumber == notANumber);
    OstrelAudioStatus pitchNotANumber = base;
    pitchNotANumber.pitchHz = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(pitchNotANumber == pitchNotANumber);
    OstrelAudioStatus zero = base;
    zero.inputPeak = 0.0;
    OstrelAudioStatus negativeZero = base;
    negativeZero.inputPeak = -0.0;
    // 0.0 and -0.0 compare equal, so the records match.
    EXPECT_EQ(zero, negativeZero);
}

} // namespace
