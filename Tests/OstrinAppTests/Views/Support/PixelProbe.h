#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <QSizeF>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

// Drawings made into an image at a known scale and read back pixel by pixel, at points given in the
// drawing's own coordinates.
namespace PixelProbe {

inline QImage draw(QSizeF size, const QColor& background, const std::function<void(QPainter&)>& paint,
                   double scale = 1.0) {
    QImage image(static_cast<int>(std::ceil(size.width() * scale)),
                 static_cast<int>(std::ceil(size.height() * scale)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    return image;
}

// The pixel under the point `at` of the drawing.
inline QColor at(const QImage& image, QPointF point) {
    const double scale = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(std::floor(point.x() * scale)),
                            static_cast<int>(std::floor(point.y() * scale)));
}

inline bool near(const QColor& actual, const QColor& expected, int tolerance) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// An opaque colour from components in 0...1, rounded as an 8-bit image stores them.
inline QColor rgb(double red, double green, double blue) {
    return QColor(static_cast<int>(std::lround(red * 255)), static_cast<int>(std::lround(green * 255)),
                  static_cast<int>(std::lround(blue * 255)));
}

// A copy of `image` with `region` (logical pixels) filled with `colour`: what lies beneath a part before
// it is repainted.
inline QImage cleared(QImage image, const QRegion& region, const QColor& colour) {
    QPainter painter(&image);
    for (const QRect& rect : region) {
        painter.fillRect(rect, colour);
    }
    return image;
}

// An opaque background of `pixels` whose colour changes from pixel to pixel, at `ratio` device pixels
// per logical one: a drawing over it that touches a pixel, even only by rounding it, changes it.
inline QImage patterned(QSize pixels, double ratio = 1.0) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            row[x] = qRgb((x * 7 + y * 3) % 256, (x * 5 + y * 11 + 64) % 256, (x * 13 + y * 2 + 128) % 256);
        }
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

// Where `image` differs from `background` outside `area` (logical pixels; a device pixel that only
// partly lies in it counts as inside), as "x,y" of the first such device pixel; empty where it does not.
// Both images are 32 bits a pixel, of one size.
inline std::string changedOutside(const QImage& image, const QImage& background, const QRect& area) {
    const double ratio = image.devicePixelRatio();
    const QRectF inside(area);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* beneath = reinterpret_cast<const QRgb*>(background.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] != beneath[x] &&
                !QRectF(x / ratio, y / ratio, 1 / ratio, 1 / ratio).intersects(inside)) {
                return std::to_string(x) + "," + std::to_string(y);
            }
        }
    }
    return {};
}

} // namespace PixelProbe

inline std::ostream& operator<<(std::ostream& stream, const QColor& color) {
    return stream << "rgba(" << color.red() << ", " << color.green() << ", " << color.blue() << ", "
                  << color.alpha() << ")";
}
