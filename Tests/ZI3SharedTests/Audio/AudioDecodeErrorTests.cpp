/*
 * Checks the message text and equality of ZI3AudioDecodeError's cases. what() and description()
 * give the same text; integers print as they are, and floating-point values print in the shortest
 * form that reads back to the same double.
 */
#include "Audio/ZI3AudioDecodeError.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using Error = ZI3AudioDecodeError;

TEST(AudioDecodeError, GivesTheFixedTextOfEveryCase) {
    struct Case {
        Error error;
        const char* text;
    };
    const Case cases[] = {
        {Error::invalidStreamCount(0), "audio stream count must be positive (received 0)"},
        {Error::invalidStreamCount(33), "audio stream count must be positive (received 33)"},
        {Error::invalidStreamCount(-4), "audio stream count must be positive (received -4)"},
        {Error::misalignedPayload(12, 8), "alignment-2 payload has 12 bytes; expected a multiple of 8"},
        {Error::misalignedPayload(-8, 4), "alignment-2 payload has -8 bytes; expected a multiple of 4"},
        {Error::invalidPlaybackChannel(3), "playback channel must be 1 or 2 (received 3)"},
        {Error::invalidSampleRate(0.0), "sample rate must be positive (received 0.0)"},
        {Error::invalidToneFrequency(24'000.0),
         "tone frequency must be above zero and below Nyquist (received 24000.0)"},
        {Error::invalidToneLevel(-120.5), "tone level must be in -120...0 dBFS (received -120.5)"},
    };
    for (const Case& row : cases) {
        EXPECT_STREQ(row.error.what(), row.text);
        EXPECT_EQ(row.error.description(), row.text);
    }
}

TEST(AudioDecodeError, WritesFloatingPointValuesInTheirShortestFormThatReadsBack) {
    struct Case {
        double value;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Whole numbers keep a trailing .0. Output switches to exponent form below 1e-4 and from 2^53
    // (9,007,199,254,740,992) upward, with at least two exponent digits. The signs of -0.0 and
    // -inf are kept, but NaN prints without a sign.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-5.0, "-5.0"},
        {0.1, "0.1"},
        {44'100.5, "44100.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e-4, "0.0001"},
        {-1e-4, "-0.0001"},
        {9.99e-5, "9.99e-05"},
        {1e-5, "1e-05"},
        {123'456'789'012.0, "123456789012.0"},
        {9'007'199'254'740'991.0, "9007199254740991.0"},
        {9'007'199'254'740'992.0, "9.007199254740992e+15"},
        {1e16, "1e+16"},
        {-1e16, "-1e+16"},
        {1e100, "1e+100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {nan, "nan"},
        {-nan, "nan"},
        {infinity, "inf"},
        {-infinity, "-inf"},
    };
    for (const Case& row : cases) {
        // Every value goes through invalidSampleRate, so only the number's text varies between
        // rows.
        EXPECT_EQ(Error::invalidSampleRate(row.value).description(),
                  std::string("sample rate must be positive (received ") + row.text + ")")
            << row.text;
    }
}

TEST(AudioDecodeError, EqualsAnErrorOfTheSameCaseAndValuesButNeverForNotANumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Equality needs the same case and the same values in the same order; the same number under a
    // different case is unequal.
    EXPECT_EQ(Error::misalignedPayload(12, 8), Error::misalignedPayload(12, 8));
    EXPECT_FALSE(Error::misalignedPayload(12, 8) == Error::misalignedPayload(8, 12));
    EXPECT_FALSE(Error::invalidStreamCount(3) == Error::invalidPlaybackChannel(3));
    EXPECT_EQ(Error::invalidToneLevel(0.5), Error::invalidToneLevel(0.5));
    // An error holding NaN is unequal even to another built from NaN, as NaN is for doubles.
    EXPECT_FALSE(Error::invalidToneLevel(nan) == Error::invalidToneLevel(nan));
}

} // namespace
