#pragma once

#include <QWidget>
#include <vector>

class QPainter;
class QTransform;

// The expression pedal's treadle: a sunken well with three grooved grip pads and a cyan level bar that
// rises from the bottom with the pedal position (0 heel down ... 1 toe down), never lower than 3 points.
// The widget leaves room around the treadle for its shadow (see shadowMargins).
class OstrelTreadle final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelTreadle(double position, QWidget* parent = nullptr);

    double position() const { return m_position; }
    void setPosition(double position);

    // The treadle's own rectangle inside the widget.
    QRectF treadleRect() const;

    QSize sizeHint() const override;

    // Draws a treadle filling `rect`.
    static void paint(QPainter& painter, const QRectF& rect, double position);

    // The level bar of a treadle of `size`: the full width less 2 points on each side, its bottom 2
    // points above the treadle's, max(height x position, 3) tall (the position limited to 0...1, not
    // a number counting as 0). Drawn, it is clipped to the well.
    static QRectF levelBarRect(const QSizeF& size, double position);

    // Whether the level bar of a treadle filling `rect` lies inside the well with the inset all round
    // on a device `device` maps to without rotation, the inset spanning at least a pixel: below the
    // inset at the top and tall enough for its corners to keep their radius, its corners' centres are
    // the well's or below them. The well then covers every pixel the bar touches whole, and clipping
    // the bar to it changes nothing.
    static bool levelBarInsideWell(const QRectF& rect, double position, const QTransform& device);

    // The grooves of a pad of `size`: pairs of a light line at y and a dark one at y + 0.8, from y = 2
    // every 2.5 points while y is below the pad's height.
    static std::vector<double> grooveOffsets(const QSizeF& size);

    static QMargins shadowMargins();

    // Where a drawing of a treadle filling `rect` can change pixels, at any position: the treadle's
    // layer (the treadle and its outline, as far around as its shadow blurs), which holds the bar and
    // its glow, and the shadow at its offset. The layer is widened further to whole pixels.
    static QRectF paintedArea(const QRectF& rect);

    // The part of a drawing of a treadle filling `rect` that differs between two positions: a band
    // across it around both tops of the level bar, as far as the bar's glow and the shadow it casts
    // reach.
    static QRectF changedArea(const QRectF& rect, double from, double to);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_position;
};
