#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>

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

} // namespace PixelProbe

inline std::ostream& operator<<(std::ostream& stream, const QColor& color) {
    return stream << "rgba(" << color.red() << ", " << color.green() << ", " << color.blue() << ", "
                  << color.alpha() << ")";
}
