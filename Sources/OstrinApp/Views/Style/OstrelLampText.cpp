/*
 * Draws a text label that glows like a lamp, and sizes the widget around it. paintEvent insets the
 * widget's rect by glowReach() on each side and passes the base widget's intensity() to the static
 * paint(). paint() draws the idle text, then a lamp-coloured copy, through
 * OstrelShadows::paintWithShadow with a glow that grows with the level.
 */
#include "Style/OstrelLampText.h"

#include "Style/OstrelShadow.h"
#include "Style/OstrelVisualStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr double glowOpacity = 0.82;
constexpr double glowBaseRadius = 3.0;
constexpr double glowRadiusGain = 5.0;

} // namespace

OstrelLampText::OstrelLampText(const QString& text, const QFont& font, const Look& look, bool active,
                               const OstrelAnimationClock& clock, QWidget* parent)
    : OstrelLampWidget(active, clock, parent), m_text(text), m_font(font), m_look(look) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(text);
}

void OstrelLampText::setText(const QString& text) {
    m_text = text;
    setAccessibleName(text);
    // sizeHint() depends on the text, so layouts must be told it changed.
    updateGeometry();
    update();
}

double OstrelLampText::glowReach() {
    // The full glow radius is 3 + 5 = 8 points; 1.5 times that gives a reach of 12 points.
    return (glowBaseRadius + glowRadiusGain) * 1.5;
}

QSize OstrelLampText::sizeHint() const {
    const QFontMetricsF metrics(m_font, this);
    const double margin = 2 * glowReach();
    // The reach is added on both sides: text 50 wide and 16 high gives a hint of 74 by 40.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text) + margin)),
            static_cast<int>(std::ceil(metrics.height() + margin))};
}

void OstrelLampText::paint(QPainter& painter, const QRectF& rect, int alignment, const QString& text,
                           const QFont& font, const Look& look, double intensity) {
    // NaN counts as unlit; other values are held to 0...1, so 1.4 becomes 1.
    const double level = std::isnan(intensity) ? 0.0 : std::clamp(intensity, 0.0, 1.0);
    const OstrelShadow glow{withOpacity(look.lampColor, glowOpacity * level),
                            glowBaseRadius + glowRadiusGain * level, QPointF()};
    OstrelShadows::paintWithShadow(painter, rect, glow, [&](QPainter& layer) {
        layer.setFont(font);
        layer.setPen(look.idleColor);
        layer.drawText(rect, alignment, text);
        // At level 0 the idle text is all that shows, so the screened copy is skipped.
        if (level > 0) {
            layer.setCompositionMode(QPainter::CompositionMode_Screen);
            layer.setPen(withOpacity(look.lampColor, level));
            layer.drawText(rect, alignment, text);
        }
    });
}

void OstrelLampText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double margin = glowReach();
    paint(painter, QRectF(rect()).adjusted(margin, margin, -margin, -margin), Qt::AlignCenter, m_text, m_font,
          m_look, intensity());
}
