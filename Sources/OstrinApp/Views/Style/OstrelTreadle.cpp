#include "Style/OstrelTreadle.h"

#include "Style/OstrelDrawingName.h"
#include "Style/OstrelLayer.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelStrips.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/OstrelFrameUpdates.h"
#include "Support/OstrelPaintAreas.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double wellRadius = 9.0;
constexpr double padInset = 9.0;
constexpr double padSpacing = 7.0;
constexpr int padCount = 3;
constexpr double padRadius = 5.0;
constexpr double grooveStart = 2.0;
constexpr double grooveStep = 2.5;
constexpr double grooveShadowDrop = 0.8;
constexpr double barRadius = 7.0;
constexpr double barInset = 2.0;
constexpr double barMinimumHeight = 3.0;
constexpr double outlineWidth = 2.0;

const OstrelShadow padShadow{ostrelGrey(0, 0.8), 2.0, QPointF(0, 2)};
const OstrelShadow barGlow{withOpacity(OstrelVisualStyle::cyan(), 0.24), 7.0, QPointF()};
const OstrelShadow treadleShadow{ostrelGrey(0, 0.7), 4.0, QPointF(0, 4)};

QLinearGradient vertical(const QRectF& rect, const QColor& top, const QColor& bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return gradient;
}

void paintPad(QPainter& painter, const QRectF& pad) {
    const QPainterPath shape = OstrelShapes::roundedRectangle(pad, padRadius);
    OstrelShadows::paintWithShadow(
        painter, pad.adjusted(-0.5, -0.5, 0.5, 0.5), padShadow, [&](QPainter& layer) {
            layer.fillPath(shape, vertical(pad, ostrelGrey(1, 0.16), ostrelGrey(1, 0.075)));
            layer.save();
            layer.setClipPath(shape);
            for (double y : OstrelTreadle::grooveOffsets(pad.size())) {
                layer.setPen(QPen(ostrelGrey(1, 0.065), 0.5));
                layer.drawLine(QPointF(pad.left(), pad.top() + y), QPointF(pad.right(), pad.top() + y));
                layer.setPen(QPen(ostrelGrey(0, 0.35), 0.8));
                const double shadowLine = pad.top() + y + grooveShadowDrop;
                layer.drawLine(QPointF(pad.left(), shadowLine), QPointF(pad.right(), shadowLine));
            }
            layer.restore();
            layer.strokePath(shape,
                             QPen(QBrush(vertical(pad, ostrelGrey(1, 0.26), ostrelGrey(1, 0.06))), 1.0));
        });
}

void paintLevelBar(QPainter& painter, const QRectF& rect, double position, const QPainterPath& well) {
    const QRectF bar = OstrelTreadle::levelBarRect(rect.size(), position).translated(rect.topLeft());
    const QColor& cyan = OstrelVisualStyle::cyan();
    OstrelShadows::paintWithShadow(painter, bar, barGlow, [&](QPainter& layer) {
        // Clipped to the well only where that changes pixels: a clip path is made anew at each paint.
        const bool clipped = !OstrelTreadle::levelBarInsideWell(rect, position, layer.deviceTransform());
        const QPainterPath shape = OstrelShapes::roundedRectangle(bar, barRadius);
        // A band of rows at a time: filled whole, a tall bar wakes Qt's painting threads at every move.
        // Only across the layer, which a moving bar's repaint cuts to a band of the treadle.
        const auto* image = dynamic_cast<const OstrelLayerImage*>(layer.device());
        const QRectF area = image != nullptr ? bar.intersected(image->bounds()) : bar;
        if (area.isEmpty()) {
            return;
        }
        OstrelStrips::draw(layer, area, OstrelStrips::shapeRows, [&] {
            if (clipped) {
                layer.setClipPath(well, Qt::IntersectClip);
            }
            layer.fillPath(shape, withOpacity(cyan, 0.32));
        });
        // The line along the top spans a row or two and needs no bands; clipping to the bar's shape
        // costs as much as filling it, so it is done only where the line shows.
        const QRectF line(bar.left(), bar.top(), bar.width(), 1.0);
        if (!line.intersects(area)) {
            return;
        }
        if (clipped) {
            layer.setClipPath(well);
        }
        layer.setClipPath(shape, Qt::IntersectClip);
        layer.fillRect(line, withOpacity(cyan, 0.7));
    });
}

} // namespace

OstrelTreadle::OstrelTreadle(double position, QWidget* parent) : QWidget(parent), m_position(position) {
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(shadowMargins());
}

void OstrelTreadle::setPosition(double position) {
    if (position == m_position) {
        return;
    }
    // Hidden (the other layout's treadle), it only keeps the position: it is painted whole when shown.
    if (!isVisible()) {
        m_position = position;
        return;
    }
    const QRect changed =
        changedArea(treadleRect(), m_position, position).toAlignedRect().intersected(rect());
    m_position = position;
    // A moving pedal repaints once per display frame, and only where the bar moved.
    if (!changed.isEmpty()) {
        OstrelFrameUpdates::update(*this, changed);
    }
}

QMargins OstrelTreadle::shadowMargins() {
    const int blur = static_cast<int>(std::ceil(std::max(treadleShadow.radius, barGlow.radius) * 1.5));
    const int offset = static_cast<int>(std::ceil(treadleShadow.offset.y()));
    return {blur, blur, blur, blur + offset};
}

QRectF OstrelTreadle::paintedArea(const QRectF& rect) {
    const double outlineReach = outlineWidth / 2;
    return OstrelShadows::paintedArea(rect.adjusted(-outlineReach, -outlineReach, outlineReach, outlineReach),
                                      treadleShadow);
}

QRectF OstrelTreadle::changedArea(const QRectF& rect, double from, double to) {
    const double first = levelBarRect(rect.size(), from).top();
    const double second = levelBarRect(rect.size(), to).top();
    // The glow spreads around the bar; the treadle's shadow of that glow spreads by its blur, shifted
    // down by its offset (the offset is straight down).
    const double blur = treadleShadow.radius * 1.5;
    const double across = barGlow.reach() + blur + 1;
    const double above = barGlow.reach() + std::max(blur - treadleShadow.offset.y(), 0.0) + 1;
    const double below = barGlow.reach() + blur + treadleShadow.offset.y() + 1;
    return {rect.left() - across, rect.top() + std::min(first, second) - above, rect.width() + 2 * across,
            std::abs(first - second) + above + below};
}

QRectF OstrelTreadle::treadleRect() const {
    return QRectF(contentsRect());
}

QSize OstrelTreadle::sizeHint() const {
    const QMargins margins = shadowMargins();
    return {120 + margins.left() + margins.right(), 160 + margins.top() + margins.bottom()};
}

QRectF OstrelTreadle::levelBarRect(const QSizeF& size, double position) {
    const double limited = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    const double height = std::max(size.height() * limited, barMinimumHeight);
    const double width = std::max(size.width() - 2 * barInset, 0.0);
    return {barInset, size.height() - barInset - height, width, height};
}

bool OstrelTreadle::levelBarInsideWell(const QRectF& rect, double position, const QTransform& device) {
    // The bar's corners, at their full radius, are the well's drawn the inset further in.
    static_assert(wellRadius - barRadius == barInset);
    const QRectF bar = levelBarRect(rect.size(), position);
    const double pixelsPerPoint = std::sqrt(std::abs(device.determinant()));
    return bar.top() >= barInset && bar.height() >= 2 * barRadius && bar.width() >= 2 * barRadius &&
           device.type() <= QTransform::TxScale && barInset * pixelsPerPoint >= 1.0;
}

std::vector<double> OstrelTreadle::grooveOffsets(const QSizeF& size) {
    std::vector<double> offsets;
    if (!std::isfinite(size.height()) || size.height() <= grooveStart) {
        return offsets;
    }
    for (int step = 0;; ++step) {
        const double y = grooveStart + grooveStep * step;
        if (y >= size.height()) {
            break;
        }
        offsets.push_back(y);
    }
    return offsets;
}

void OstrelTreadle::paint(QPainter& painter, const QRectF& rect, double position) {
    if (!OstrelShapes::isDrawable(rect)) {
        return;
    }
    // Bounded so that a treadle far larger than any screen still draws in reasonable time.
    constexpr double largestSide = 100000.0;
    if (rect.width() > largestSide || rect.height() > largestSide) {
        return;
    }
    const double outlineReach = outlineWidth / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    OstrelShadows::paintWithShadow(
        painter, rect.adjusted(-outlineReach, -outlineReach, outlineReach, outlineReach), treadleShadow,
        [&](QPainter& layer) {
            layer.setRenderHint(QPainter::Antialiasing);
            const QPainterPath well = OstrelShapes::roundedRectangle(rect, wellRadius);
            // The well and the pads never move: drawn once for the layer's place and size, the first
            // thing on the layer.
            const auto drawFixedParts = [&](QPainter& parts) {
                parts.fillPath(well, OstrelVisualStyle::recess());
                const QRectF pads = rect.adjusted(padInset, padInset, -padInset, -padInset);
                const double padWidth = (pads.width() - padSpacing * (padCount - 1)) / padCount;
                if (padWidth > 0 && pads.height() > 0) {
                    for (int pad = 0; pad < padCount; ++pad) {
                        paintPad(parts, QRectF(pads.left() + pad * (padWidth + padSpacing), pads.top(),
                                               padWidth, pads.height()));
                    }
                }
            };
            const QString partsName =
                OstrelDrawingName::make(u"treadle", {rect.x(), rect.y(), rect.width(), rect.height()});
            if (!OstrelLayer::layKeptDrawing(layer, partsName, drawFixedParts)) {
                drawFixedParts(layer);
            }

            paintLevelBar(layer, rect, position, well);

            // The rim never moves either: one stroke, drawn once for the layer's place and size and
            // laid over the bar.
            const auto drawRim = [&](QPainter& rimLayer) {
                QLinearGradient rim(rect.topLeft(), rect.bottomRight());
                rim.setColorAt(0.0, ostrelGrey(1, 0.36));
                rim.setColorAt(0.5, ostrelGrey(0, 1));
                rim.setColorAt(1.0, ostrelGrey(1, 0.17));
                OstrelStrips::draw(rimLayer,
                                   rect.adjusted(-outlineWidth, -outlineWidth, outlineWidth, outlineWidth),
                                   OstrelStrips::shapeRows,
                                   [&] { rimLayer.strokePath(well, QPen(QBrush(rim), outlineWidth)); });
            };
            const QString rimName =
                OstrelDrawingName::make(u"treadle rim", {rect.x(), rect.y(), rect.width(), rect.height()});
            if (!OstrelLayer::layKeptDrawing(layer, rimName, drawRim, OstrelLayer::Placement::over)) {
                drawRim(layer);
            }
        });
    painter.restore();
}

void OstrelTreadle::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // A repaint of the band where the bar moved draws its glow and shadows over that band only.
    OstrelPaintAreas::paint(painter, *event, rect(), [this](QPainter& area, const QRegion&) {
        paint(area, treadleRect(), m_position);
    });
}
