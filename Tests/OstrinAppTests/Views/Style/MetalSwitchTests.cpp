#include "Style/OstrelMetalSwitch.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/PixelProbe.h"

#include <QPaintEngine>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using PixelProbe::at;

constexpr QPointF centre(100, 100);

QImage drawSwitch(const OstrelMetalSwitch::Look& look, const QColor& background = Qt::black,
                  double scale = 1.0) {
    return PixelProbe::draw(
        {200, 200}, background, [&](QPainter& painter) { OstrelMetalSwitch::paint(painter, centre, look); },
        scale);
}

double luminance(const QColor& color) {
    return 0.3 * color.red() + 0.59 * color.green() + 0.11 * color.blue();
}

TEST(BrushedMarks, AreEightyNineRingsAlternatingBlackAndWhite) {
    const QImage& marks = OstrelMetalSwitch::brushedMarks();
    ASSERT_EQ(marks.size(), QSize(256, 256));
    EXPECT_EQ(marks.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(marks.devicePixelRatio(), 2.0);

    // Ring 1 (radius 256 / 180, about 1.42 pixels) is black, ring 2 (2.84) white.
    const QRgb ringOne = marks.pixel(129, 128);
    EXPECT_GT(qAlpha(ringOne), 0);
    EXPECT_EQ(qRed(ringOne) + qGreen(ringOne) + qBlue(ringOne), 0);
    const QRgb ringTwo = marks.pixel(130, 128);
    EXPECT_GT(qAlpha(ringTwo), 0);
    EXPECT_EQ(qRed(ringTwo), qAlpha(ringTwo));
    // Ring 89 (126.58) is black and the outermost: nothing at radius 127 to 128 beyond the last
    // level of its antialiased edge (a ring there would leave about 8).
    const QRgb ringEightyNine = marks.pixel(1, 128);
    EXPECT_GT(qAlpha(ringEightyNine), 3);
    EXPECT_EQ(qRed(ringEightyNine), 0);
    EXPECT_LE(qAlpha(marks.pixel(0, 128)), 1);
    EXPECT_LE(qAlpha(marks.pixel(255, 128)), 1);
    EXPECT_LE(qAlpha(marks.pixel(128, 0)), 1);
    EXPECT_EQ(qAlpha(marks.pixel(0, 0)), 0);
    // Faint: black at 6.5 % and white at 7.5 % at most.
    int strongest = 0;
    for (int x = 128; x < 256; ++x) {
        strongest = std::max(strongest, qAlpha(marks.pixel(x, 128)));
    }
    EXPECT_LE(strongest, 20);
    EXPECT_EQ(OstrelMetalSwitch::makeBrushedMarks(), marks);
}

struct HaloCase {
    const char* name;
    double intensity;
    QColor expected; // the halo ring between the bezel and the halo's edge, on black
};

TEST(MetalSwitch, LampCountsAsLitOnlyAboveOneHundredth) {
    const QColor& red = OstrelVisualStyle::red();
    const HaloCase cases[] = {
        {"0.01 is dark: a black halo", 0.01, Qt::black},
        {"not a number is dark", std::nan(""), Qt::black},
        {"negative is dark", -3, Qt::black},
        {"0.011 is lit: the lamp colour at 0.343", 0.011, PixelProbe::rgb(0.343, 0.343 * 0.22, 0.343 * 0.24)},
    };
    for (const HaloCase& row : cases) {
        const QImage image = drawSwitch({100, false, red, false, row.intensity});
        // Between the bezel's outline (to radius 55.25) and the halo's edge (57).
        const QColor halo = at(image, centre + QPointF(-0.5, -56.5));
        EXPECT_TRUE(PixelProbe::near(halo, row.expected, 4)) << row.name << ": " << halo;
    }
    // Fully lit (and above 1, which counts as 1): the lamp colour at 0.62 at least, glows adding to it.
    for (double intensity : {1.0, 5.0}) {
        const QColor halo =
            at(drawSwitch({100, false, red, false, intensity}), centre + QPointF(-0.5, -56.5));
        EXPECT_GE(halo.red(), 158) << halo;
        EXPECT_NEAR(halo.green() / static_cast<double>(halo.red()), 0.22, 0.05) << halo;
    }
}

TEST(MetalSwitch, DarkHaloCastsItsShadowDownwards) {
    const QImage image = drawSwitch({100, false, OstrelVisualStyle::red(), false, 0.0}, Qt::white);
    // 4 points outside the halo: below lies in the shadow (offset 6), above it is clear.
    EXPECT_LT(at(image, centre + QPointF(0, 61)).red(), 160);
    EXPECT_GT(at(image, centre + QPointF(0, -61.5)).red(), 245);

    const QImage lit = drawSwitch({100, false, OstrelVisualStyle::red(), false, 1.0}, Qt::white);
    EXPECT_GT(at(lit, centre + QPointF(0, 61)).red(), 200) << "a lit halo casts no dark shadow";
}

// The first bright row of the cap's top edge, scanning down the centre line from inside the gap.
double capTop(const QImage& image, double diameter) {
    const double scale = image.devicePixelRatio();
    const int x = static_cast<int>(centre.x() * scale);
    for (int y = static_cast<int>((centre.y() - 0.47 * diameter) * scale); y < centre.y() * scale; ++y) {
        if (luminance(image.pixelColor(x, y)) > 80) {
            return y / scale;
        }
    }
    return -1;
}

TEST(MetalSwitch, PressingLowersTheCapOnlyAndShadesIt) {
    const QColor& red = OstrelVisualStyle::red();
    const QImage up = drawSwitch({80, false, red, false, 0.0}, Qt::black, 4.0);
    const QImage down = drawSwitch({80, false, red, true, 0.0}, Qt::black, 4.0);
    const double upTop = capTop(up, 80);
    const double downTop = capTop(down, 80);
    ASSERT_GT(upTop, 0);
    EXPECT_NEAR(downTop - upTop, 0.025 * 80, 0.3);
    // Halo and bezel stay put.
    for (QPointF offset :
         {QPointF(0, -45.2), QPointF(0, 45.2), QPointF(-45.2, 0), QPointF(0, -41.5), QPointF(29, 29)}) {
        EXPECT_EQ(at(up, centre + offset), at(down, centre + offset)) << offset.x() << "," << offset.y();
    }
    // The cap's middle is darkened by black at 6 %.
    const QColor upMiddle = at(up, centre + QPointF(10, 10));
    const QColor downMiddle = at(down, centre + QPointF(10, 12));
    EXPECT_NEAR(downMiddle.red(), upMiddle.red() * 0.94, 4);
}

struct RingCase {
    const char* name;
    double diameter;
    bool pressed;
    int minimumRed;
    int maximumRed;
};

TEST(MetalSwitch, NavigationRingIsAtLeastTwoPointsWide) {
    const RingCase cases[] = {
        {"small switch keeps a 2-pt ring", 10, false, 200, 255},
        {"pressed ring at 0.45", 10, true, 95, 150},
        {"large switch: 0.1 d", 100, false, 200, 255},
    };
    for (const RingCase& row : cases) {
        const double ringRadius = 0.56 * row.diameter;
        const double width = std::max(0.1 * row.diameter, 2.0);
        const QImage image =
            drawSwitch({row.diameter, true, OstrelVisualStyle::red(), row.pressed, 0.0}, Qt::black, 8.0);
        // Just inside the ring's outer edge, beyond what a 0.1 d ring would reach on a small switch.
        const QColor ring = at(image, centre + QPointF(0, -(ringRadius + width / 2 - 0.2)));
        EXPECT_GE(ring.red(), row.minimumRed) << row.name << ": " << ring;
        EXPECT_LE(ring.red(), row.maximumRed) << row.name << ": " << ring;
    }
    const QImage plain = drawSwitch({10, false, OstrelVisualStyle::red(), false, 0.0}, Qt::black, 8.0);
    EXPECT_LT(at(plain, centre + QPointF(0, -6.4)).red(), 20) << "no ring without navigation";
}

TEST(MetalSwitch, LitCapTakesTheLampHue) {
    const QImage image = drawSwitch({100, false, OstrelVisualStyle::green(), false, 1.0});
    const QColor cap = at(image, centre + QPointF(12, 7));
    EXPECT_GT(cap.green(), cap.red() + 40) << cap;
    EXPECT_GT(cap.green(), cap.blue() + 40) << cap;
    const QImage dark = drawSwitch({100, false, OstrelVisualStyle::green(), false, 0.0});
    const QColor metal = at(dark, centre + QPointF(12, 7));
    EXPECT_NEAR(metal.red(), metal.green(), 2) << "unlit metal is grey";
}

TEST(MetalSwitch, BadSizesDrawNothingOrSomethingButNeverFail) {
    const QColor& red = OstrelVisualStyle::red();
    for (double diameter : {std::nan(""), -5.0, 0.0, 0.3, 1e7, std::numeric_limits<double>::infinity()}) {
        const QImage image = drawSwitch({diameter, true, red, true, 1.0});
        EXPECT_FALSE(image.isNull()) << diameter;
    }
    EXPECT_EQ(drawSwitch({std::nan(""), true, red, false, 1.0}), drawSwitch({0, true, red, false, 1.0}));
    const QImage offCentre = PixelProbe::draw({50, 50}, Qt::black, [&](QPainter& painter) {
        OstrelMetalSwitch::paint(painter, QPointF(std::nan(""), 1e300), {40, true, red, false, 1.0});
    });
    EXPECT_EQ(offCentre.pixel(25, 25), QColor(Qt::black).rgb());
}

TEST(MetalSwitch, WidgetLeavesRoomForItsShadowsAndLightsAtOnce) {
    OstrelManualAnimationClock clock;
    OstrelMetalSwitch view(60, false, OstrelVisualStyle::cyan(), false, false, clock);
    EXPECT_GE(view.sizeHint().width(), static_cast<int>(2 * 0.57 * 60 + 2 * 16.5));
    view.resize(view.sizeHint());
    const QPointF middle = QRectF(view.rect()).center();
    auto haloAt = [&] {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        view.render(&image);
        return at(image, middle + QPointF(0, -0.56 * 60 - 0.3));
    };
    EXPECT_LT(haloAt().blue(), 10);
    view.setEnergized(true);
    EXPECT_GT(haloAt().blue(), 120) << "lit in the same frame";
    view.setEnergized(false);
    clock.advance(0.38);
    EXPECT_LT(haloAt().blue(), 10) << "dark once the afterglow has run";
}

// A picture of the widget has the detail of the picture's resolution, not the screen's.
TEST(MetalSwitch, WidgetDrawsAtTheResolutionOfTheImageItIsRenderedInto) {
    OstrelManualAnimationClock clock;
    OstrelMetalSwitch view(60, true, OstrelVisualStyle::cyan(), false, true, clock);
    view.resize(view.sizeHint());
    QImage rendered(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    rendered.setDevicePixelRatio(2);
    rendered.fill(Qt::black);
    view.render(&rendered);
    const QImage painted = PixelProbe::draw(
        QSizeF(view.size()), Qt::black,
        [&](QPainter& painter) {
            OstrelMetalSwitch::paint(painter, QRectF(view.rect()).center(),
                                     {60, true, OstrelVisualStyle::cyan(), false, 1.0});
        },
        2.0);
    ASSERT_EQ(rendered.size(), painted.size());
    int differing = 0;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            differing += PixelProbe::near(rendered.pixelColor(x, y), painted.pixelColor(x, y), 2) ? 0 : 1;
        }
    }
    EXPECT_EQ(differing, 0);
}

// A repaint of part of a switch (a strip of its margin beneath a moving pedal's readout, say) draws
// only the parts that reach the area repainted: the others must change no pixel there. Strips across and
// down the switch, each painted with and without the area given, for each look, at several scales.
TEST(MetalSwitch, PartsLeftOutOfTheAreaRepaintedChangeNoPixelInIt) {
    const OstrelMetalSwitch::Look looks[] = {
        {43.3, false, OstrelVisualStyle::cyan(), false, 0.0},
        {43.3, false, OstrelVisualStyle::cyan(), false, 1.0},
        {43.3, false, OstrelVisualStyle::cyan(), true, 0.0},
        {43.3, true, OstrelVisualStyle::yellow(), true, 0.6},
    };
    const QPointF switchCentre(47.2, 51.53);
    for (const double scale : {1.0, 2.0, 1.3}) {
        const QSize size(94, 98);
        const QImage background = PixelProbe::patterned(size * scale, scale);
        std::vector<QRect> strips;
        for (int y = 0; y < size.height(); y += 5) {
            strips.emplace_back(0, y, size.width(), 3);
        }
        for (int x = 0; x < size.width(); x += 7) {
            strips.emplace_back(x, 0, 3, size.height());
        }
        strips.emplace_back(3, size.height() - 17, size.width() - 6, 17);
        for (const OstrelMetalSwitch::Look& look : looks) {
            for (const QRect& strip : strips) {
                // Repainted as a widget repaints: the painter clipped by the device to the strip.
                const auto repaint = [&](const std::optional<QRectF>& area) {
                    // A copy of its own, so that the clip is set on the engine that paints it.
                    QImage image = background.copy();
                    image.paintEngine()->setSystemClip(
                        QRegion(QRect(strip.topLeft() * scale, strip.size() * scale)));
                    {
                        QPainter painter(&image);
                        OstrelMetalSwitch::paint(painter, switchCentre, look, area);
                    }
                    image.paintEngine()->setSystemClip(QRegion());
                    return image;
                };
                EXPECT_TRUE(repaint(QRectF(strip.adjusted(-1, -1, 1, 1))) == repaint(std::nullopt))
                    << "intensity " << look.intensity << (look.pressed ? ", pressed" : "") << ", scale "
                    << scale << ", strip " << strip.x() << "," << strip.y() << " " << strip.width() << "x"
                    << strip.height();
            }
        }
    }
}

} // namespace
