/*
 * Draws a round status lamp whose brightness follows an intensity from 0 to 1: a tinted disc with
 * a thin rim, both stronger as intensity rises, and a glow in the lamp's colour laid beneath them
 * through OstrelShadows::paintWithShadow. The static paint, paintedArea and glowReach work from a
 * centre and diameter alone, so they can draw or bound a lamp outside this widget. paintEvent
 * calls paint with the widget's centre and the intensity from its base class. Screen readers see
 * the lamp as an indicator whose value is the text given to setAccessibilityValue.
 */
#include "Style/OstrelStatusLight.h"

#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr double darkFillOpacity = 0.18;
constexpr double litFillGain = 0.82;
constexpr double darkRimOpacity = 0.08;
constexpr double litRimGain = 0.34;
constexpr double rimWidth = 0.5;
constexpr double glowOpacity = 0.85;
constexpr double glowRadiusPerDiameter = 0.8;

// std::clamp would pass NaN through, so NaN is taken as dark.
double safeIntensity(double intensity) {
    return std::isnan(intensity) ? 0.0 : std::clamp(intensity, 0.0, 1.0);
}

// A lamp is an indicator whose value is its state in words.
class StatusLightAccessible final : public QAccessibleWidget {
public:
    explicit StatusLightAccessible(OstrelStatusLight* light)
        : QAccessibleWidget(light, QAccessible::Indicator) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return static_cast<const OstrelStatusLight*>(widget())->accessibilityValue();
        }
        return QAccessibleWidget::text(kind);
    }
};

// Returning null for other objects leaves them to Qt's other factories.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* light = qobject_cast<OstrelStatusLight*>(object)) {
        return new StatusLightAccessible(light);
    }
    return nullptr;
}

} // namespace

OstrelStatusLight::OstrelStatusLight(const QColor& color, bool active, double diameter,
                                     const OstrelAnimationClock& clock, QWidget* parent)
    : OstrelLampWidget(active, clock, parent), m_color(color), m_diameter(diameter) {
    // The factory is installed once for the process, however many lamps are made.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
    // Only the lamp and its glow are painted; the rest of the widget stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void OstrelStatusLight::setAccessibilityValue(const QString& value) {
    // Unchanged text sends no change event.
    if (value == m_accessibilityValue) {
        return;
    }
    m_accessibilityValue = value;
    // The Linux accessibility bridge passes on no text value of an indicator: the description carries
    // the same words there.
    setAccessibleDescription(value);
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value);
        QAccessible::updateAccessibility(&event);
    }
}

void OstrelStatusLight::setColor(const QColor& color) {
    m_color = color;
    update();
}

double OstrelStatusLight::glowReach(double diameter) {
    // The glow's blur radius is 0.8 of the diameter, and a blur reaches 1.5 radii. A 10-point lamp
    // therefore glows 12 points beyond its edge.
    return std::isfinite(diameter) && diameter > 0 ? diameter * glowRadiusPerDiameter * 1.5 : 0.0;
}

QRectF OstrelStatusLight::paintedArea(QPointF centre, double diameter) {
    if (!std::isfinite(diameter) || diameter <= 0) {
        return {};
    }
    // The lamp with its rim, as far around as its halo blurs at any intensity.
    const double reach = diameter / 2 + rimWidth / 2 + glowReach(diameter);
    return {centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach};
}

QSize OstrelStatusLight::sizeHint() const {
    const double side =
        std::isfinite(m_diameter) && m_diameter > 0 ? m_diameter + 2 * glowReach(m_diameter) : 0.0;
    // The cap keeps a huge diameter from overflowing int. A 10-point lamp asks for 10 + 24, that
    // is 34 × 34.
    const int whole = static_cast<int>(std::ceil(std::min(side, 4096.0)));
    return {whole, whole};
}

void OstrelStatusLight::paint(QPainter& painter, QPointF centre, double diameter, const QColor& color,
                              double intensity) {
    if (!std::isfinite(diameter) || diameter <= 0) {
        return;
    }
    const double level = safeIntensity(intensity);
    const QPainterPath disc = OstrelShapes::circle(centre, diameter);
    // At intensity 0 the glow has no opacity, and fill and rim fall to 0.18 and 0.08. At intensity
    // 1 they reach 1.0 and 0.42.
    const OstrelShadow glow{withOpacity(color, glowOpacity * level), diameter * glowRadiusPerDiameter,
                            QPointF()};
    const double rimReach = rimWidth / 2.0;
    OstrelShadows::paintWithShadow(
        painter, OstrelShapes::circleFrame(centre, diameter + 2 * rimReach), glow, [&](QPainter& layer) {
            layer.setRenderHint(QPainter::Antialiasing);
            layer.fillPath(disc, withOpacity(color, darkFillOpacity + litFillGain * level));
            QPen rim(ostrelGrey(1.0, darkRimOpacity + litRimGain * level), rimWidth);
            rim.setMiterLimit(10);
            layer.strokePath(disc, rim);
        });
}

void OstrelStatusLight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(rect()).center(), m_diameter, m_color, intensity());
}
