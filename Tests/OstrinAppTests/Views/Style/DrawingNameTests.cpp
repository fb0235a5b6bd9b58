/*
 * Checks that OstrelDrawingName::make turns a label and lists of doubles and whole numbers into
 * names that change with every bit of input and repeat for identical input. Each pair in the first
 * test differs in exactly one respect, such as the sign of zero, the last mantissa bit, order,
 * label or list length, and must give different names.
 */
#include "Style/OstrelDrawingName.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

struct NamePair {
    const char* what;
    QString first;
    QString second;
};

TEST(DrawingName, NamesDifferWhenAnyBitDiffers) {
    const double one = 1.0;
    const double nextToOne = std::nextafter(1.0, 2.0);
    const NamePair pairs[] = {
        {"zero and negative zero", OstrelDrawingName::make(u"cap", {0.0}),
         OstrelDrawingName::make(u"cap", {-0.0})},
        {"last bit", OstrelDrawingName::make(u"cap", {one}), OstrelDrawingName::make(u"cap", {nextToOne})},
        {"order", OstrelDrawingName::make(u"cap", {1.0, 2.0}), OstrelDrawingName::make(u"cap", {2.0, 1.0})},
        {"label", OstrelDrawingName::make(u"cap", {1.0}), OstrelDrawingName::make(u"halo", {1.0})},
        {"number moved to whole numbers", OstrelDrawingName::make(u"cap", {1.0}, {}),
         OstrelDrawingName::make(u"cap", {}, {std::bit_cast<std::uint64_t>(1.0)})},
        {"whole number's high bits", OstrelDrawingName::make(u"cap", {}, {1}),
         OstrelDrawingName::make(u"cap", {}, {1 | (std::uint64_t{1} << 63)})},
        {"one number more", OstrelDrawingName::make(u"cap", {1.0}),
         OstrelDrawingName::make(u"cap", {1.0, 0.0})},
    };
    for (const NamePair& pair : pairs) {
        EXPECT_NE(pair.first, pair.second) << pair.what;
    }
}

TEST(DrawingName, SameNumbersGiveTheSameName) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN never compares equal to itself, yet equal names are expected, so the name must come from
    // the bits rather than from comparing values.
    EXPECT_EQ(OstrelDrawingName::make(u"treadle", {12.5, -3.25, nan}, {640, 480}),
              OstrelDrawingName::make(u"treadle", {12.5, -3.25, nan}, {640, 480}));
}

} // namespace
