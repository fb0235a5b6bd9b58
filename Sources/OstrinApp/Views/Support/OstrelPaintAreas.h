#pragma once

#include <QRect>
#include <QRegion>
#include <functional>
#include <vector>

class QPaintEvent;
class QPainter;

// A repaint of scattered parts of a widget (the bands a moving pedal changed), painted part by part so
// that what a part draws around itself (the layers of shadows and glows, which reach as far as the area
// painted) stays near that part instead of spanning the rectangle around all of them.
namespace OstrelPaintAreas {

// The rectangles of `region` gathered into areas painted one at a time: neighbouring rectangles go
// together while painting the rectangle around them costs no more than painting them apart, counting
// the reach of the layers drawn around each. Every pixel of the region lies in exactly one area's
// region.
std::vector<QRegion> areas(const QRegion& region);

// Runs `paint` once for each area of the event's region, clipped to it, or once without a clip when
// the event covers all of `whole`; it gets the area (`whole` then), in the widget's pixels. The
// painter's transform is kept.
void paint(QPainter& painter, const QPaintEvent& event, const QRect& whole,
           const std::function<void(QPainter&, const QRegion&)>& paint);

} // namespace OstrelPaintAreas
