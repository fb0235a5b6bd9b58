/*
 * Compares views that lay a kept drawing through OstrelLayer::layKeptDrawing with twin views that
 * draw the same thing anew, and requires identical pixels. StrokedCard and TextCard each paint
 * onto an OstrelLayer and call layKeptDrawing with a name from OstrelDrawingName. When keeping is
 * off or that call returns false, they draw directly. The tests render both twins at several
 * drawing scales and device pixel ratios, as a whole and in clipped parts laid over a copy of the
 * whole image with the part cleared, so the kept path must match at every offset.
 */
#include "Style/OstrelDrawingName.h"
#include "Style/OstrelLayer.h"
#include "Style/OstrelShapes.h"
#include "Support/PixelProbe.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A view that draws on a layer a translucent fill, then a gradient stroke over it: kept and laid over,
// or drawn anew.
class StrokedCard final : public QWidget {
public:
    explicit StrokedCard(bool keeps) : m_keeps(keeps) { setAttribute(Qt::WA_TranslucentBackground); }

    double scale = 1.0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // The fractional insets put the card's edges between whole pixels at every scale.
        const QRectF card = QRectF(QPointF(0, 0), QSizeF(size()) / scale).adjusted(6.3, 5.7, -7.1, -6.2);
        const QPainterPath shape = OstrelShapes::roundedRectangle(card, 9);
        // The layer's rectangle is padded by 2 on each side, leaving room for the outer half of
        // the 2-wide stroke and its antialiasing.
        OstrelLayer layer(painter, card.adjusted(-2, -2, 2, 2), 0);
        layer.paint([&](QPainter& content) {
            content.fillPath(shape, QColor(20, 90, 120, 150));
            // The band gives the layer translucent content of two colours under the stroke, so
            // laying the stroke over it must blend exactly as drawing it there would.
            content.fillRect(QRectF(card.left(), card.center().y(), card.width(), 3),
                             QColor(250, 200, 40, 90));
            const auto stroke = [&](QPainter& on) {
                QLinearGradient rim(card.topLeft(), card.bottomRight());
                rim.setColorAt(0, QColor(255, 255, 255, 92));
                rim.setColorAt(0.5, QColor(0, 0, 0, 255));
                rim.setColorAt(1, QColor(255, 255, 255, 43));
                on.strokePath(shape, QPen(QBrush(rim), 2));
            };
            // The name holds the card's origin and width, so a new scale gives a new name and a
            // fresh kept drawing.
            const QString name = OstrelDrawingName::make(u"test rim", {card.x(), card.y(), card.width()});
            // When layKeptDrawing returns false the stroke is drawn directly, so the picture is
            // complete either way.
            if (!m_keeps ||
                !OstrelLayer::layKeptDrawing(content, name, stroke, OstrelLayer::Placement::over)) {
                stroke(content);
            }
        });
        layer.drawInto(painter);
    }

private:
    bool m_keeps;
};

// A view that draws a line of text on a layer, kept for the layer or drawn anew, at a drawing scale
// that puts the layer's pixels off whole points.
class TextCard final : public QWidget {
public:
    explicit TextCard(bool keeps) : m_keeps(keeps) { setAttribute(Qt::WA_TranslucentBackground); }

    double scale = 1.0;
    QString text = QStringLiteral("127");

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        const QRectF card = QRectF(QPointF(0, 0), QSizeF(size()) / scale).adjusted(5.3, 4.7, -6.1, -5.2);
        QFont font = painter.font();
        font.setPointSizeF(17.5);
        OstrelLayer layer(painter, card, 0);
        layer.paint([&](QPainter& content) {
            const auto draw = [&](QPainter& on) {
                on.setFont(font);
                on.setPen(QColor(90, 220, 240));
                on.drawText(card, Qt::AlignCenter, text);
            };
            // The text and font are part of the name, so each of the two texts gets its own kept
            // drawing.
            const QString name = OstrelDrawingName::make(u"test text", text, font, {card.width()});
            // The text is the layer's only content, so it is laid with Placement::first and
            // Extent::layer instead of over earlier drawing.
            if (!m_keeps || !OstrelLayer::layKeptDrawing(content, name, draw, OstrelLayer::Placement::first,
                                                         OstrelLayer::Extent::layer)) {
                draw(content);
            }
        });
        layer.drawInto(painter);
    }

private:
    bool m_keeps;
};

// Without an underlay, this starts from an image of the view's size times ratio, filled with the
// backdrop colour. With one, it renders onto a copy of it. A non-empty region is rendered at its
// bounding box's top-left, so the part lands where it sits in the whole picture.
QImage picture(QWidget& view, double ratio, const QRegion& region = {}, const QImage* under = nullptr) {
    QImage image = under != nullptr
                       ? *under
                       : QImage((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    if (under == nullptr) {
        image.fill(QColor(40, 44, 50));
    }
    view.render(&image, region.isEmpty() ? QPoint() : region.boundingRect().topLeft(), region);
    return image;
}

// A stroke kept and laid over what the layer holds gives the pixels of the stroke drawn there anew, at
// any resolution and drawing scale, whole and in parts.
TEST(KeptDrawing, AStrokeLaidOverGivesThePixelsOfDrawingItAnew) {
    StrokedCard kept(true);
    StrokedCard anew(false);
    for (QWidget* view : {static_cast<QWidget*>(&kept), static_cast<QWidget*>(&anew)}) {
        view->resize(130, 90);
    }
    // Scales such as 1.07 and 0.93, combined with ratios such as 1.07 and 1.5, put layer pixels
    // off whole device pixels.
    for (double scale : {1.0, 1.07, 0.93, 1.5}) {
        kept.scale = scale;
        anew.scale = scale;
        for (double ratio : {1.0, 1.07, 1.5, 2.0}) {
            const QImage whole = picture(anew, ratio);
            EXPECT_TRUE(picture(kept, ratio) == whole) << "whole at " << scale << ", " << ratio;
            for (const QRect& part : {QRect(0, 0, 130, 20), QRect(70, 0, 60, 14), QRect(10, 40, 30, 50)}) {
                // cleared repaints the part with the backdrop, so rendering the part must restore
                // exactly the whole image.
                const QImage under = PixelProbe::cleared(whole, QRegion(part), QColor(40, 44, 50));
                EXPECT_TRUE(picture(kept, ratio, QRegion(part), &under) == whole)
                    << "part " << part.x() << "," << part.y() << " at " << scale << ", " << ratio;
            }
        }
    }
}

// Text kept for its layer gives the pixels of the text drawn anew, the first time and when laid down
// again, at any resolution and drawing scale, on a whole paint and on parts.
TEST(KeptDrawing, TextKeptForItsLayerGivesThePixelsOfDrawingItAnew) {
    TextCard kept(true);
    TextCard anew(false);
    for (QWidget* view : {static_cast<QWidget*>(&kept), static_cast<QWidget*>(&anew)}) {
        view->resize(110, 50);
    }
    for (const QString& text : {QStringLiteral("127"), QStringLiteral("  8")}) {
        kept.text = text;
        anew.text = text;
        for (double scale : {1.0, 1.0019, 0.93}) {
            kept.scale = scale;
            anew.scale = scale;
            for (double ratio : {1.0, 1.07, 2.0}) {
                const QImage whole = picture(anew, ratio);
                // Two renders in a row: the first makes the kept text and the second lays it down
                // again, and both must match.
                for (int time = 1; time <= 2; ++time) {
                    EXPECT_TRUE(picture(kept, ratio) == whole)
                        << text.toStdString() << " whole at " << scale << ", " << ratio << ", time " << time;
                }
                const QRect part(20, 10, 60, 30);
                const QImage under = PixelProbe::cleared(whole, QRegion(part), QColor(40, 44, 50));
                // Parts are compared with the anew view's own partial render, not with the whole
                // image.
                const QImage partAnew = picture(anew, ratio, QRegion(part), &under);
                for (int time = 1; time <= 2; ++time) {
                    EXPECT_TRUE(picture(kept, ratio, QRegion(part), &under) == partAnew)
                        << text.toStdString() << " part at " << scale << ", " << ratio << ", time " << time;
                }
            }
        }
    }
}

} // namespace
