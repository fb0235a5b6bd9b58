#pragma once

#include "Style/OstrelLampWidget.h"
#include "Support/OstrelAnimationClock.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <optional>

class QPainter;

// The drawn footswitch: a machined metal cap in a bezel over a halo disc that glows in the lamp colour
// when lit, with an optional coloured ring that marks a navigation switch. Pressing lowers the cap
// only; halo, ring, bezel and gap stay where they are.
//
// The widget draws the switch centred and leaves room for its outer layers and shadows (see
// drawingRadius); it handles no clicks (a press surface laid over it does).
class OstrelMetalSwitch final : public OstrelLampWidget {
    Q_OBJECT

public:
    struct Look {
        double diameter; // the nominal cap size, points
        bool navigation; // draw the coloured ring of a navigation switch
        QColor lampColor;
        bool pressed;     // the cap is held down
        double intensity; // the lamp: 1 lit ... 0 dark; 0.01 or less, or not a number, draws dark
    };

    OstrelMetalSwitch(double diameter, bool navigation, const QColor& lampColor, bool pressed, bool energized,
                      const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                      QWidget* parent = nullptr);

    // `energized` is the widget's active flag: the lamp is lit at once and fades out.
    bool isEnergized() const { return isActive(); }
    void setEnergized(bool energized) { setActive(energized); }
    bool isPressed() const { return m_pressed; }
    void setPressed(bool pressed);
    bool isNavigation() const { return m_navigation; }
    void setNavigation(bool navigation);
    const QColor& lampColor() const { return m_lampColor; }
    void setLampColor(const QColor& color);
    double diameter() const { return m_diameter; }

    QSize sizeHint() const override;

    // Draws the switch around `centre`. With `area` (in the painter's coordinates), only the parts that
    // can change a pixel in it: a repaint of a strip of the switch's margin draws only what reaches it.
    static void paint(QPainter& painter, QPointF centre, const Look& look,
                      const std::optional<QRectF>& area = std::nullopt);

    // How far from the centre the drawing can reach, shadows included.
    static double drawingRadius(double diameter);

    // The process-wide ring bitmap of the cap: 89 concentric rings alternating faint black and white,
    // RGBA8888 premultiplied, 256 x 256 pixels at device pixel ratio 2.
    static const QImage& brushedMarks();

    // Computes the ring bitmap anew; brushedMarks() keeps the first result.
    static QImage makeBrushedMarks();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_diameter;
    bool m_navigation;
    QColor m_lampColor;
    bool m_pressed;
};
