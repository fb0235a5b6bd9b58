#include "Style/OstrelKeptSurface.h"
#include "Style/OstrelShapes.h"
#include "Support/PixelProbe.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// An opaque face as the editor's surface has one: a diagonal gradient filling a rounded rectangle, and
// a translucent outline. It keeps what it draws inside the corners and the outline.
class Face final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        constexpr int corner = 12;
        QRegion opaque(rect().adjusted(2, 2, -2, -2));
        for (const QPoint& point : {QPoint(0, 0), QPoint(width() - corner, 0), QPoint(0, height() - corner),
                                    QPoint(width() - corner, height() - corner)}) {
            opaque -= QRect(point, QSize(corner, corner));
        }
        OstrelKeptSurface::paint(*this, painter, *event,
                                 OstrelKeptSurface::nameOf({double(width()), double(height())}), opaque,
                                 [this](QPainter& face) {
                                     face.setRenderHint(QPainter::Antialiasing);
                                     QLinearGradient gradient(0, 0, width(), height());
                                     gradient.setColorAt(0, QColor(60, 64, 70));
                                     gradient.setColorAt(1, QColor(20, 22, 26));
                                     face.save();
                                     face.setClipPath(OstrelShapes::roundedRectangle(QRectF(rect()), 10));
                                     face.fillRect(rect(), gradient);
                                     face.restore();
                                     face.setPen(QPen(QColor(255, 255, 255, 50), 1));
                                     face.drawPath(OstrelShapes::roundedRectangle(
                                         QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
                                 });
    }
};

// A translucent tint, which keeps what it leaves over what lies beneath (fading across it), or keeps
// nothing and draws as widgets do (evenly: a gradient drawn in part is not drawn as in whole).
class Tint final : public QWidget {
public:
    Tint(QColor color, bool keeps, QWidget* parent) : QWidget(parent), m_color(color), m_keeps(keeps) {}

    void setColor(QColor color) {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const auto draw = [this](QPainter& tint) {
            tint.setRenderHint(QPainter::Antialiasing);
            QColor faint = m_color;
            faint.setAlphaF(0.1f);
            QColor strong = m_color;
            strong.setAlphaF(0.45f);
            QLinearGradient gradient(0, 0, width(), height());
            gradient.setColorAt(0, strong);
            gradient.setColorAt(1, faint);
            const QPainterPath shape =
                OstrelShapes::roundedRectangle(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
            if (m_keeps) {
                tint.fillPath(shape, gradient);
            } else {
                tint.fillPath(shape, strong);
            }
        };
        if (!m_keeps) {
            draw(painter);
            return;
        }
        OstrelKeptSurface::paint(*this, painter, *event,
                                 OstrelKeptSurface::nameOf({double(width()), double(height()), m_color.redF(),
                                                            m_color.greenF(), m_color.blueF()}),
                                 {}, draw);
    }

private:
    QColor m_color;
    bool m_keeps;
};

// The face with three tints on it, the one on top over the other two: one that keeps nothing, one
// that keeps what it leaves. The face lies off the host's origin, as a part lies in a window.
struct Stack {
    QWidget host;
    Face* face = new Face(&host);
    Tint* plain = new Tint(QColor(255, 120, 40), false, face);
    Tint* keeping = new Tint(QColor(80, 200, 255), true, face);
    Tint* top = new Tint(QColor(255, 255, 255), true, face);

    Stack() {
        host.resize(300, 220);
        face->setGeometry(13, 9, 260, 190);
        plain->setGeometry(20, 20, 110, 90);
        keeping->setGeometry(150, 30, 90, 120);
        top->setGeometry(90, 50, 110, 110);
    }

    QImage whole(double scale, const QColor& beneath) {
        QImage image(host.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(beneath);
        host.render(&image);
        return image;
    }
};

// Repainted in parts, the stack gives the pixels of the whole stack drawn anew: where the tint on top
// lies over the face alone, over the tint that keeps nothing (what it keeps cannot hold that) and over
// the one that keeps; at the face's corners and outline, which it cannot keep; at either resolution;
// and after the tints beneath change colour.
TEST(KeptSurface, PartsRepaintedEqualTheWholeDrawnAnew) {
    Stack stack;
    const QColor beneath(200, 60, 90);
    const struct {
        const char* name;
        QRegion region;
    } parts[] = {
        {"bands across the top tint", QRegion(90, 70, 150, 14) + QRegion(95, 150, 140, 9)},
        {"the top tint over the tint that keeps nothing", QRegion(110, 75, 40, 60)},
        {"the top tint over the tint that keeps", QRegion(170, 90, 60, 40)},
        {"a band across the whole face", QRegion(0, 120, 300, 20)},
        {"the face's top left corner", QRegion(10, 6, 20, 20)},
        {"the face's right edge", QRegion(266, 40, 10, 100)},
    };
    for (const double scale : {1.0, 2.0}) {
        for (const bool recoloured : {false, true}) {
            const char* change = recoloured ? "the tints beneath recoloured" : "as it was";
            if (recoloured) {
                stack.plain->setColor(QColor(40, 255, 120 + static_cast<int>(scale)));
                stack.keeping->setColor(QColor(250, 250, 90 + static_cast<int>(scale)));
            }
            const QImage whole = stack.whole(scale, beneath);
            // The first repaint of a part makes what is kept, the second copies it.
            for (int pass = 1; pass <= 2; ++pass) {
                for (const auto& part : parts) {
                    QImage image = PixelProbe::cleared(whole, part.region, beneath);
                    stack.host.render(&image, part.region.boundingRect().topLeft(), part.region);
                    EXPECT_TRUE(image == whole)
                        << part.name << ", scale " << scale << ", " << change << ", pass " << pass;
                }
            }
        }
    }
    // The face kept its inside at the last resolution, and the top tint what it leaves over the face
    // and over the tint that keeps, not over the one that keeps nothing.
    const OstrelKeptSurface* face = OstrelKeptSurface::find(*stack.face);
    const OstrelKeptSurface* top = OstrelKeptSurface::find(*stack.top);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(face->image().devicePixelRatio(), 2.0);
    EXPECT_TRUE(QRegion(20, 20, 200, 150).subtracted(face->keptRegion()).isEmpty());
    const QRegion kept = top->keptRegion().translated(stack.top->pos());
    EXPECT_TRUE(kept.contains(QPoint(100, 140))) << "over the face alone";
    EXPECT_TRUE(kept.contains(QPoint(180, 100))) << "over the tint that keeps";
    EXPECT_FALSE(kept.contains(QPoint(110, 80))) << "over the tint that keeps nothing";
}

// A part painted on its own, on another picture, lies over what that picture holds, not over its
// parent: it copies nothing of what it kept over the parent.
TEST(KeptSurface, APartPaintedOnItsOwnIsDrawnOverWhatIsBeneathIt) {
    Stack stack;
    const QColor beneath(200, 60, 90);
    QImage stacked = stack.whole(1, beneath);
    const QRegion band(90, 70, 150, 14);
    stack.host.render(&stacked, band.boundingRect().topLeft(), band);
    ASSERT_FALSE(OstrelKeptSurface::find(*stack.top)->keptRegion().isEmpty());

    const QPoint place = stack.top->mapTo(&stack.host, QPoint(0, 0));
    QImage alone(stack.host.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::red);
    stack.top->render(&alone, place);
    const QRect topBand = QRect(0, 20, stack.top->width(), 14);
    QImage part(stack.host.size(), QImage::Format_ARGB32_Premultiplied);
    part.fill(Qt::red);
    {
        QPainter painter(&part);
        painter.drawImage(QPoint(0, 0), alone);
        painter.fillRect(topBand.translated(place), Qt::red);
    }
    stack.top->render(&part, place + topBand.topLeft(), QRegion(topBand));
    EXPECT_TRUE(part == alone);
}

} // namespace
