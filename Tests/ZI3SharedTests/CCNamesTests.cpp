/*
 * Checks ZI3CCNames::label, which writes a controller number, a middle dot and a name. Controllers
 * 32 to 63 take the name of the controller 32 below with "(LSB)" appended, as the pairs 0/32, 7/39
 * and 3/35 show. Numbers outside 0 to 127 are labelled Undefined.
 */
#include "MIDI/ZI3CCNames.h"

#include <gtest/gtest.h>
#include <string>

TEST(CCNames, LabelsCarryNumberMiddleDotAndName) {
    struct Case {
        std::int64_t controller;
        const char* label;
    };
    const Case cases[] = {
        {0, "0 \u00B7 Bank Select"},
        {7, "7 \u00B7 Channel Volume"},
        {32, "32 \u00B7 Bank Select (LSB)"},
        {39, "39 \u00B7 Channel Volume (LSB)"},
        {3, "3 \u00B7 Undefined"},
        {35, "35 \u00B7 Undefined (LSB)"},
        {63, "63 \u00B7 Undefined (LSB)"},
        {43, "43 \u00B7 Expression (LSB)"},
        {64, "64 \u00B7 Sustain Pedal"},
        {71, "71 \u00B7 Timbre / Harmonic Intensity"},
        {88, "88 \u00B7 High Resolution Velocity Prefix"},
        {95, "95 \u00B7 Effects 5 Depth / Phaser"},
        {102, "102 \u00B7 Undefined"},
        {127, "127 \u00B7 Poly Mode"},
        {128, "128 \u00B7 Undefined"},
        {-1, "-1 \u00B7 Undefined"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(ZI3CCNames::label(row.controller), row.label);
    }
    // The middle dot is U+00B7 in UTF-8, between two plain spaces.
    EXPECT_EQ(ZI3CCNames::label(1), "1 \xC2\xB7 Modulation");
    int named = 0;
    for (std::int64_t controller = 0; controller <= 127; ++controller) {
        // 32 to 63 are skipped because their labels end in "(LSB)", so even undefined ones would
        // count as named; of the remaining 96 controllers, 57 have names and 39 are Undefined.
        if (controller >= 32 && controller <= 63) {
            continue;
        }
        named += ZI3CCNames::label(controller).ends_with(" Undefined") ? 0 : 1;
    }
    EXPECT_EQ(named, 57);
}
