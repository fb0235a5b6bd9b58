/*
 * Checks the helper that splits a paint region into disjoint areas and paints each one separately.
 * Touching pieces are merged into one area, while distant ones stay apart. The paint side clips
 * each area in the widget's own pixels without changing the painter's transform, and a
 * whole-widget event gets a single unclipped call.
 */
#include "Support/OstrelPaintAreas.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Rows count the expected areas. Bands that share an edge, such as y 0 to 10 and 10 to 20, or 40
// to 79 with a narrower band from 79, count as one. Separated pieces count as two.
TEST(PaintAreas, EveryPixelLiesInOneAreaAndNeighboursGoTogether) {
    struct Case {
        const char* name;
        QRegion region;
        std::size_t areas;
    };
    const Case cases[] = {
        {"one rectangle", QRegion(0, 0, 50, 20), 1},
        {"two bands far apart", QRegion(0, 0, 120, 30) + QRegion(20, 150, 80, 30), 2},
        {"a band and a narrower one below it", QRegion(0, 40, 124, 39) + QRegion(21, 79, 82, 33), 1},
        {"a band and a narrow one far below it", QRegion(0, 40, 124, 39) + QRegion(50, 140, 20, 20), 2},
        {"a wide band and a small box far below", QRegion(0, 0, 124, 40) + QRegion(50, 90, 20, 10), 2},
        {"three bands, two of them touching",
         QRegion(0, 0, 100, 10) + QRegion(0, 10, 100, 10) + QRegion(0, 80, 100, 10), 2},
        {"nothing", QRegion(), 0},
    };
    for (const Case& row : cases) {
        const std::vector<QRegion> areas = OstrelPaintAreas::areas(row.region);
        EXPECT_EQ(areas.size(), row.areas) << row.name;
        QRegion covered;
        for (const QRegion& area : areas) {
            // Areas may not overlap, and together they must equal the region, so no pixel is lost
            // or painted twice.
            EXPECT_TRUE(covered.intersected(area).isEmpty()) << row.name << ": areas overlap";
            covered += area;
        }
        EXPECT_EQ(covered, row.region) << row.name;
    }
}

TEST(PaintAreas, PaintsEachAreaClippedInTheWidgetsPixelsWhateverTheTransform) {
    const QRect whole(0, 0, 100, 100);
    const QRegion region = QRegion(10, 10, 80, 10) + QRegion(10, 70, 80, 10);
    QImage image(whole.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // With this scale in place, a clip taken in logical coordinates would cover device rows 105 to
    // 120 for the second band, so (50,75) would stay white. Black there shows the clip is in
    // widget pixels.
    painter.scale(1.5, 1.5);
    const QPaintEvent event(region);
    std::vector<QRegion> painted;
    OstrelPaintAreas::paint(painter, event, whole, [&](QPainter& area, const QRegion& part) {
        painted.push_back(part);
        EXPECT_EQ(area.worldTransform(), QTransform::fromScale(1.5, 1.5));
        // Fills far beyond both bands; only the clip keeps the fill inside them.
        area.fillRect(QRectF(0, 0, 100, 100), Qt::black);
    });
    painter.end();
    EXPECT_EQ(painted.size(), 2u);
    for (const QPoint& point : {QPoint(50, 15), QPoint(50, 75)}) {
        EXPECT_EQ(image.pixelColor(point), QColor(Qt::black)) << point.x() << "," << point.y();
    }
    // These points lie between the bands and beside each band's left or right end.
    for (const QPoint& point : {QPoint(50, 40), QPoint(5, 15), QPoint(95, 75)}) {
        EXPECT_EQ(image.pixelColor(point), QColor(Qt::white)) << point.x() << "," << point.y();
    }

    // A repaint of the whole widget is one paint, unclipped.
    painted.clear();
    QImage again(whole.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter wholePainter(&again);
    // An event that covers the whole widget rect must reach the callback once, with no clip set.
    const QPaintEvent all(whole);
    OstrelPaintAreas::paint(wholePainter, all, whole, [&](QPainter& area, const QRegion& part) {
        painted.push_back(part);
        EXPECT_FALSE(area.hasClipping());
    });
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted.front(), QRegion(whole));
}

} // namespace
