#include "Live/PerformanceLayout.h"
#include "Live/PerformanceTreadle.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage over(const QColor& beneath, QWidget& widget, const QRegion& region = {}) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(beneath);
    widget.render(&image, QPoint(), region);
    return image;
}

// The treadle of the full layout repaints the band where the bar moved and, as the value changes, a
// band across it where the number lies; each on its own must give the very pixels of the whole treadle
// drawn anew, whatever lies beneath, the bar above, below or across the number (its top clear of the
// bands' edges, as the bands a moving bar repaints keep it).
TEST(PerformanceTreadle, BandsRepaintedAsThePedalMovesEqualTheWholeTreadle) {
    const QColor beneath(30, 34, 40);
    PerformanceTreadleArea treadle(PerformanceLayoutKind::full);
    treadle.setNumberSize(30);
    treadle.setDrawingScale(1.07);
    treadle.resize(124, 205);
    const int middle = treadle.rect().center().y();
    const int width = treadle.width();
    const struct {
        const char* name;
        QRegion region;
    } bands[] = {
        {"the number's band", QRegion(0, middle - 30, width, 60)},
        {"a band through the number", QRegion(0, middle - 8, width, 16)},
        {"a band above it", QRegion(0, 10, width, 30)},
        {"both apart", QRegion(0, middle - 30, width, 60) + QRegion(0, 10, width, 30)},
    };
    std::int64_t value = 0;
    for (double position : {0.05, 0.95, 0.52, 0.2}) {
        treadle.setPedal(position, ++value);
        const QImage whole = over(beneath, treadle);
        for (const auto& band : bands) {
            QImage parts = whole;
            {
                QPainter painter(&parts);
                for (const QRect& rect : band.region) {
                    painter.fillRect(rect, beneath);
                }
            }
            treadle.render(&parts, band.region.boundingRect().topLeft(), band.region);
            EXPECT_TRUE(parts == whole) << "at " << position << ", " << band.name;
        }
    }
}

} // namespace
