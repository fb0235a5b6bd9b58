/*
 * Checks that OstrelStrips, drawing a picture or a stroked rim in bands, gives exactly the pixels
 * of one ordinary painter call. Each case draws both ways onto the same backdrop, and the two
 * images must match exactly. The cases cover plain, clipped, scaled and fractionally scaled
 * placements at device pixel ratios of 1, 1.07 and 2.
 */
#include "Style/OstrelShapes.h"
#include "Style/OstrelStrips.h"
#include "Style/OstrelVisualStyle.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Drawn band by band or in one call, the same pixels: each row is drawn once, with its coverage.
TEST(Strips, DrawingInBandsGivesThePixelsOfOneCall) {
    // Every pixel has its own colour and an alpha from 40 to 239, so a row drawn twice, skipped or
    // shifted changes the result.
    QImage picture(90, 200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixelColor(x, y, QColor(x * 2, y, (x + y) % 256, 40 + (x * y) % 200));
        }
    }
    // Fractional edges put the rim's borders partway across pixels, giving antialiased rows.
    const QPainterPath rim = OstrelShapes::roundedRectangle(QRectF(10.3, 7.6, 70.2, 180.5), 9);
    struct Case {
        const char* name;
        double ratio; // of the target
        std::function<void(QPainter&)> place;
        std::function<void(QPainter&, bool bands)> draw;
    };
    const auto image = [&](QPainter& painter, bool bands) {
        const QRectF target(QPointF(5, 3), QSizeF(picture.size()));
        if (bands) {
            OstrelStrips::drawImage(painter, target, picture);
        } else {
            painter.drawImage(target, picture);
        }
    };
    // A layer of a drawing scaled by 1.07, made at that scale: its pixels land one for one on the
    // device's, but on their way through a scaling.
    QImage layer = picture;
    // At ratio 1.07 the 90 by 200 image measures about 84.1 by 186.9 points; scaled by 1.07 again,
    // it spans 90 by 200 device pixels.
    layer.setDevicePixelRatio(1.07);
    const auto scaledLayer = [&](QPainter& painter, bool bands) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(1.07, 1.07);
        // (4, 3) divided by 1.07 lands, after the scale, at device (4, 3).
        const QRectF target(QPointF(4, 3) / 1.07, layer.deviceIndependentSize());
        if (bands) {
            OstrelStrips::drawImage(painter, target, layer);
        } else {
            painter.drawImage(target, layer);
        }
    };
    const auto stroke = [&](QPainter& painter, bool bands) {
        QLinearGradient gradient(QPointF(10, 7), QPointF(80, 190));
        gradient.setColorAt(0, ostrelGrey(1, 0.36));
        gradient.setColorAt(0.5, ostrelGrey(0, 1));
        gradient.setColorAt(1, ostrelGrey(1, 0.17));
        const auto draw = [&] { painter.strokePath(rim, QPen(QBrush(gradient), 2)); };
        if (bands) {
            // The rim's bounds grown by 2 on each side take in the 2-wide pen, which reaches 1
            // beyond the path.
            OstrelStrips::draw(painter, rim.boundingRect().adjusted(-2, -2, 2, 2), OstrelStrips::shapeRows,
                               draw);
        } else {
            draw();
        }
    };
    const Case cases[] = {
        {"an image, pixel for pixel", 1.0, [](QPainter&) {}, image},
        {"an image within a clip of two bands", 1.0,
         [](QPainter& painter) { painter.setClipRegion(QRegion(0, 20, 120, 50) + QRegion(30, 120, 40, 60)); },
         image},
        {"an image scaled on its way", 1.0, [](QPainter& painter) { painter.scale(1.07, 1.07); }, image},
        {"a layer of a scaled drawing", 1.0, [](QPainter&) {}, scaledLayer},
        {"a rim", 1.0, [](QPainter&) {}, stroke},
        {"a rim on a layer of a scaled drawing", 1.07, [](QPainter& painter) { painter.translate(-3, -2); },
         stroke},
        {"a rim at twice the pixels, clipped", 2.0,
         [](QPainter& painter) { painter.setClipRect(QRectF(0, 30.5, 100, 90)); }, stroke},
    };
    for (const Case& row : cases) {
        const auto draw = [&](bool bands) {
            // The target is 110 by 230 points at its ratio, for example 220 by 460 pixels at ratio
            // 2. It starts opaque, so every case blends over the same colour.
            QImage target(QSize(110, 230) * row.ratio, QImage::Format_ARGB32_Premultiplied);
            target.setDevicePixelRatio(row.ratio);
            target.fill(QColor(30, 34, 40));
            QPainter painter(&target);
            painter.setRenderHint(QPainter::Antialiasing);
            row.place(painter);
            row.draw(painter, bands);
            return target;
        };
        EXPECT_TRUE(draw(true) == draw(false)) << row.name;
    }
}

} // namespace
