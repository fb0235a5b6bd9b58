/*
 * Draws the colour menu's swatches: a rounded square in the switch colour, with a tick when
 * selected, scaled from its design grid to the shorter side of the target and centred there.
 * SwatchEngine wraps that drawing in a QIcon, so the swatch is drawn afresh at whatever size and
 * scale the menu asks for.
 */
#include "Style/OstrelColorMenuImages.h"

#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <algorithm>

namespace OstrelColorMenuImages {

namespace {

constexpr double cornerRadius = 3.0;
constexpr double tickWidth = 2.0;
constexpr double tickOpacity = 0.85;

class SwatchEngine final : public QIconEngine {
public:
    SwatchEngine(ZI3SwitchColor color, bool selected) : m_color(color), m_selected(selected) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        OstrelColorMenuImages::paint(*painter, QRectF(rect), m_color, m_selected);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        // The pixmap has size x scale device pixels while drawing uses the logical size, so 16 x
        // 16 at scale 2 draws a sharp 32 x 32 pixmap.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        OstrelColorMenuImages::paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), m_color, m_selected);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // Swatches are square: a request of 20 x 16 gives 16 x 16.
        const int edge = std::min(size.width(), size.height());
        return {edge, edge};
    }

    // A copy draws the same colour and selection.
    QIconEngine* clone() const override { return new SwatchEngine(m_color, m_selected); }
    QString key() const override { return QStringLiteral("OstrelSwatch"); }

private:
    ZI3SwitchColor m_color;
    bool m_selected;
};

} // namespace

QIcon swatch(ZI3SwitchColor color, bool selected) {
    return QIcon(new SwatchEngine(color, selected));
}

void paint(QPainter& painter, const QRectF& rect, ZI3SwitchColor color, bool selected) {
    if (!OstrelShapes::isDrawable(rect)) {
        return;
    }
    painter.save();
    // The design is in an 18 x 18 grid with y growing downwards, so the tick reads the right way up.
    const double scale = std::min(rect.width(), rect.height()) / side;
    painter.translate(rect.center() - QPointF(side, side) * scale / 2.0);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by one unit on each side within the grid.
    painter.fillPath(OstrelShapes::roundedRectangle(QRectF(1, 1, 16, 16), cornerRadius), displayColor(color));
    if (selected) {
        QPen tick(ostrelGrey(0.0, tickOpacity), tickWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        // The tick's short stroke runs down to (7, 12), then the long one up to (14, 5).
        const QPointF points[] = {{4, 9}, {7, 12}, {14, 5}};
        painter.drawPolyline(points, 3);
    }
    // Undoes the translation, scale and render hint for the caller's painter.
    painter.restore();
}

} // namespace OstrelColorMenuImages
