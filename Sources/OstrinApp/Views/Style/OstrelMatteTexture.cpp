#include "Style/OstrelMatteTexture.h"

#include "Style/OstrelShapes.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int tileSide = 256;
constexpr double tileScale = 2.0;
// The six ASCII bytes of "OSTREL" read as one big-endian integer.
constexpr std::uint64_t grainSeed = 0x4F535452454CULL;
// Knuth's MMIX linear congruential generator.
constexpr std::uint64_t multiplier = 0x5851F42D4C957F2DULL;
constexpr std::uint64_t increment = 0x14057B7EF767814FULL;
constexpr std::uint32_t lowestGrey = 96;

} // namespace

OstrelMatteTexture::OstrelMatteTexture(double strength, QWidget* parent)
    : QWidget(parent), m_strength(strength) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
}

QImage OstrelMatteTexture::makeGrain() {
    QImage tile(tileSide, tileSide, QImage::Format_RGBA8888_Premultiplied);
    tile.fill(0);
    std::uint64_t state = grainSeed;
    for (int y = 0; y < tileSide; ++y) {
        uchar* row = tile.scanLine(y);
        for (int x = 0; x < tileSide; ++x) {
            // Two generator steps per pixel; the sum of their top bytes (0...510) maps onto 64 greys.
            const std::uint64_t first = state * multiplier + increment;
            const std::uint64_t second = first * multiplier + increment;
            const std::uint32_t sum = static_cast<std::uint32_t>((first >> 56) + (second >> 56));
            const auto grey = static_cast<uchar>(lowestGrey + ((sum * 0x202040U) >> 24));
            uchar* pixel = row + static_cast<ptrdiff_t>(x) * 4;
            pixel[0] = grey;
            pixel[1] = grey;
            pixel[2] = grey;
            pixel[3] = 255;
            state = second;
        }
    }
    tile.setDevicePixelRatio(tileScale);
    return tile;
}

const QImage& OstrelMatteTexture::grain() {
    static const QImage tile = makeGrain();
    return tile;
}

void OstrelMatteTexture::paint(QPainter& painter, const QRectF& rect, double strength) {
    const double opacity = std::isnan(strength) ? 0.0 : std::clamp(strength, 0.0, 1.0) * 0.5;
    if (!OstrelShapes::isDrawable(rect) || opacity <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_Overlay);
    painter.setOpacity(painter.opacity() * opacity);
    QBrush tiles(grain());
    // The painter honours the tile's device pixel ratio, so each tile spans 128 points; it only has to
    // start at the surface's corner.
    tiles.setTransform(QTransform::fromTranslate(rect.left(), rect.top()));
    painter.fillRect(rect, tiles);
    painter.restore();
}

void OstrelMatteTexture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_strength);
}
