/*
 * Tests the lamp pieces of the style code: OstrelAfterglow's fade curve, OstrelStatusLight's lit,
 * fading and dark drawing, and OstrelLampText's idle and lit colours. Afterglow tests call
 * activeChanged with explicit times and read value at later times, so no real time passes. Status
 * light tests advance an OstrelManualAnimationClock and render the widget into an image to sample
 * pixels. The static paint functions are checked for drawing nothing with bad diameters and
 * nothing outside paintedArea.
 */
#include "Style/OstrelAfterglow.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelLampText.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using PixelProbe::at;

TEST(Afterglow, FadesOutWithAnEaseOutOverThirtyEightHundredths) {
    OstrelAfterglow glow;
    // appear(true) sets the level to full without a fade. The fade starts at 10.0, when the glow
    // turns inactive.
    glow.appear(true);
    glow.activeChanged(false, 10.0);
    EXPECT_DOUBLE_EQ(glow.value(10.0), 1.0);
    // 10.19 is halfway through the 0.38 fade, and because of the ease-out the value is already
    // below 0.5 there.
    const double half = glow.value(10.19);
    EXPECT_LT(half, 0.5) << "ease-out drops fast first";
    EXPECT_GT(half, 0.2);
    EXPECT_GT(glow.value(10.1), half);
    EXPECT_LT(glow.value(10.3), half);
    // At 10.38 the fade is complete: the value stays 0 and isFading is false from that moment on.
    EXPECT_DOUBLE_EQ(glow.value(10.38), 0.0);
    EXPECT_DOUBLE_EQ(glow.value(50.0), 0.0);
    EXPECT_TRUE(glow.isFading(10.2));
    EXPECT_FALSE(glow.isFading(10.38));
}

TEST(Afterglow, SwitchingOnIsImmediateAndAFadeRestartsFromTheCurrentValue) {
    OstrelAfterglow glow;
    glow.appear(true);
    glow.activeChanged(false, 0.0);
    // Turning active again in the middle of a fade jumps straight to 1, with no rise.
    glow.activeChanged(true, 0.1);
    EXPECT_DOUBLE_EQ(glow.intensity(true, 0.1), 1.0);
    EXPECT_DOUBLE_EQ(glow.value(0.1), 1.0);

    glow.activeChanged(false, 1.0);
    const double partway = glow.value(1.1);
    // A copy restarted at 1.1 must continue from the same value, then reach zero 0.38 later, at
    // 1.48.
    OstrelAfterglow second = glow;
    second.activeChanged(false, 1.1);
    EXPECT_DOUBLE_EQ(second.value(1.1), partway) << "no jump when a fade is restarted";
    EXPECT_NEAR(second.value(1.48), 0.0, 1e-6);
}

TEST(Afterglow, AppearingSetsTheLevelWithoutFading) {
    OstrelAfterglow glow;
    EXPECT_DOUBLE_EQ(glow.value(0), 0.0) << "created at 0";
    glow.appear(true);
    glow.activeChanged(false, 0.0);
    // appear(false) cancels the fade begun at 0.0 and sets the level to 0 directly.
    glow.appear(false);
    EXPECT_DOUBLE_EQ(glow.value(0.05), 0.0);
    EXPECT_FALSE(glow.isFading(0.05));
}

TEST(Afterglow, EaseOutIsTheCubicBezierZeroZeroPointFiveEightOne) {
    EXPECT_DOUBLE_EQ(OstrelAfterglow::easeOut(0), 0);
    EXPECT_DOUBLE_EQ(OstrelAfterglow::easeOut(1), 1);
    // NaN progress gives 0 rather than propagating.
    EXPECT_DOUBLE_EQ(OstrelAfterglow::easeOut(std::nan("")), 0);
    // The curve at t = 0.5 of the Bézier parameter: x = 3 * 0.58 * 0.25 * 0.5 + 0.125 = 0.3425... solved
    // backwards, progress 0.5 lies near 0.69.
    EXPECT_NEAR(OstrelAfterglow::easeOut(0.5), 0.69, 0.02);
}

// A green lamp of 20 points in a widget, drawn on black.
struct LampProbe {
    OstrelManualAnimationClock clock;
    // The true argument starts the lamp lit at diameter 20. It runs on the probe's own clock, so
    // tests advance time by hand.
    OstrelStatusLight light{OstrelVisualStyle::green(), true, 20, clock};

    // The size hint leaves room for the glow beyond the lamp, which glow() samples at 15 points
    // from the centre, 5 past the 10-point radius.
    LampProbe() { light.resize(light.sizeHint()); }

    QImage frame() {
        QImage image(light.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        light.render(&image);
        return image;
    }
    QColor middle() { return at(frame(), QRectF(light.rect()).center()); }
    // 5 points outside the lamp's edge, where only the glow reaches.
    QColor glow() { return at(frame(), QRectF(light.rect()).center() + QPointF(15, 0)); }
};

const QColor litGreen = PixelProbe::rgb(0.28, 0.92, 0.42);
// Dark green is the lit colour scaled by 0.18 in each channel.
const QColor darkGreen = PixelProbe::rgb(0.28 * 0.18, 0.92 * 0.18, 0.42 * 0.18);

TEST(StatusLight, LitAtOnceThenBelowHalfAtNineteenHundredthsAndDarkAtThirtyEight) {
    LampProbe probe;
    EXPECT_TRUE(PixelProbe::near(probe.middle(), litGreen, 1)) << probe.middle();
    EXPECT_GT(probe.glow().green(), 10) << "a lit lamp glows";

    probe.light.setActive(false);
    EXPECT_TRUE(PixelProbe::near(probe.middle(), litGreen, 1)) << "fading starts from full";
    // Advancing 0.19 lands halfway through the 0.38 fade, and a second 0.19 finishes it.
    probe.clock.advance(0.19);
    EXPECT_LT(probe.light.intensity(), 0.5);
    const QColor halfway = probe.middle();
    EXPECT_LT(halfway.green(), 170) << halfway;
    EXPECT_GT(halfway.green(), darkGreen.green() + 20) << halfway;

    probe.clock.advance(0.19);
    EXPECT_TRUE(PixelProbe::near(probe.middle(), darkGreen, 1)) << probe.middle();
    // Once dark, the glow sample is exactly black, so at intensity 0 no glow is drawn at all.
    EXPECT_EQ(probe.glow(), QColor(Qt::black)) << "no glow once dark";
}

TEST(StatusLight, SwitchingAFadingLampOnShowsItFullAtOnce) {
    LampProbe probe;
    probe.light.setActive(false);
    probe.clock.advance(0.3);
    probe.light.setActive(true);
    EXPECT_TRUE(PixelProbe::near(probe.middle(), litGreen, 1)) << probe.middle();
    EXPECT_DOUBLE_EQ(probe.light.intensity(), 1.0);
}

TEST(StatusLight, NothingFadesWhenTheLampIsShown) {
    LampProbe probe;
    probe.light.setActive(false);
    // A lamp switched off before it is shown appears dark at once instead of fading from full.
    probe.light.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe.light));
    EXPECT_DOUBLE_EQ(probe.light.intensity(), 0.0) << "shown dark, not fading";
    EXPECT_TRUE(PixelProbe::near(probe.middle(), darkGreen, 1)) << probe.middle();

    OstrelManualAnimationClock clock;
    OstrelStatusLight created(OstrelVisualStyle::green(), false, 20, clock);
    created.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&created));
    EXPECT_DOUBLE_EQ(created.intensity(), 0.0);
}

TEST(StatusLight, BadDiametersDrawNothing) {
    // NaN, negative, zero and infinite diameters must each leave the centre pixel black.
    for (double diameter : {std::nan(""), -4.0, 0.0, std::numeric_limits<double>::infinity()}) {
        const QImage image = PixelProbe::draw({20, 20}, Qt::black, [&](QPainter& painter) {
            OstrelStatusLight::paint(painter, {10, 10}, diameter, Qt::green, 1.0);
        });
        EXPECT_EQ(image.pixel(10, 10), QColor(Qt::black).rgb()) << diameter;
    }
}

// A repaint that does not meet a lamp's painted area leaves the lamp out: dark or lit, at any scale,
// it draws nothing outside that area.
TEST(StatusLight, DrawsNothingOutsideItsPaintedArea) {
    // The fractional centre and diameter put the lamp's edges between whole pixels. toAlignedRect
    // rounds the painted area outward to whole pixels, and changedOutside returns an empty string
    // when nothing outside it changed.
    const QPointF lampCentre(20.3, 19.6);
    for (const double intensity : {0.0, 0.4, 1.0}) {
        for (const double scale : {1.0, 2.0, 1.3}) {
            // Scale 1.3 makes device pixels fall off point boundaries.
            const QImage background = PixelProbe::patterned(QSize(40, 40) * scale, scale);
            QImage image = background;
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                OstrelStatusLight::paint(painter, lampCentre, 6.2, OstrelVisualStyle::red(), intensity);
            }
            EXPECT_EQ(PixelProbe::changedOutside(
                          image, background, OstrelStatusLight::paintedArea(lampCentre, 6.2).toAlignedRect()),
                      "")
                << "intensity " << intensity << ", scale " << scale;
        }
    }
}

TEST(LampText, IdleShowsOnlyTheIdleColourAndLitTheLampColourWithAGlow) {
    QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    const QFont font = OstrelFonts::system(40, QFont::Bold, device);
    // Red is the lamp colour and blue the idle colour here, so red in the picture means lit and
    // blue means idle.
    const OstrelLampText::Look look{Qt::red, QColor(0, 0, 255)};
    auto drawAt = [&](double intensity) {
        return PixelProbe::draw({120, 80}, Qt::black, [&](QPainter& painter) {
            OstrelLampText::paint(painter, QRectF(20, 10, 80, 60), Qt::AlignCenter, "II", font, look,
                                  intensity);
        });
    };
    // The vertical strokes of "II" are solid; sample the middle of the text and beside it.
    const QImage idle = drawAt(0.0);
    const QImage lit = drawAt(1.0);
    int idleRed = 0;
    int idleBlue = 0;
    int litRed = 0;
    // Row 40 crosses the middle of the text inside the rectangle from y 10 to 70.
    for (int x = 20; x < 100; ++x) {
        idleRed = std::max(idleRed, qRed(idle.pixel(x, 40)));
        idleBlue = std::max(idleBlue, qBlue(idle.pixel(x, 40)));
        litRed = std::max(litRed, qRed(lit.pixel(x, 40)));
    }
    EXPECT_EQ(idleRed, 0) << "intensity 0: no lamp colour, no glow";
    EXPECT_GT(idleBlue, 240);
    EXPECT_GT(litRed, 240);
    // The glow reaches above the letters (their tops at about y 25) at full intensity, not when idle.
    int litAbove = 0;
    int idleAbove = 0;
    // The idle check takes both red and blue, so neither the idle colour nor any glow may reach
    // row 20.
    for (int x = 20; x < 100; ++x) {
        litAbove = std::max(litAbove, qRed(lit.pixel(x, 20)));
        idleAbove = std::max({idleAbove, qRed(idle.pixel(x, 20)), qBlue(idle.pixel(x, 20))});
    }
    EXPECT_GT(litAbove, 10);
    EXPECT_EQ(idleAbove, 0);
}

} // namespace
