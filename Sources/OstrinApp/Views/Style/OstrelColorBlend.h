#pragma once

#include <QColor>

class OstrelLayer;
class QPainterPath;

// The "color" blend mode, which the painter does not offer: the result keeps the luminosity of what is
// underneath and takes the hue and saturation of the source (luminosity 0.3 R + 0.59 G + 0.11 B, with
// the colour clipped back into range around that luminosity).
namespace OstrelColorBlend {

struct Components {
    double red;
    double green;
    double blue;
};

// The blend of one colour over another, both with opacity 1.
Components blend(Components backdrop, Components source);

// Blends `source` at `opacity` over the layer's pixels inside `shape` (logical coordinates of the
// layer, antialiased at its edge).
void apply(OstrelLayer& layer, const QPainterPath& shape, const QColor& source, double opacity);

} // namespace OstrelColorBlend
