/*
 * Implements the non-separable "color" blend on a layer's pixels. blend() shifts the source to the
 * backdrop's luminosity and clipColor() brings the result back into 0...1 without changing that
 * luminosity. apply() rasterises the shape into an 8-bit coverage mask the size of the layer
 * image, then composites each covered pixel, treating the image's channels as premultiplied by
 * alpha.
 */
#include "Style/OstrelColorBlend.h"

#include "Style/OstrelLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace OstrelColorBlend {

namespace {

double luminosity(Components color) {
    return 0.3 * color.red + 0.59 * color.green + 0.11 * color.blue;
}

Components clipColor(Components color) {
    const double level = luminosity(color);
    const double lowest = std::min({color.red, color.green, color.blue});
    const double highest = std::max({color.red, color.green, color.blue});
    auto scaled = [&](double factor) {
        return Components{level + (color.red - level) * factor, level + (color.green - level) * factor,
                          level + (color.blue - level) * factor};
    };
    // A channel below 0 is pulled towards the luminosity until the lowest is 0: luminosity 0.2 and
    // lowest -0.1 give factor 0.2 / 0.3, and -0.1 becomes 0.2 - 0.3 x 2/3 = 0.
    if (lowest < 0.0 && level - lowest > 0.0) {
        color = scaled(level / (level - lowest));
    }
    if (highest > 1.0 && highest - level > 0.0) {
        // The same for a channel above 1, so that the highest lands on 1.
        color = scaled((1.0 - level) / (highest - level));
    }
    // The clamp only catches rounding left by the scaling.
    return {std::clamp(color.red, 0.0, 1.0), std::clamp(color.green, 0.0, 1.0),
            std::clamp(color.blue, 0.0, 1.0)};
}

} // namespace

Components blend(Components backdrop, Components source) {
    // Pure red (luminosity 0.3) over a backdrop of luminosity 0.5 shifts to (1.2, 0.2, 0.2), which
    // clipColor scales by 0.5 / 0.7 to (1.0, 0.29, 0.29).
    const double shift = luminosity(backdrop) - luminosity(source);
    return clipColor({source.red + shift, source.green + shift, source.blue + shift});
}

void apply(OstrelLayer& layer, const QPainterPath& shape, const QColor& source, double opacity) {
    const double sourceOpacity =
        std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) * source.alphaF() : 0.0;
    if (layer.isEmpty() || sourceOpacity <= 0.0) {
        return;
    }
    QImage& image = layer.image();
    QImage coverage(image.size(), QImage::Format_Alpha8);
    // The mask shares the image's pixel size and device pixel ratio, so the painter scales logical
    // coordinates just as for the layer, and index x of a mask row is pixel x of the image row.
    coverage.setDevicePixelRatio(image.devicePixelRatio());
    coverage.fill(0);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        // The shape is in the layer's logical coordinates, whose origin is the bounds' top left.
        painter.translate(-layer.bounds().topLeft());
        painter.fillPath(shape, Qt::black);
    }
    const Components sourceColor{source.redF(), source.greenF(), source.blueF()};
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* mask = coverage.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            if (mask[x] == 0) {
                continue;
            }
            const QRgb pixel = row[x];
            const double backdropAlpha = qAlpha(pixel) / 255.0;
            const double alpha = sourceOpacity * mask[x] / 255.0;
            Components backdrop{0, 0, 0};
            if (backdropAlpha > 0) {
                // Premultiplied channels are divided by alpha to get the backdrop's own colour; a
                // fully transparent backdrop stays black, which then enters only terms multiplied
                // by its zero alpha.
                backdrop = {qRed(pixel) / 255.0 / backdropAlpha, qGreen(pixel) / 255.0 / backdropAlpha,
                            qBlue(pixel) / 255.0 / backdropAlpha};
            }
            const Components mixed = blend(backdrop, sourceColor);
            // Separable compositing of premultiplied colours: source over backdrop, where they overlap
            // the blended colour replaces the source.
            auto channel = [&](double backdropChannel, double sourceChannel, double mixedChannel) {
                // Where only the source covers, its colour; where only the backdrop, its colour;
                // where both overlap, the blended colour, each weighted by its share of coverage.
                const double value = alpha * (1 - backdropAlpha) * sourceChannel +
                                     backdropAlpha * (1 - alpha) * backdropChannel +
                                     alpha * backdropAlpha * mixedChannel;
                return static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
            };
            const int resultAlpha = static_cast<int>(
                std::lround(std::clamp(alpha + backdropAlpha * (1 - alpha), 0.0, 1.0) * 255));
            // A premultiplied channel never exceeds its alpha, rounding included.
            row[x] = qRgba(std::min(channel(backdrop.red, sourceColor.red, mixed.red), resultAlpha),
                           std::min(channel(backdrop.green, sourceColor.green, mixed.green), resultAlpha),
                           std::min(channel(backdrop.blue, sourceColor.blue, mixed.blue), resultAlpha),
                           resultAlpha);
        }
    }
}

} // namespace OstrelColorBlend
