/*
 * Paints a switch's card as translucent layers over whatever lies beneath: a recess fill in a
 * rounded rectangle, matte grain clipped to that shape, a diagonal tint of the switch colour
 * fading from top-left to bottom-right, and a one-pixel outline in that colour. The static paint()
 * does all the drawing on any painter. paintEvent() hands it to a kept surface whose name is built
 * from the widget's size and every component of its colour. setColor() only stores the colour and
 * schedules a repaint.
 */
#include "Style/OstrelSwitchCardBackground.h"

#include "Style/OstrelKeptSurface.h"
#include "Style/OstrelMatteTexture.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QPainter>

namespace {

constexpr double cornerRadius = 11.0;
constexpr double recessOpacity = 0.22;
constexpr double grainStrength = 0.35;
constexpr double tintTopOpacity = 0.11;
constexpr double tintBottomOpacity = 0.035;
constexpr double outlineOpacity = 0.23;

} // namespace

OstrelSwitchCardBackground::OstrelSwitchCardBackground(const QColor& color, QWidget* parent)
    : QWidget(parent), m_color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void OstrelSwitchCardBackground::setColor(const QColor& color) {
    m_color = color;
    update();
}

void OstrelSwitchCardBackground::paint(QPainter& painter, const QRectF& rect, const QColor& color) {
    if (!OstrelShapes::isDrawable(rect)) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath card = OstrelShapes::roundedRectangle(rect, cornerRadius);
    painter.fillPath(card, withOpacity(OstrelVisualStyle::recess(), recessOpacity));
    // The inner save and restore limit the card clip to the grain, so the tint and the outline
    // that follow are not cut by it; the outline stroke straddles the path and would lose its
    // outer half.
    painter.save();
    painter.setClipPath(card, Qt::IntersectClip);
    OstrelMatteTexture::paint(painter, rect, grainStrength);
    painter.restore();
    QLinearGradient tint(rect.topLeft(), rect.bottomRight());
    tint.setColorAt(0, withOpacity(color, tintTopOpacity));
    tint.setColorAt(1, withOpacity(color, tintBottomOpacity));
    painter.fillPath(card, tint);
    painter.strokePath(card, QPen(withOpacity(color, outlineOpacity), 1.0));
    painter.restore();
}

void OstrelSwitchCardBackground::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The card is translucent everywhere: what it keeps is kept over the surface beneath it.
    const QByteArray name = OstrelKeptSurface::nameOf(
        {static_cast<double>(width()), static_cast<double>(height()), static_cast<double>(m_color.spec()),
         m_color.redF(), m_color.greenF(), m_color.blueF(), m_color.alphaF()});
    OstrelKeptSurface::paint(*this, painter, *event, name, {}, [this](QPainter& card) {
        // The half-pixel inset keeps the one-pixel outline, centred on the path, wholly inside the
        // widget.
        paint(card, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_color);
    });
}
