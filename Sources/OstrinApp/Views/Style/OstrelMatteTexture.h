#pragma once

#include <QImage>
#include <QWidget>

class QPainter;

// A fine grey grain that gives a surface a matte finish: one 256 x 256 pixel tile, computed once per
// process from a fixed seed, repeated unsmoothed over the surface in overlay mode at half the strength.
class OstrelMatteTexture final : public QWidget {
    Q_OBJECT

public:
    explicit OstrelMatteTexture(double strength, QWidget* parent = nullptr);

    double strength() const { return m_strength; }

    // The process-wide tile: RGBA8888 premultiplied, device pixel ratio 2 (128 points a side).
    static const QImage& grain();

    // Computes the tile anew; grain() keeps the first result.
    static QImage makeGrain();

    // Lays the grain over `rect` at `strength` (0...1), the tiles starting at the rect's top-left.
    static void paint(QPainter& painter, const QRectF& rect, double strength);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_strength;
};
