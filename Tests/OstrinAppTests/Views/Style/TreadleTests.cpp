/*
 * Checks the treadle and the switch card of the style code by drawing them into images and reading
 * back pixels, or by comparing the geometry they compute with fixed numbers. Table-driven tests
 * feed ordinary, out-of-range, infinite and not-a-number positions to the level bar and groove
 * helpers. Other tests render a live treadle widget and compare it pixel for pixel with the static
 * paint routine. They do this at several device pixel ratios, for whole and partial repaints, and
 * with and without the well's clip.
 */
#include "Style/OstrelShapes.h"
#include "Style/OstrelSwitchCardBackground.h"
#include "Style/OstrelTreadle.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <gtest/gtest.h>
#include <limits>
#include <utility>

namespace {

using PixelProbe::at;

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// One row of the level bar table: the position fed in and the bar height expected from a 100 by
// 200 treadle.
struct BarCase {
    const char* name;
    double position;
    double height; // of the bar in a treadle 200 points tall
};

TEST(Treadle, LevelBarFollowsThePositionAndNeverFallsBelowThreePoints) {
    const BarCase cases[] = {
        {"heel down", 0, 3},
        {"negative", -1, 3},
        {"not a number", notANumber, 3},
        {"minus infinity", -infinity, 3},
        {"a hair above heel", 0.001, 3},
        {"half", 0.5, 100},
        {"toe down", 1, 200},
        {"beyond toe", 2, 200},
        {"infinity", infinity, 200},
    };
    for (const BarCase& row : cases) {
        const QRectF bar = OstrelTreadle::levelBarRect(QSizeF(100, 200), row.position);
        EXPECT_DOUBLE_EQ(bar.height(), row.height) << row.name;
        // The bottom stays put for every position; only the top moves.
        EXPECT_DOUBLE_EQ(bar.bottom(), 198) << row.name << ": bottom 2 points up";
        EXPECT_DOUBLE_EQ(bar.left(), 2) << row.name;
        EXPECT_DOUBLE_EQ(bar.width(), 96) << row.name;
    }
}

// One row of the drawn-bar table: whether cyan is expected near the well's bottom and near its
// top.
struct DrawnBarCase {
    const char* name;
    double position;
    bool atBottom;
    bool atTop;
};

// Drawn on black: the cyan bar shows at the bottom of the well always, at the top only when full.
TEST(Treadle, DrawsTheBarFromTheBottom) {
    const DrawnBarCase cases[] = {
        {"heel down: 3 points", 0, true, false},
        {"negative: 3 points", -1, true, false},
        {"not a number: 3 points", notANumber, true, false},
        {"toe down: full height", 1, true, true},
        {"beyond toe: full height", 2, true, true},
    };
    for (const DrawnBarCase& row : cases) {
        // The treadle sits at 20,20 and is 100 by 200, inside a 140 by 240 black image, so the
        // sample points below are offsets from its top edge.
        const QImage image = PixelProbe::draw({140, 240}, Qt::black, [&](QPainter& painter) {
            OstrelTreadle::paint(painter, QRectF(20, 20, 100, 200), row.position);
        });
        // The bar's bottom is at 198, so 196.5 lies 1.5 points above it, inside even the 3-point
        // minimum bar. The top sample at 6 is reached only by a bar at least 192 points tall.
        const QColor bottom = at(image, {70, 20 + 196.5});
        const QColor top = at(image, {70, 20 + 6});
        // Black has no blue, and cyan is full blue, so blue above 60 tells bar from background.
        EXPECT_EQ(bottom.blue() > 60, row.atBottom) << row.name << ": " << bottom;
        EXPECT_EQ(top.blue() > 60, row.atTop) << row.name << ": " << top;
    }
}

// One row of the groove table: a pad height and the groove offsets expected for it.
struct GrooveCase {
    const char* name;
    double padHeight;
    std::vector<double> lines;
};

// The expected offsets start at 2 and step by 2.5. Each one appears only when it lies below the
// pad height. For example, a pad of 4.5 keeps 2 and drops 4.5, a pad of 4.6 keeps both, and a pad
// of 2 keeps none.
TEST(Treadle, GroovesComeInPairsEveryTwoAndAHalfPoints) {
    const GrooveCase cases[] = {
        {"2 or less: none", 2, {}},
        {"tiny pad: none", 0.5, {}},
        {"3: one pair", 3, {2}},
        {"4.5: the second pair would sit on the edge", 4.5, {2}},
        {"4.6: two pairs", 4.6, {2, 4.5}},
        {"10: four pairs", 10, {2, 4.5, 7, 9.5}},
        {"not a number: none", notANumber, {}},
    };
    for (const GrooveCase& row : cases) {
        EXPECT_EQ(OstrelTreadle::grooveOffsets(QSizeF(30, row.padHeight)), row.lines) << row.name;
    }
}

// Covers an empty rect, a zero-height rect, a tiny rect, a 1e12 rect and one with a not-a-number
// width. Painting must simply return and leave a valid image.
TEST(Treadle, EmptyOrHugeSpacesNeverFail) {
    for (const QRectF& rect : {QRectF(), QRectF(0, 0, 10, 0), QRectF(0, 0, 5, 5), QRectF(0, 0, 1e12, 1e12),
                               QRectF(0, 0, notANumber, 10)}) {
        const QImage image = PixelProbe::draw(
            {40, 40}, Qt::black, [&](QPainter& painter) { OstrelTreadle::paint(painter, rect, 0.5); });
        EXPECT_FALSE(image.isNull());
    }
}

// A treadle on screen keeps its well, pads and rim drawn once and lays them down at each paint, the
// rim over the bar; the pixels must be those of everything drawn anew (a picture of it, which keeps
// nothing), at any resolution, with the bar anywhere.
TEST(Treadle, KeptPartsGiveThePixelsOfDrawingAnew) {
    // The backdrop is a non-black colour, so any translucent part blended differently by the two
    // paths shows up as a differing pixel.
    const QColor beneath(30, 34, 40);
    OstrelTreadle treadle(0);
    treadle.resize(150, 190);
    for (double ratio : {1.0, 1.07, 1.5, 2.0}) {
        for (double position : {0.0, 0.37, 0.5, 0.96, 1.0}) {
            treadle.setPosition(position);
            // The device size is the logical size times the ratio, rounded. At 1.07, for example,
            // 150 by 190 becomes 160.5 by 203.3 and then 161 by 203.
            const QSize pixels = (QSizeF(treadle.size()) * ratio).toSize();
            QImage onScreen(pixels, QImage::Format_ARGB32_Premultiplied);
            onScreen.setDevicePixelRatio(ratio);
            onScreen.fill(beneath);
            treadle.render(&onScreen);
            QImage anew(pixels, QImage::Format_ARGB32_Premultiplied);
            anew.setDevicePixelRatio(ratio);
            anew.fill(beneath);
            {
                QPainter painter(&anew);
                // The reference is the static paint routine at the widget's own treadle rect and
                // the same position, so it holds no state between paints.
                OstrelTreadle::paint(painter, treadle.treadleRect(), position);
            }
            // Compares whole images, so one pixel off anywhere fails the case.
            EXPECT_TRUE(onScreen == anew) << "at " << position << ", " << ratio << " pixels a point";
        }
    }
}

// Another view's repaint can cut across the treadle's top at the sides (the expression display's value
// sits over its corner): such a part of the treadle repainted gives the pixels of the whole.
TEST(Treadle, APartCutAtTheSidesAcrossTheRimEqualsTheWholeTreadle) {
    const QColor beneath(30, 34, 40);
    OstrelTreadle treadle(0.4);
    treadle.resize(208, 251);
    for (double ratio : {1.0, 2.0}) {
        // The first two parts are 14 points tall strips across the top edge at the right side. The
        // third is a box at the left, starting 5 points down.
        for (const QRect& part : {QRect(145, 0, 61, 14), QRect(100, 0, 108, 14), QRect(0, 5, 40, 30)}) {
            const QSize pixels = (QSizeF(treadle.size()) * ratio).toSize();
            QImage whole(pixels, QImage::Format_ARGB32_Premultiplied);
            whole.setDevicePixelRatio(ratio);
            whole.fill(beneath);
            treadle.render(&whole);
            // Fills the part with the backdrop to stand for what lies under it before the repaint.
            // The render below must then restore exactly the whole image's pixels.
            QImage repainted = PixelProbe::cleared(whole, QRegion(part), beneath);
            treadle.render(&repainted, part.topLeft(), QRegion(part));
            EXPECT_TRUE(repainted == whole) << part.x() << "," << part.y() << " " << part.width() << "x"
                                            << part.height() << " at " << ratio << " pixels a point";
        }
    }
}

// The treadle leaves out the well's clip where the bar lies inside the well: there the clip must change
// no pixel of the bar, drawn as the treadle draws it, at any position, scale and resolution.
TEST(Treadle, ABarInsideTheWellLooksTheSameWithoutTheWellsClip) {
    // A fractional rect, so that rounding of the bar and well edges is exercised at every scale.
    const QRectF rect(7.5, 9.25, 96.4, 133.7);
    const QPainterPath well = OstrelShapes::roundedRectangle(rect, 9);
    int inside = 0;
    for (const double scale : {0.5, 0.8, 1.0, 1.07, 1.25, 2.0}) {
        for (const double ratio : {1.0, 2.0}) {
            // The loop steps 0 to 573 by 3, giving 192 positions per scale and ratio, or 2304
            // cases in all. Only those the treadle calls inside the well are compared.
            for (int raw = 0; raw <= 573; raw += 3) {
                const double position = raw / 573.0;
                // Repeats the treadle's bar drawing: a translucent cyan rounded fill, then a
                // 1-point brighter line at the bar's top, clipped to the bar's own shape. When
                // asked, it first clips to the well.
                const auto draw = [&](bool clipped) {
                    QImage image(QSize(120, 160) * scale * ratio, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(ratio);
                    image.fill(Qt::transparent);
                    QPainter painter(&image);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.scale(scale, scale);
                    const QRectF bar =
                        OstrelTreadle::levelBarRect(rect.size(), position).translated(rect.topLeft());
                    if (clipped) {
                        painter.setClipPath(well);
                    }
                    const QPainterPath shape = OstrelShapes::roundedRectangle(bar, 7);
                    painter.fillPath(shape, withOpacity(OstrelVisualStyle::cyan(), 0.32));
                    // Intersects with any well clip already set, so in the clipped run the top
                    // line is bounded by both shapes.
                    painter.setClipPath(shape, Qt::IntersectClip);
                    painter.fillRect(QRectF(bar.left(), bar.top(), bar.width(), 1.0),
                                     withOpacity(OstrelVisualStyle::cyan(), 0.7));
                    return std::pair(
                        image, OstrelTreadle::levelBarInsideWell(rect, position, painter.deviceTransform()));
                };
                const auto [unclipped, isInside] = draw(false);
                // Cases the helper does not call inside are skipped, because there the well's clip
                // may change pixels.
                if (!isInside) {
                    continue;
                }
                ++inside;
                EXPECT_TRUE(unclipped == draw(true).first)
                    << "position " << position << ", scale " << scale << ", ratio " << ratio;
            }
        }
    }
    // Guards against the inside test being false almost everywhere, which would make the
    // comparison above prove nothing.
    EXPECT_GT(inside, 1000);
    for (const double position : {0.0, 0.03, 1.0}) {
        // At 0 and 0.03 the bar is only 3 to about 4 points tall, too short for its 7-point
        // corners. At 1.0 it reaches the top of the well.
        EXPECT_FALSE(OstrelTreadle::levelBarInsideWell(rect, position, QTransform()))
            << "a bar too short for its corners, or above the inset: " << position;
    }
    // At a scale of 0.4 the 2-point inset is 0.8 of a pixel.
    EXPECT_FALSE(OstrelTreadle::levelBarInsideWell(rect, 0.5, QTransform::fromScale(0.4, 0.4)))
        << "an inset under a pixel";
}

// Samples one inside point for a red tint, one point on the top edge that must be redder than the
// inside, and one outside point that must stay black.
TEST(SwitchCard, IsTintedAndOutlinedInTheSwitchColour) {
    const QImage image = PixelProbe::draw({120, 120}, Qt::black, [](QPainter& painter) {
        OstrelSwitchCardBackground::paint(painter, QRectF(10, 10, 100, 100), Qt::red);
    });
    const QColor inside = at(image, {30, 30});
    EXPECT_GT(inside.red(), inside.green() + 10) << inside;
    const QColor outline = at(image, {60, 10});
    EXPECT_GT(outline.red(), inside.red() + 20) << outline;
    EXPECT_EQ(at(image, {5, 5}), QColor(Qt::black)) << "nothing outside the card";
}

} // namespace
