#include "Live/PerformanceLayout.h"
#include "Live/PerformanceTreadle.h"
#include "Support/PixelProbe.h"

#include <QImage>
#include <QPainter>
#include <cmath>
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
            // As asked for, and as a moving pedal asks for it: without the margins where nothing is
            // drawn (over the neighbours beside the treadle).
            for (const QRegion& region : {band.region, band.region.intersected(treadle.paintedArea())}) {
                QImage parts = PixelProbe::cleared(whole, region, beneath);
                treadle.render(&parts, region.boundingRect().topLeft(), region);
                EXPECT_TRUE(parts == whole) << "at " << position << ", " << band.name << ", "
                                            << region.boundingRect().width() << " wide";
            }
        }
    }
}

// A moving pedal repaints the treadle only within its painted area, so that the switches beside it
// are not repainted with it: at no position, value or scale may it draw outside that area.
TEST(PerformanceTreadle, DrawsNothingOutsideItsPaintedArea) {
    for (const PerformanceLayoutKind kind : {PerformanceLayoutKind::full, PerformanceLayoutKind::compact}) {
        for (const double scale : {1.0, 1.07, 2.0, 0.8}) {
            PerformanceTreadleArea treadle(kind);
            treadle.setNumberSize(30);
            treadle.setDrawingScale(scale);
            treadle.resize(QSize(124, 205) * scale);
            for (int step = 0; step <= 10; ++step) {
                const double position = step / 10.0;
                treadle.setPedal(position, std::lround(position * 127));
                const QRect painted = treadle.paintedArea();
                if (step == 0) {
                    EXPECT_GT(painted.left(), 0) << "the margin beside the treadle is left out";
                }
                for (const double ratio : {1.0, 2.0}) {
                    const QImage background = PixelProbe::patterned(treadle.size() * ratio, ratio);
                    QImage image = background;
                    treadle.render(&image);
                    EXPECT_EQ(PixelProbe::changedOutside(image, background, painted), "")
                        << (kind == PerformanceLayoutKind::full ? "full" : "compact") << " at " << position
                        << ", scale " << scale << ", ratio " << ratio;
                }
            }
        }
    }
}

// A new value repaints the readout only where the old and the new text are drawn with their glow: at
// no value may it draw outside the area it gives for that value. Every value, at several scales and
// resolutions.
TEST(PerformancePedalReadout, DrawsNothingOutsideTheAreaOfItsValue) {
    for (const double scale : {1.0, 2.0, 0.8}) {
        PerformancePedalReadout readout(PerformanceLayoutKind::full);
        readout.setFontSize(27);
        readout.setDrawingScale(scale);
        readout.resize(QSize(120, 54) * scale);
        for (std::int64_t value = 0; value <= 127; ++value) {
            readout.setMidiValue(value);
            const QRect painted = readout.paintedArea();
            if (value == 0 && scale >= 1) {
                EXPECT_GT(painted.left(), 0) << "the margin beside the text is left out";
            }
            for (const double ratio : {1.0, 2.0}) {
                const QImage background = PixelProbe::patterned(readout.size() * ratio, ratio);
                QImage image = background;
                readout.render(&image);
                EXPECT_FALSE(image == background);
                EXPECT_EQ(PixelProbe::changedOutside(image, background, painted), "")
                    << "value " << value << ", scale " << scale << ", ratio " << ratio;
            }
        }
    }
}

} // namespace
