#pragma once

#include "Style/OstrelStrips.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <functional>
#include <vector>

class OstrelLayer;
class QPainter;

// A shadow cast by a drawing: its alpha, blurred and tinted, laid down beneath it at an offset (a glow
// is a shadow in a lamp's colour without offset).
//
// Blur rule: a blur radius r spreads the shadow like a Gaussian of standard deviation r / 2, the way
// the desktop's drawn shadows read; it is computed as three box blurs of matching variance and reaches
// 3 standard deviations (1.5 r) beyond the drawing.
struct OstrelShadow {
    QColor color;   // colour and opacity of the shadow of a fully opaque pixel
    double radius;  // blur radius, points
    QPointF offset; // positive y moves the shadow down

    // How far the shadow can reach beyond the drawing, offset included.
    double reach() const;
    // True when the shadow leaves no mark (no opacity).
    bool isInvisible() const;
};

namespace OstrelShadows {

// Draws what `paint` draws within `contentBounds`, with `shadow` beneath it. Both are laid into the
// target `rows` rows of the device at a time (OstrelStrips): shapeRows under a clip that is not a
// rectangle.
void paintWithShadow(QPainter& target, const QRectF& contentBounds, const OstrelShadow& shadow,
                     const std::function<void(QPainter&)>& paint, int rows = OstrelStrips::imageRows);

// Draws the shadow of a layer's content into `target`; the layer must leave room for the blur.
void drawShadow(QPainter& target, const OstrelLayer& layer, const OstrelShadow& shadow);

// Where paintWithShadow can change pixels for a drawing that stays within `contentBounds`: the layer
// (the bounds widened by the blur) and the shadow laid at its offset. Both are widened further to
// whole pixels of the target.
QRectF paintedArea(const QRectF& contentBounds, const OstrelShadow& shadow);

// How far, in points, the shadow reaches beyond the pixels of the drawing that casts it, drawn at
// `pixelsPerPoint`: as far as the blur computed in pixels spreads one (by a cell more where a wide blur
// is computed on a coarser grid and laid down smoothly), and its offset.
double pixelReach(const OstrelShadow& shadow, double pixelsPerPoint);

// Blurs a buffer of alpha values (row by row, `width` per row) with the Gaussian of standard
// deviation `sigma` pixels; outside the buffer counts as transparent.
void blurAlpha(std::vector<float>& alpha, int width, int height, double sigma);

} // namespace OstrelShadows
