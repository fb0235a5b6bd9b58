#pragma once

#include "Style/OstrelLampWidget.h"
#include "Support/OstrelAnimationClock.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

// A circular lamp: a disc in its colour, faint (18 %, rim 8 %) when dark and full with a halo when lit,
// the halo growing with the diameter. The lamp is centred in the widget, which leaves room around it
// for the halo (see glowReach).
class OstrelStatusLight final : public OstrelLampWidget {
    Q_OBJECT

public:
    OstrelStatusLight(const QColor& color, bool active, double diameter,
                      const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                      QWidget* parent = nullptr);

    const QColor& color() const { return m_color; }
    void setColor(const QColor& color);
    double diameter() const { return m_diameter; }

    // What the lamp says to assistive technology as its value, such as "Connected"; its accessible
    // name says what it is a lamp of.
    const QString& accessibilityValue() const { return m_accessibilityValue; }
    void setAccessibilityValue(const QString& value);

    QSize sizeHint() const override;

    // Draws a lamp of `diameter` around `centre` at `intensity` (0 dark ... 1 lit).
    static void paint(QPainter& painter, QPointF centre, double diameter, const QColor& color,
                      double intensity);

    // How far the halo reaches beyond the lamp's edge.
    static double glowReach(double diameter);
    // Where paint() can change pixels for a lamp of `diameter` around `centre`, before its layer is
    // widened to whole pixels.
    static QRectF paintedArea(QPointF centre, double diameter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    double m_diameter;
    QString m_accessibilityValue;
};
