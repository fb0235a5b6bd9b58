#include "Style/OstrelStrips.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace OstrelStrips {

namespace {

// Device pixels per pixel of the painter where the painting lands: a widget drawn into an image (a
// picture of it) lands in the image.
double deviceRatio(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device =
        engine != nullptr && engine->paintDevice() != nullptr ? engine->paintDevice() : painter.device();
    const double ratio = device != nullptr ? device->devicePixelRatioF() : 1.0;
    return std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
}

bool isWhole(double value) {
    return std::abs(value - std::round(value)) < 1e-6;
}

} // namespace

void drawImage(QPainter& painter, const QRectF& target, const QImage& image, int rows) {
    const double ratio = deviceRatio(painter);
    const QTransform toDevice = painter.worldTransform() * QTransform::fromScale(ratio, ratio);
    const QRectF placed = toDevice.mapRect(target);
    const auto lay = [&] { painter.drawImage(target, image); };
    // Only an image copied pixel for pixel: one scaled on its way is drawn as an antialiased
    // rectangle, whose edges Qt shapes a little differently once clipped.
    const bool copied = toDevice.type() <= QTransform::TxTranslate && isWhole(placed.left()) &&
                        isWhole(placed.top()) && isWhole(placed.width()) && isWhole(placed.height()) &&
                        std::abs(placed.width() - image.width()) < 1e-6 &&
                        std::abs(placed.height() - image.height()) < 1e-6;
    if (copied) {
        draw(painter, target, rows, lay);
    } else {
        lay();
    }
}

void draw(QPainter& painter, const QRectF& area, int rows, const std::function<void()>& draw) {
    const double ratio = deviceRatio(painter);
    const QTransform transform = painter.worldTransform();
    const QTransform toDevice = transform * QTransform::fromScale(ratio, ratio);
    const QRectF placed = toDevice.mapRect(area);
    if (toDevice.type() > QTransform::TxScale || !placed.isValid() || !(placed.height() > rows) ||
        !(placed.height() < 1e6)) {
        draw();
        return;
    }
    const int top = static_cast<int>(std::floor(placed.top()));
    const int bottom = static_cast<int>(std::ceil(placed.bottom()));
    const int left = static_cast<int>(std::floor(placed.left()));
    const int right = static_cast<int>(std::ceil(placed.right()));
    for (int row = top; row < bottom; row += rows) {
        const int end = std::min(row + rows, bottom);
        painter.save();
        painter.resetTransform();
        // In the painter's own pixels, whose corners the engine rounds to the nearest pixel of the
        // device: those of neighbouring bands meet on the same row.
        painter.setClipRect(QRectF(left / ratio, row / ratio, (right - left) / ratio, (end - row) / ratio),
                            Qt::IntersectClip);
        painter.setWorldTransform(transform);
        draw();
        painter.restore();
    }
}

} // namespace OstrelStrips
