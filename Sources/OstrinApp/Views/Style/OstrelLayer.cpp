#include "Style/OstrelLayer.h"

#include "Style/OstrelDrawingName.h"
#include "Style/OstrelShadowCache.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelStrips.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// The part of the device that can be painted, in the painter's logical coordinates. Images and
// pixmaps count their size in pixels, widgets in device-independent pixels.
QRectF visibleArea(const QPainter& painter, bool clipped = true) {
    const QPaintDevice* device = painter.device();
    if (device == nullptr) {
        return {};
    }
    QSizeF size(device->width(), device->height());
    const int type = device->devType();
    if (type == QInternal::Image || type == QInternal::Pixmap) {
        size /= device->devicePixelRatioF();
    }
    QRectF area = painter.worldTransform().inverted().mapRect(QRectF(QPointF(0, 0), size));
    if (clipped && painter.hasClipping()) {
        area = area.intersected(painter.clipBoundingRect());
    }
    return area;
}

// Device pixels per logical unit where the painting lands. A widget drawn into an image (a picture of
// it, a grab) paints on the widget but lands in the image, whose ratio may differ from the screen's.
double pixelRatio(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device =
        engine != nullptr && engine->paintDevice() != nullptr ? engine->paintDevice() : painter.device();
    const double ratio = device->devicePixelRatioF();
    return std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
}

double transformScale(const QPainter& painter) {
    const QTransform& transform = painter.worldTransform();
    const double scale = std::sqrt(std::abs(transform.determinant()));
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

} // namespace

OstrelLayer::OstrelLayer(const QPainter& target, const QRectF& bounds, double reach) {
    if (!OstrelShapes::isDrawable(bounds) || target.device() == nullptr) {
        return;
    }
    const double safeReach = std::isfinite(reach) ? std::max(reach, 0.0) : 0.0;
    const double ratio = pixelRatio(target);
    const double deviceScale = ratio * transformScale(target);
    // Align the layer to whole pixels of the target so drawing it back copies pixels one to one.
    const QTransform toDevice = target.worldTransform() * QTransform::fromScale(ratio, ratio);
    struct Geometry {
        QRectF bounds;
        QSize pixels;
        bool reduced = false;
    };
    const auto geometry = [&](const QRectF& area) -> std::optional<Geometry> {
        const QRectF wanted = bounds.intersected(area.adjusted(-safeReach, -safeReach, safeReach, safeReach));
        if (!OstrelShapes::isDrawable(wanted)) {
            return std::nullopt;
        }
        QRectF deviceRect = toDevice.mapRect(wanted);
        deviceRect.setCoords(std::floor(deviceRect.left()), std::floor(deviceRect.top()),
                             std::ceil(deviceRect.right()), std::ceil(deviceRect.bottom()));
        const QRectF aligned = toDevice.inverted().mapRect(deviceRect);
        double scale = deviceScale;
        const double largestSide = std::max(aligned.width(), aligned.height()) * scale;
        if (largestSide > maximumSide) {
            scale *= maximumSide / largestSide;
        }
        return Geometry{aligned,
                        QSize(std::max(1, static_cast<int>(std::lround(aligned.width() * scale))),
                              std::max(1, static_cast<int>(std::lround(aligned.height() * scale)))),
                        scale != deviceScale};
    };
    const QRectF visible = visibleArea(target);
    const std::optional<Geometry> layer = geometry(visible);
    if (!layer) {
        return;
    }
    const std::optional<Geometry> whole = target.hasClipping() ? geometry(visibleArea(target, false)) : layer;
    m_bounds = layer->bounds;
    const QRectF layerDevice = toDevice.mapRect(m_bounds);
    const QRectF visibleDevice =
        toDevice.mapRect(visible).translated(-std::round(layerDevice.left()), -std::round(layerDevice.top()));
    // Whole pixels outward, held to a range no device comes near.
    const auto pixel = [](double value) {
        constexpr double largest = 1 << 28;
        return static_cast<int>(std::isfinite(value) ? std::clamp(value, -largest, largest) : 0.0);
    };
    const QPoint visibleFirst(pixel(std::floor(visibleDevice.left())),
                              pixel(std::floor(visibleDevice.top())));
    const QPoint visibleEnd(pixel(std::ceil(visibleDevice.right())),
                            pixel(std::ceil(visibleDevice.bottom())));
    m_visiblePixels =
        QRect(visibleFirst, QSize(visibleEnd.x() - visibleFirst.x(), visibleEnd.y() - visibleFirst.y()));
    const QTransform& transform = target.worldTransform();
    m_matchesTargetPixels = !layer->reduced && transform.type() <= QTransform::TxScale &&
                            transform.m11() == transform.m22() && transform.m11() > 0;
    const int width = layer->pixels.width();
    const int height = layer->pixels.height();
    m_image = OstrelLayerImage(width, height, OstrelShadowCache::of(target));
    if (m_image.isNull()) {
        return;
    }
    m_image.setDevicePixelRatio(static_cast<double>(width) / m_bounds.width());
    m_image.setBounds(m_bounds, whole ? whole->bounds : m_bounds, whole ? whole->pixels : layer->pixels);
    // Fonts are sized for the target's logical DPI; the layer takes the same, so text drawn into it
    // comes out exactly as large as on the target.
    constexpr double metersPerInch = 0.0254;
    m_image.setDotsPerMeterX(static_cast<int>(std::lround(target.device()->logicalDpiX() / metersPerInch)));
    m_image.setDotsPerMeterY(static_cast<int>(std::lround(target.device()->logicalDpiY() / metersPerInch)));
    m_image.fill(Qt::transparent);
}

void OstrelLayer::paint(const std::function<void(QPainter&)>& paint) {
    if (isEmpty()) {
        return;
    }
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-m_bounds.topLeft());
    paint(painter);
}

void OstrelLayer::drawInto(QPainter& target, int rows) const {
    if (isEmpty()) {
        return;
    }
    OstrelStrips::drawImage(target, m_bounds, m_image, rows);
}

bool OstrelLayer::layKeptDrawing(QPainter& layer, const QString& name,
                                 const std::function<void(QPainter&)>& draw, Placement placement,
                                 Extent extent) {
    auto* image = dynamic_cast<OstrelLayerImage*>(layer.device());
    OstrelShadowCache* cache = image != nullptr ? image->shadowCache() : nullptr;
    if (cache == nullptr) {
        return false;
    }
    const QRectF& whole = extent == Extent::whole ? image->wholeBounds() : image->bounds();
    const QSize wholePixels = extent == Extent::whole ? image->wholePixels() : image->size();
    // A whole layer too large for the full resolution is made at a lower one; its pixels cannot be
    // copied into this layer.
    const double ratio = image->devicePixelRatio();
    if (!(whole.width() > 0) || wholePixels.isEmpty() ||
        !(std::abs(wholePixels.width() / whole.width() - ratio) < 1e-9 * ratio)) {
        return false;
    }
    const QString fullName =
        name + OstrelDrawingName::make(extent == Extent::whole ? u" | whole" : u" | layer",
                                       {whole.x(), whole.y(), whole.width(), whole.height()},
                                       {static_cast<std::uint64_t>(wholePixels.width()),
                                        static_cast<std::uint64_t>(wholePixels.height()),
                                        // Fonts sized in points are drawn at the layer's resolution.
                                        static_cast<std::uint64_t>(image->dotsPerMeterX()),
                                        static_cast<std::uint64_t>(image->dotsPerMeterY())});
    // A drawing for its layer alone is text shown for one value among many.
    const OstrelShadowCache::Drawings kind =
        extent == Extent::layer ? OstrelShadowCache::Drawings::perValue : OstrelShadowCache::Drawings::few;
    const QImage* kept = cache->drawing(fullName, kind);
    if (kept == nullptr) {
        OstrelLayerImage drawing(wholePixels.width(), wholePixels.height(), cache);
        if (drawing.isNull()) {
            return false;
        }
        drawing.setDevicePixelRatio(static_cast<double>(drawing.width()) / whole.width());
        drawing.setBounds(whole, whole, wholePixels);
        drawing.setDotsPerMeterX(image->dotsPerMeterX());
        drawing.setDotsPerMeterY(image->dotsPerMeterY());
        drawing.fill(Qt::transparent);
        {
            QPainter painter(&drawing);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.translate(-whole.topLeft());
            draw(painter);
        }
        cache->storeDrawing(fullName, std::move(drawing), kind);
        kept = cache->drawing(fullName, kind);
        if (kept == nullptr || kept->isNull()) {
            return false;
        }
    }
    if (extent == Extent::layer && placement == Placement::first && kept->size() == image->size() &&
        kept->format() == image->format() && kept->bytesPerLine() == image->bytesPerLine() &&
        image->isDetached()) {
        // Nothing is drawn on the layer yet, and the kept drawing has its very size and format: its
        // bytes are the layer's. Laid down by a painter, a layer whose resolution in points is not a
        // whole number would be resampled, however little.
        std::memcpy(image->bits(), kept->constBits(), static_cast<std::size_t>(kept->sizeInBytes()));
        return true;
    }
    // Both layers lie on the target's pixels, so this layer's place in the whole one is a whole
    // number of pixels.
    const QPointF offset = (image->bounds().topLeft() - whole.topLeft()) * ratio;
    const QRect part(
        QPoint(static_cast<int>(std::lround(offset.x())), static_cast<int>(std::lround(offset.y()))),
        image->size());
    // The part of the kept pixels under this layer: seen in place where the kept drawing holds all of
    // it, without copying them.
    QImage covered;
    if (kept->rect().contains(part) && kept->depth() % 8 == 0) {
        covered = QImage(kept->constBits() + static_cast<qsizetype>(part.y()) * kept->bytesPerLine() +
                             static_cast<qsizetype>(part.x()) * (kept->depth() / 8),
                         part.width(), part.height(), kept->bytesPerLine(), kept->format());
        covered.setDevicePixelRatio(kept->devicePixelRatio());
    } else {
        covered = kept->copy(part);
    }
    layer.save();
    layer.resetTransform();
    if (placement == Placement::first) {
        // Nothing is drawn on the layer yet, so a copy of the pixels is exact.
        layer.setClipping(false);
        layer.setCompositionMode(QPainter::CompositionMode_Source);
    } else {
        // Pixel for pixel: the layer's resolution in points may be a hair off the copy's, and drawn
        // smooth, Qt would mix neighbouring pixels a little.
        layer.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    layer.drawImage(QPointF(0, 0), covered);
    layer.restore();
    return true;
}
