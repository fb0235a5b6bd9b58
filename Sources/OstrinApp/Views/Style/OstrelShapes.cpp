/*
 * Builds the rounded rectangles and circles that the drawn parts share, and tests whether a
 * rectangle can be drawn at all.
 */
#include "Style/OstrelShapes.h"

#include <algorithm>
#include <cmath>

namespace OstrelShapes {

QPainterPath roundedRectangle(const QRectF& rect, double radius) {
    QPainterPath path;
    const double limit = std::min(rect.width(), rect.height()) / 2.0;
    // A NaN, infinite or negative radius becomes 0, and a large one becomes half the shorter side:
    // a 20 × 8 rectangle with radius 10 gets 4, a capsule. The max with 0 keeps clamp's upper
    // bound valid for rectangles of negative size.
    const double clamped = std::isfinite(radius) ? std::clamp(radius, 0.0, std::max(limit, 0.0)) : 0.0;
    path.addRoundedRect(rect, clamped, clamped);
    return path;
}

QRectF circleFrame(QPointF centre, double diameter) {
    return {centre.x() - diameter / 2.0, centre.y() - diameter / 2.0, diameter, diameter};
}

QPainterPath circle(QPointF centre, double diameter) {
    QPainterPath path;
    path.addEllipse(circleFrame(centre, diameter));
    return path;
}

bool isDrawable(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0;
}

} // namespace OstrelShapes
