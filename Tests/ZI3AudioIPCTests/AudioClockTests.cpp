/*
 * Tests the clock that turns frame counts and host times into a zero point, anchored at
 * 16,384-frame ring boundaries, and a ticks-per-frame rate. zi3_audio_clock_step anchors on the
 * first acceptable observation. After that it advances the stored position, moves the zero point
 * at each new boundary and, once enough frames have passed since the first observation, measures
 * the rate against the nominal one. zi3_audio_clock_due says when an observation is due,
 * zi3_audio_clock_observe may defer one near its prediction, and zi3_audio_usb_boundary_host
 * extrapolates host times backward from a reading. The clock tests start from a zero-initialised
 * ZI3AudioClock, directly or through anchoredClock.
 */
#include "ZI3AudioClock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Nominal rate of 100 host ticks per frame, so frame distances turn into ticks by multiplying by
// 100 in the expected values below.
constexpr double nominal = 100.0;
// Largest 64-bit value; as a current frame it marks a missing reading in the USB boundary test,
// and elsewhere it probes counts near 2^64.
constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();

// Compares all eight clock fields one by one, so a refused or no-op call can be shown to leave the
// struct exactly as it was; ticksPerFrame is compared exactly because an untouched field keeps its
// bits.
bool sameClock(const ZI3AudioClock& left, const ZI3AudioClock& right) {
    return left.firstFrames == right.firstFrames && left.firstHost == right.firstHost &&
           left.frames == right.frames && left.host == right.host && left.zeroFrames == right.zeroFrames &&
           left.zeroHost == right.zeroHost && left.ticksPerFrame == right.ticksPerFrame &&
           left.initialized == right.initialized;
}

// A clock anchored at a ring boundary: frames 16,384, host 1,000,000, rate 100.
ZI3AudioClock anchoredClock() {
    // Because 16,384 is itself a ring boundary, the zero point equals this observation (zeroFrames
    // 16,384, zeroHost 1,000,000). EXPECT_EQ is used here because ASSERT_EQ can only appear in
    // functions returning void.
    ZI3AudioClock clock{};
    EXPECT_EQ(zi3_audio_clock_step(&clock, 16'384, 1'000'000, nominal), 1);
    return clock;
}

TEST(AudioClock, AnchorsItsZeroPointAtTheRingBoundaryBeforeTheFirstObservation) {
    ZI3AudioClock clock{};
    // 20,000 frames round down to the boundary 16,384, which lies 3,616 frames back; at 100 ticks
    // per frame the zero host time is 1,000,000 − 361,600 = 638,400, while firstFrames/firstHost
    // and frames/host keep the raw observation.
    ASSERT_EQ(zi3_audio_clock_step(&clock, 20'000, 1'000'000, nominal), 1);
    EXPECT_EQ(clock.firstFrames, 20'000u);
    EXPECT_EQ(clock.firstHost, 1'000'000u);
    EXPECT_EQ(clock.frames, 20'000u);
    EXPECT_EQ(clock.host, 1'000'000u);
    EXPECT_EQ(clock.zeroFrames, 16'384u);
    EXPECT_EQ(clock.zeroHost, 1'000'000u - 3'616u * 100u); // 638,400
    EXPECT_EQ(clock.ticksPerFrame, nominal);
    EXPECT_EQ(clock.initialized, 1u);
}

TEST(AudioClock, ComputesTheAnchorWithOneRoundingOfTheProductAndSum) {
    // host - m x n rounded once is just below 659,931; a separately rounded product gives 659,931.
    ZI3AudioClock clock{};
    // 1,176 frames lie below the first ring boundary, so the anchor is frame 0 and the whole
    // product of 1,176 and the rate is taken off the host time.
    ASSERT_EQ(zi3_audio_clock_step(&clock, 1'176, 73'337'067, 61800.285714285717), 1);
    EXPECT_EQ(clock.zeroFrames, 0u);
    EXPECT_EQ(clock.zeroHost, 659'930u);
}

TEST(AudioClock, RefusesAFirstObservationItCannotAnchorAndStaysUninitialised) {
    struct Case {
        const char* shows;
        std::uint64_t frames;
        std::uint64_t host;
        double nominal;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // At 20,000 frames and rate 100 the zero host time is host − 361,600, so host 361,600 would
    // give zero time 0 and is refused, while 361,601 gives 1 and is accepted. Host 1 at exactly
    // 16,384 frames needs no subtraction and is accepted, and counts near 2^64 still anchor.
    const Case cases[] = {
        {"host time 0", 20'000, 0, nominal, 0},           {"rate 0", 20'000, 1'000'000, 0.0, 0},
        {"negative rate", 20'000, 1'000'000, -100.0, 0},  {"infinite rate", 20'000, 1'000'000, infinity, 0},
        {"rate not a number", 20'000, 1'000'000, nan, 0}, {"zero time 0", 20'000, 361'600, nominal, 0},
        {"zero time below 0", 20'000, 1'000, nominal, 0}, {"zero time 1", 20'000, 361'601, nominal, 1},
        {"at a ring boundary", 16'384, 1, nominal, 1},    {"frames near 2^64", maximum, maximum, nominal, 1},
    };
    for (const Case& row : cases) {
        ZI3AudioClock clock{};
        EXPECT_EQ(zi3_audio_clock_step(&clock, row.frames, row.host, row.nominal), row.expected) << row.shows;
        if (row.expected == 0) {
            // A refused first observation leaves every field zero, initialized included.
            EXPECT_TRUE(sameClock(clock, ZI3AudioClock{})) << row.shows;
        }
    }
    // A null clock gives 0.
    EXPECT_EQ(zi3_audio_clock_step(nullptr, 20'000, 1'000'000, nominal), 0);
}

TEST(AudioClock, AcceptsTheSameFrameCountUnchangedAndRefusesGoingBack) {
    ZI3AudioClock clock{};
    ASSERT_EQ(zi3_audio_clock_step(&clock, 20'000, 1'000'000, nominal), 1);
    // Anchored state to compare against; every row below must leave the clock identical to it, so
    // even the accepted same-frame-count row does not take the later host time.
    const ZI3AudioClock anchored = clock;
    struct Case {
        const char* shows;
        std::uint64_t frames;
        std::uint64_t host;
        int expected;
    };
    const Case cases[] = {
        {"same frame count, later host", 20'000, 2'000'000, 1},
        {"fewer frames", 19'999, 2'000'000, 0},
        {"earlier host time", 20'100, 999'999, 0},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(zi3_audio_clock_step(&clock, row.frames, row.host, nominal), row.expected) << row.shows;
        EXPECT_TRUE(sameClock(clock, anchored)) << row.shows;
    }
    // 100 frames later, 10,007 ticks on; no boundary is crossed (the next is 32,768) and far fewer
    // than 192,000 frames have passed, so only frames and host change while zeroHost and the first
    // observation stay.
    ASSERT_EQ(zi3_audio_clock_step(&clock, 20'100, 1'010'007, nominal), 1);
    EXPECT_EQ(clock.frames, 20'100u);
    EXPECT_EQ(clock.host, 1'010'007u);
    EXPECT_EQ(clock.zeroHost, anchored.zeroHost);
    EXPECT_EQ(clock.firstHost, 1'000'000u);
}

TEST(AudioClock, MeasuresTheRateFromTheAnchorOnlyAfterFourSecondsAndWithinAThousandth) {
    struct Case {
        const char* shows;
        std::uint64_t framesAfterAnchor;
        double rate;
        int expected;
        double storedRate;
    };
    // At 192,000 frames past the first observation the measured rate must lie within about 0.1 %
    // of nominal: 100.09 and 99.91 are stored, while 100.11 and 99.89 make the step return 0 and
    // keep 100. One frame short of 192,000 the step succeeds without measuring, even at 101.
    const Case cases[] = {
        {"191,999 frames: the stored rate is kept", 191'999, 101.0, 1, nominal},
        {"192,000 frames, 1.0011 n", 192'000, 100.11, 0, nominal},
        {"192,000 frames, 1.0009 n", 192'000, 100.09, 1, 100.09},
        {"192,000 frames, 0.9991 n", 192'000, 99.91, 1, 99.91},
        {"192,000 frames, 0.9989 n", 192'000, 99.89, 0, nominal},
    };
    for (const Case& row : cases) {
        ZI3AudioClock clock = anchoredClock();
        // Host time is the anchor host plus the frame distance at the row's rate, rounded to whole
        // ticks; for example 192,000 × 100.09 = 19,217,280 ticks.
        const auto host =
            1'000'000u + static_cast<std::uint64_t>(std::llround(row.framesAfterAnchor * row.rate));
        EXPECT_EQ(zi3_audio_clock_step(&clock, 16'384 + row.framesAfterAnchor, host, nominal), row.expected)
            << row.shows;
        // EXPECT_DOUBLE_EQ allows a few units in the last place, since the stored rate comes from
        // host times rounded to whole ticks and need not equal the decimal literal exactly.
        EXPECT_DOUBLE_EQ(clock.ticksPerFrame, row.storedRate) << row.shows;
        EXPECT_EQ(clock.firstFrames, 16'384u) << row.shows;
    }
}

TEST(AudioClock, MovesTheZeroPointTowardTheObservationByAtMostOneFrameOfTicks) {
    // The next ring boundary is predicted at 1,000,000 + 16,384 x 100.
    constexpr std::uint64_t predicted = 2'638'400;
    struct Case {
        std::int64_t observedMinusPredicted;
        std::uint64_t zeroHost;
    };
    // The zero point moves toward the observed boundary by at most ticksPerFrame (100): errors of
    // ±500 move it by ±100, while 50 and 0 are taken in full. The observed boundary is the host
    // time less 10 frames × 100 ticks.
    const Case cases[] = {
        {500, predicted + 100},
        {-500, predicted - 100},
        {50, predicted + 50},
        {0, predicted},
    };
    for (const Case& row : cases) {
        ZI3AudioClock clock = anchoredClock();
        // 10 frames past the boundary.
        const std::uint64_t host = predicted + row.observedMinusPredicted + 10 * 100;
        ASSERT_EQ(zi3_audio_clock_step(&clock, 32'768 + 10, host, nominal), 1) << row.observedMinusPredicted;
        EXPECT_EQ(clock.zeroFrames, 32'768u);
        EXPECT_EQ(clock.zeroHost, row.zeroHost) << row.observedMinusPredicted;
    }
}

TEST(AudioClock, ObserveDefersAnObservationNearThePredictionWithinTenMilliseconds) {
    // Stepped 191,800 frames after the anchor at 1.002 n (before the rate is measured), so every
    // later step measures 0.2 % and refuses.
    ZI3AudioClock stepped = anchoredClock();
    // 191,800 × 1,002 / 10 = 19,218,360 ticks past the anchor, so lastHost is 20,218,360; the step
    // succeeds because 191,800 frames is below the 192,000 needed before a rate is measured.
    const std::uint64_t lastHost = 1'000'000 + 191'800 * 1002 / 10;
    ASSERT_EQ(zi3_audio_clock_step(&stepped, 16'384 + 191'800, lastHost, nominal), 1);
    struct Case {
        std::uint64_t framesAhead;
        std::int64_t hostMinusPrediction;
        int expected;
    };
    // Each row predicts lastHost + framesAhead × 100. Observe returns 2 and leaves the clock
    // untouched when the observation is at most 480 frames ahead and within 9,600 ticks of the
    // prediction. Going one past either bound gives 0.
    const Case cases[] = {
        {480, 0, 2}, {481, 0, 0}, {480, 9'600, 2}, {480, 9'601, 0}, {480, -9'600, 2}, {480, -9'601, 0},
    };
    for (const Case& row : cases) {
        ZI3AudioClock clock = stepped;
        const std::uint64_t host = lastHost + row.framesAhead * 100 + row.hostMinusPrediction;
        EXPECT_EQ(zi3_audio_clock_observe(&clock, stepped.frames + row.framesAhead, host, nominal),
                  row.expected)
            << row.framesAhead << " " << row.hostMinusPrediction;
        EXPECT_TRUE(sameClock(clock, stepped));
    }
    ZI3AudioClock clock = stepped;
    // A nominal rate that is not a number gives 0, even close to the prediction.
    EXPECT_EQ(zi3_audio_clock_observe(&clock, stepped.frames + 100, lastHost + 100 * 100,
                                      std::numeric_limits<double>::quiet_NaN()),
              0);
    EXPECT_EQ(zi3_audio_clock_observe(nullptr, 1, 1, nominal), 0);
    ZI3AudioClock fresh{};
    // An uninitialised clock returns 1 for the same first observation that anchors it in the step
    // tests.
    EXPECT_EQ(zi3_audio_clock_observe(&fresh, 20'000, 1'000'000, nominal), 1);
}

TEST(AudioClock, IsDueForAnObservationEveryFourMilliseconds) {
    ZI3AudioClock clock{};
    EXPECT_TRUE(zi3_audio_clock_due(&clock, 0));
    EXPECT_FALSE(zi3_audio_clock_due(nullptr, 0));
    ASSERT_EQ(zi3_audio_clock_step(&clock, 20'000, 1'000'000, nominal), 1);
    struct Case {
        std::uint64_t frames;
        bool due;
    };
    // After anchoring at 20,000 frames an observation is due once 192 frames have passed (20,192
    // but not 20,191), and also for a count that went backwards (19,999) or the largest value.
    // Before anchoring it is due at any count, and a null clock is never due.
    const Case cases[] = {{20'000, false}, {20'191, false}, {20'192, true}, {19'999, true}, {maximum, true}};
    for (const Case& row : cases) {
        EXPECT_EQ(zi3_audio_clock_due(&clock, row.frames), row.due) << row.frames;
    }
}

TEST(AudioClock, ExtrapolatesTheHostTimeOfAUSBFrameBoundary) {
    struct Case {
        const char* shows;
        std::uint64_t frame, current, host;
        double ticksPerFrame;
        std::uint64_t expected;
    };
    // The reading's host time marks the start of frame current + 1, so frame 13 gets it unchanged.
    // Frame 10 lies three frames earlier: 3 × 1,000.5 = 3,001.5, rounded up to 3,002, gives 6,998.
    // Every row returning 0 hits one of these: a distance reaching the host time, a frame past
    // current + 1, current at 2^64 − 1, or a zero, NaN or infinite rate. At the top, maximum − 1.5
    // rounds to maximum − 2, and current 2^64 − 2 still has a next frame.
    const Case cases[] = {
        {"three frames back, ceiling", 10, 12, 10'000, 1'000.5, 6'998},
        {"missing reading", 10, maximum, 10'000, 1'000.5, 0},
        {"frame after the reading's next", 14, 12, 10'000, 1'000.5, 0},
        {"the reading's next frame", 13, 12, 10'000, 1'000.5, 10'000},
        {"distance equal to the host time", 10, 12, 3'000, 1'000.0, 0},
        {"distance beyond the host time", 0, 12, 10'000, 1'000.0, 0},
        {"rate 0", 10, 12, 10'000, 0.0, 0},
        {"rate not a number", 10, 12, 10'000, std::numeric_limits<double>::quiet_NaN(), 0},
        {"infinite rate", 10, 12, 10'000, std::numeric_limits<double>::infinity(), 0},
        {"host time at the top", 5, 5, maximum, 1.5, maximum - 2},
        {"frames at the top", maximum - 1, maximum - 1, 10'000, 1'000.0, 9'000},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(zi3_audio_usb_boundary_host(row.frame, row.current, row.host, row.ticksPerFrame),
                  row.expected)
            << row.shows;
    }
}

} // namespace
