/*
 * Checks the colour side of the style code by filling with palette colours and gradients and
 * reading back pixels. It also checks the arithmetic of the opacity helper and of the blend that
 * keeps the backdrop's luminosity with the source's hue. The last test drives an offscreen layer:
 * it paints grey into the layer, applies the blend to half of it and composites the result back.
 */
#include "Style/OstrelColorBlend.h"
#include "Style/OstrelLayer.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QPainterPath>
#include <gtest/gtest.h>

namespace {

// One row of the colour table: a colour under test and the 8-bit colour it must draw as.
struct ColourCase {
    const char* name;
    QColor colour;
    QColor expected;
};

// Each colour drawn on opaque black comes out as its 8-bit sRGB components.
TEST(VisualStyle, PaletteAndSwitchColoursDrawAsTheirComponents) {
    using PixelProbe::rgb;
    // Expected colours come from components in 0 to 1, rounded as an 8-bit image stores them. Four
    // switch colours repeat palette values, while orange and purple have values of their own.
    const ColourCase cases[] = {
        {"canvas", OstrelVisualStyle::canvas(), rgb(0.035, 0.041, 0.052)},
        {"canvasTop", OstrelVisualStyle::canvasTop(), rgb(0.065, 0.074, 0.088)},
        {"panel", OstrelVisualStyle::panel(), rgb(0.075, 0.082, 0.095)},
        {"panelRaised", OstrelVisualStyle::panelRaised(), rgb(0.105, 0.112, 0.125)},
        {"recess", OstrelVisualStyle::recess(), rgb(0.022, 0.025, 0.031)},
        {"cyan", OstrelVisualStyle::cyan(), rgb(0.32, 0.82, 1.0)},
        {"yellow", OstrelVisualStyle::yellow(), rgb(1.0, 0.78, 0.18)},
        {"red", OstrelVisualStyle::red(), rgb(1.0, 0.22, 0.24)},
        {"green", OstrelVisualStyle::green(), rgb(0.28, 0.92, 0.42)},
        {"switch red", displayColor(ZI3SwitchColor::red), rgb(1.0, 0.22, 0.24)},
        {"switch orange", displayColor(ZI3SwitchColor::orange), rgb(1.0, 0.48, 0.12)},
        {"switch yellow", displayColor(ZI3SwitchColor::yellow), rgb(1.0, 0.78, 0.18)},
        {"switch green", displayColor(ZI3SwitchColor::green), rgb(0.28, 0.92, 0.42)},
        {"switch cyan", displayColor(ZI3SwitchColor::cyan), rgb(0.32, 0.82, 1.0)},
        {"switch purple", displayColor(ZI3SwitchColor::purple), rgb(0.72, 0.40, 1.0)},
    };
    for (const ColourCase& row : cases) {
        // Filled over opaque black; a tolerance of one step per channel absorbs rounding.
        const QImage image = PixelProbe::draw(
            {4, 4}, Qt::black, [&](QPainter& painter) { painter.fillRect(QRectF(0, 0, 4, 4), row.colour); });
        const QColor drawn = PixelProbe::at(image, {2, 2});
        EXPECT_TRUE(PixelProbe::near(drawn, row.expected, 1)) << row.name << ": " << drawn;
    }
}

// Compares addresses, so these switch colours must return the palette objects themselves, not
// equal copies.
TEST(VisualStyle, FourSwitchColoursAreThePaletteMembersThemselves) {
    EXPECT_EQ(&displayColor(ZI3SwitchColor::red), &OstrelVisualStyle::red());
    EXPECT_EQ(&displayColor(ZI3SwitchColor::yellow), &OstrelVisualStyle::yellow());
    EXPECT_EQ(&displayColor(ZI3SwitchColor::green), &OstrelVisualStyle::green());
    EXPECT_EQ(&displayColor(ZI3SwitchColor::cyan), &OstrelVisualStyle::cyan());
}

TEST(VisualStyle, GradientsRunFromTheirFirstToTheirSecondColour) {
    const QImage canvas = PixelProbe::draw({100, 100}, Qt::black, [](QPainter& painter) {
        painter.fillRect(QRectF(0, 0, 100, 100), OstrelVisualStyle::canvasGradient());
    });
    // Samples the first and last pixel rows at the centre. Then two pixels of one row must match,
    // which rules out any left-to-right change.
    EXPECT_TRUE(PixelProbe::near(PixelProbe::at(canvas, {50, 0.5}), OstrelVisualStyle::canvasTop(), 1));
    EXPECT_TRUE(PixelProbe::near(PixelProbe::at(canvas, {50, 99.5}), OstrelVisualStyle::canvas(), 1));
    EXPECT_EQ(PixelProbe::at(canvas, {1, 50}), PixelProbe::at(canvas, {99, 50})) << "top to bottom only";

    const QImage hardware = PixelProbe::draw({100, 100}, Qt::black, [](QPainter& painter) {
        painter.fillRect(QRectF(0, 0, 100, 100), OstrelVisualStyle::hardwareGradient());
    });
    // Only the top-left and bottom-right corners are sampled, about 0.16 grey and 0.10 grey.
    EXPECT_TRUE(PixelProbe::near(PixelProbe::at(hardware, {0.5, 0.5}), PixelProbe::rgb(0.16, 0.16, 0.16), 1));
    EXPECT_TRUE(
        PixelProbe::near(PixelProbe::at(hardware, {99.5, 99.5}), PixelProbe::rgb(0.10, 0.10, 0.10), 1));
}

TEST(VisualStyle, WithOpacityClampsAndTreatsNotANumberAsTransparent) {
    // 0.5 times 255 is 127.5, which rounds to 128. Values above 1 clamp to 255, negative values
    // clamp to 0, and not a number also gives 0.
    EXPECT_EQ(withOpacity(Qt::red, 0.5).alpha(), 128);
    EXPECT_EQ(withOpacity(Qt::red, 2.0).alpha(), 255);
    EXPECT_EQ(withOpacity(Qt::red, -1.0).alpha(), 0);
    EXPECT_EQ(withOpacity(Qt::red, std::nan("")).alpha(), 0);
}

// One row of the blend table: backdrop, source and expected result as components in 0 to 1.
struct BlendCase {
    const char* name;
    OstrelColorBlend::Components backdrop;
    OstrelColorBlend::Components source;
    OstrelColorBlend::Components expected;
};

// In the first row red keeps 1 while green and blue rise to 2/7. Over black or white the result
// stays black or white whatever the source. A grey source takes the backdrop's grey level. Each
// component is allowed 0.01.
TEST(ColorBlend, KeepsTheBackdropLuminosityWithTheSourceHue) {
    const BlendCase cases[] = {
        {"red over mid grey is a red of the grey's luminosity",
         {0.5, 0.5, 0.5},
         {1, 0, 0},
         {1.0, 2.0 / 7, 2.0 / 7}},
        {"anything over black stays black", {0, 0, 0}, {0.32, 0.82, 1.0}, {0, 0, 0}},
        {"anything over white stays white", {1, 1, 1}, {0.72, 0.4, 1.0}, {1, 1, 1}},
        {"a grey over a grey takes the backdrop's level", {0.3, 0.3, 0.3}, {0.8, 0.8, 0.8}, {0.3, 0.3, 0.3}},
        {"cyan over light grey", {0.8, 0.8, 0.8}, {0.32, 0.82, 1.0}, {0.5616, 0.8839, 1.0}},
    };
    for (const BlendCase& row : cases) {
        const OstrelColorBlend::Components result = OstrelColorBlend::blend(row.backdrop, row.source);
        EXPECT_NEAR(result.red, row.expected.red, 0.01) << row.name;
        EXPECT_NEAR(result.green, row.expected.green, 0.01) << row.name;
        EXPECT_NEAR(result.blue, row.expected.blue, 0.01) << row.name;
    }
}

// The layer covers 20 by 10 and is filled with mid grey. The blend is applied only to its left
// half, at half opacity, and then the layer is drawn onto black.
TEST(ColorBlend, AppliesInsideTheShapeOnlyAtTheGivenOpacity) {
    const QImage image = PixelProbe::draw({20, 10}, Qt::black, [](QPainter& painter) {
        OstrelLayer layer(painter, QRectF(0, 0, 20, 10));
        layer.paint(
            [](QPainter& grey) { grey.fillRect(QRectF(0, 0, 20, 10), PixelProbe::rgb(0.5, 0.5, 0.5)); });
        QPainterPath left;
        left.addRect(QRectF(0, 0, 10, 10));
        OstrelColorBlend::apply(layer, left, Qt::red, 0.5);
        layer.drawInto(painter);
    });
    // Half of the blend (255, 73, 73) over half of the grey (128).
    EXPECT_TRUE(PixelProbe::near(PixelProbe::at(image, {5, 5}), QColor(191, 100, 100), 2))
        << PixelProbe::at(image, {5, 5});
    // The right half lies outside the shape, so it keeps the grey: 0.5 times 255 rounds to 128.
    EXPECT_TRUE(PixelProbe::near(PixelProbe::at(image, {15, 5}), QColor(128, 128, 128), 1));
}

} // namespace
