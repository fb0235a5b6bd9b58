#pragma once

#include "Style/OstrelStrips.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <functional>

class OstrelShadowCache;
class QPainter;

// A layer's pixels. Drawing on them still belongs to the target the layer is laid into, so they carry
// that target's shadow cache for the shadows drawn inside the layer.
class OstrelLayerImage final : public QImage {
public:
    OstrelLayerImage() = default;
    OstrelLayerImage(int width, int height, OstrelShadowCache* cache)
        : QImage(width, height, QImage::Format_ARGB32_Premultiplied), m_cache(cache) {}

    OstrelShadowCache* shadowCache() const { return m_cache; }

    // The layer's bounds, and those it would have if the target painted all of itself (no clip):
    // in the target's logical coordinates, with the size in pixels of such a whole layer.
    const QRectF& bounds() const { return m_bounds; }
    const QRectF& wholeBounds() const { return m_wholeBounds; }
    const QSize& wholePixels() const { return m_wholePixels; }
    void setBounds(const QRectF& bounds, const QRectF& wholeBounds, const QSize& wholePixels) {
        m_bounds = bounds;
        m_wholeBounds = wholeBounds;
        m_wholePixels = wholePixels;
    }

private:
    OstrelShadowCache* m_cache = nullptr;
    QRectF m_bounds;
    QRectF m_wholeBounds;
    QSize m_wholePixels;
};

// An offscreen copy of part of a drawing, made at the resolution the target paints at, so it can be
// processed per pixel (blurred into a shadow, blended in software) and then laid into the target
// without resampling. The layer covers only what can be seen through the target, so a part drawn far
// larger than its window never allocates more than the window needs.
class OstrelLayer final {
public:
    // A transparent layer over `bounds`, in the logical coordinates of `target`. Empty when nothing of
    // `bounds` can be seen once widened by `reach` (what may spread from outside into view, such as
    // a blur or an offset shadow).
    OstrelLayer(const QPainter& target, const QRectF& bounds, double reach = 0.0);

    bool isEmpty() const { return m_image.isNull(); }
    const QRectF& bounds() const { return m_bounds; }
    double scale() const { return m_image.devicePixelRatio(); }
    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

    // Runs `paint` with an antialiased painter on the layer, in the target's logical coordinates.
    void paint(const std::function<void(QPainter&)>& paint);

    // Lays the layer into `target` at its bounds, `rows` rows of the device at a time (OstrelStrips).
    void drawInto(QPainter& target, int rows = OstrelStrips::imageRows) const;

    // True when the layer's pixels are the target's, one for one (no rotation, no lower resolution),
    // so that laying it down copies each of its pixels onto one pixel of the target.
    bool matchesTargetPixels() const { return m_matchesTargetPixels; }

    // The part of the target that can be painted (inside its clip), in the layer's pixels, widened to
    // whole pixels: where something laid down pixel for pixel from the layer's place can show.
    const QRect& visiblePixels() const { return m_visiblePixels; }

    // True when the layer covers less than it would if the target painted all of itself.
    bool isCut() const { return m_image.bounds() != m_image.wholeBounds(); }

    // The shadow cache of the target, if it has one.
    OstrelShadowCache* shadowCache() const { return m_image.shadowCache(); }

    // Where a kept drawing goes on a layer.
    enum class Placement {
        // The first thing drawn on the layer: its pixels are copied.
        first,
        // Over what the layer holds already, for a drawing that is one shape filled or stroked once
        // (in bands of rows or not) with SourceOver at full opacity, as the layer's painter stands: its
        // pixels are laid over with SourceOver. Qt blends each pixel of a shape once, as the brush's
        // colour scaled by the pixel's coverage laid over what is there; on a clear image that scaled
        // colour is what stays, and laying it over gives the very same sums.
        over,
    };

    // What a kept drawing is drawn on.
    enum class Extent {
        // A whole clear layer of the same place and resolution, of which the part under this layer is
        // laid down: one drawing serves every cut of the layer. For shapes, which Qt fills alike
        // wherever the layer starts.
        whole,
        // A clear layer of this layer's very place and size: one drawing for each cut. For text, whose
        // glyphs Qt places by where they fall on the layer to a fraction of a pixel; kept among many,
        // one for each value a part shows.
        layer,
    };

    // For a drawing that does not change between paints: lays down on `layer` (a painter on a
    // layer's image), as `placement` says, the pixels `draw` makes on a clear layer of the same place
    // and resolution (as `extent` says), drawn once and kept in the target's cache under `name`
    // (which must say everything the drawing depends on besides the layer). The result equals drawing
    // anew. False, with nothing drawn, where that cannot be done (no cache, a whole layer at a
    // coarser resolution): the caller draws directly then.
    static bool layKeptDrawing(QPainter& layer, const QString& name,
                               const std::function<void(QPainter&)>& draw,
                               Placement placement = Placement::first, Extent extent = Extent::whole);

    // The largest side of a layer in pixels; a larger one is made at a lower resolution instead.
    static constexpr int maximumSide = 2048;

private:
    OstrelLayerImage m_image; // ARGB32 premultiplied, device pixel ratio = pixels per logical unit
    QRectF m_bounds;
    QRect m_visiblePixels;
    bool m_matchesTargetPixels = false;
};
