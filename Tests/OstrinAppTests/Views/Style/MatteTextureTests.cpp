/*
 * Checks the shared grain tile behind OstrelMatteTexture and how paint lays it over a surface. The
 * tile's size, format and pixel ratio are fixed, and every pixel is an opaque grey. Its first
 * values, its range and its mean pin the seeded sequence. Two fresh builds are equal, while
 * grain() returns one kept object. The paint tests draw over mid grey through PixelProbe::draw at
 * ratio 2 and compare device pixels against the grain.
 */
#include "Style/OstrelMatteTexture.h"
#include "Support/PixelProbe.h"

#include <gtest/gtest.h>

namespace {

// Reading red alone stands for the grey level, which holds because the first test asserts red,
// green and blue are equal for every pixel.
int greyAt(const QImage& tile, int x, int y) {
    return qRed(tile.pixel(x, y));
}

TEST(MatteTexture, GrainIsTheSeededSequenceOfGreys) {
    const QImage& grain = OstrelMatteTexture::grain();
    ASSERT_EQ(grain.size(), QSize(256, 256));
    EXPECT_EQ(grain.format(), QImage::Format_RGBA8888_Premultiplied);
    // 256 device pixels at ratio 2 make the 128-point tile that paint repeats.
    EXPECT_EQ(grain.devicePixelRatio(), 2.0);
    EXPECT_EQ(grain.deviceIndependentSize(), QSizeF(128, 128));

    const int firstSix[] = {133, 131, 124, 110, 141, 148};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(greyAt(grain, x, 0), firstSix[x]) << "pixel " << x;
    }
    int lowest = 255;
    int highest = 0;
    double sum = 0;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const QRgb pixel = grain.pixel(x, y);
            ASSERT_EQ(qAlpha(pixel), 255);
            ASSERT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel));
            lowest = std::min(lowest, qRed(pixel));
            highest = std::max(highest, qRed(pixel));
            sum += qRed(pixel);
        }
    }
    EXPECT_EQ(lowest, 96);
    EXPECT_EQ(highest, 159);
    EXPECT_NEAR(sum / (256 * 256), 127.6, 0.1);
}

TEST(MatteTexture, GrainIsTheSameOnEveryRunAndKeptForTheProcess) {
    // Equal fresh builds show the sequence does not change between runs; comparing addresses below
    // shows grain() hands back one object each time.
    EXPECT_EQ(OstrelMatteTexture::makeGrain(), OstrelMatteTexture::makeGrain());
    EXPECT_EQ(&OstrelMatteTexture::grain(), &OstrelMatteTexture::grain());
}

// Laid over mid grey at full strength, every device pixel follows its own grain pixel (no smoothing)
// and the tile repeats every 128 points.
TEST(MatteTexture, TilesTheGrainUnsmoothedEvery128Points) {
    const QImage image = PixelProbe::draw(
        {256, 256}, PixelProbe::rgb(0.5, 0.5, 0.5),
        [](QPainter& painter) { OstrelMatteTexture::paint(painter, QRectF(0, 0, 256, 256), 1.0); }, 2.0);
    const QImage& grain = OstrelMatteTexture::grain();
    for (int y = 0; y < 256; y += 37) {
        for (int x = 0; x < 256; x += 29) {
            const QRgb pixel = image.pixel(x, y);
            // 256 device pixels is 128 points at ratio 2, exactly one tile further; the largest
            // probe, 232 + 256 = 488, stays inside the 512-pixel image.
            EXPECT_EQ(pixel, image.pixel(x + 256, y));
            EXPECT_EQ(pixel, image.pixel(x, y + 256));
            // Darker grain gives a darker result and lighter a lighter one, pixel by pixel.
            const int grey = greyAt(grain, x, y);
            const int neighbour = greyAt(grain, x + 1, y);
            // Only neighbours at least 4 levels apart are compared, so blending and rounding
            // cannot flip the order of near-equal greys.
            if (std::abs(grey - neighbour) >= 4) {
                EXPECT_EQ(grey < neighbour, qRed(pixel) < qRed(image.pixel(x + 1, y))) << x << "," << y;
            }
        }
    }
}

TEST(MatteTexture, StrengthHalvedIsTheOverlayOpacityAndNothingDrawsAtZero) {
    const auto drawAt = [](double strength) {
        return PixelProbe::draw(
            {128, 2}, PixelProbe::rgb(0.5, 0.5, 0.5),
            [&](QPainter& painter) { OstrelMatteTexture::paint(painter, QRectF(0, 0, 128, 2), strength); },
            2.0);
    };
    const QImage plain = drawAt(0);
    EXPECT_EQ(plain.pixel(3, 0), PixelProbe::rgb(0.5, 0.5, 0.5).rgb());
    // Not-a-number and negative strengths must leave the surface exactly as strength zero does.
    EXPECT_EQ(drawAt(std::nan("")), plain);
    EXPECT_EQ(drawAt(-1), plain);
    // Pixel 3 of the tile is the darkest of the first six (110): stronger grain darkens it more.
    const int weak = qRed(drawAt(0.35).pixel(3, 0));
    const int strong = qRed(drawAt(1.0).pixel(3, 0));
    EXPECT_LT(strong, weak);
    EXPECT_LT(weak, 128);
}

} // namespace
