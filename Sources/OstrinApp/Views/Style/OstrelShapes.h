#pragma once

#include <QPainterPath>
#include <QRectF>

// Shapes shared by the drawn parts. The desktop's "continuous" corners (curvature-continuous) are drawn
// as circular rounded rectangles: at the radii used here the difference is below a pixel.
namespace OstrelShapes {

// A rounded rectangle whose radius is limited to half the shorter side, as a capsule at most.
QPainterPath roundedRectangle(const QRectF& rect, double radius);

// The square frame of a circle of `diameter` around `centre`.
QRectF circleFrame(QPointF centre, double diameter);

// A circle of `diameter` around `centre`.
QPainterPath circle(QPointF centre, double diameter);

// True when every number of the rectangle is finite and it has an area.
bool isDrawable(const QRectF& rect);

} // namespace OstrelShapes
