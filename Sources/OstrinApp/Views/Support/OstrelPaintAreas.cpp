#include "Support/OstrelPaintAreas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTransform>

namespace OstrelPaintAreas {

namespace {

// What painting a rectangle on its own costs: the rectangle widened by how far the layers drawn for it
// reach around it (a shadow's or glow's blur, a little more than this many pixels each way).
constexpr int layerReach = 16;

long long costOf(const QRect& rect) {
    return static_cast<long long>(rect.width() + 2 * layerReach) * (rect.height() + 2 * layerReach);
}

} // namespace

std::vector<QRegion> areas(const QRegion& region) {
    std::vector<QRegion> gathered;
    std::vector<QRect> bounds;
    for (const QRect& rect : region) {
        bool joined = false;
        for (std::size_t index = 0; index < gathered.size() && !joined; ++index) {
            const QRect united = bounds[index].united(rect);
            if (costOf(united) <= costOf(bounds[index]) + costOf(rect)) {
                gathered[index] += rect;
                bounds[index] = united;
                joined = true;
            }
        }
        if (!joined) {
            gathered.emplace_back(rect);
            bounds.push_back(rect);
        }
    }
    return gathered;
}

void paint(QPainter& painter, const QPaintEvent& event, const QRect& whole,
           const std::function<void(QPainter&, const QRegion&)>& paint) {
    const QRegion& region = event.region();
    if (QRegion(whole).subtracted(region).isEmpty()) {
        painter.save();
        paint(painter, QRegion(whole));
        painter.restore();
        return;
    }
    for (const QRegion& area : areas(region)) {
        painter.save();
        const QTransform transform = painter.worldTransform();
        painter.resetTransform();
        painter.setClipRegion(area);
        painter.setWorldTransform(transform);
        paint(painter, area);
        painter.restore();
    }
}

} // namespace OstrelPaintAreas
