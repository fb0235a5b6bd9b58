#include "Style/OstrelKeptSurface.h"

#include "Style/OstrelStrips.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The largest side of a scratch image, in pixels: a widget further out is drawn as it is.
constexpr int maximumSide = 16384;
constexpr double metersPerInch = 0.0254;

// Where a paint lands: an image, at a whole number of pixels per point, with the widget's origin on
// a whole point of it.
struct Place {
    const QImage* target = nullptr;
    int ratio = 1;
    QPoint offset; // the widget's origin, in the target's points
};

std::optional<Place> placeOf(const QPainter& painter) {
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* device = engine != nullptr ? engine->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) {
        return std::nullopt;
    }
    const auto* target = static_cast<const QImage*>(device);
    const double ratio = target->devicePixelRatio();
    if (!(ratio >= 1 && ratio <= 8) || ratio != std::round(ratio) || target->depth() % 8 != 0 ||
        target->colorCount() != 0) {
        return std::nullopt;
    }
    // The painter as a paint event hands it over: drawing as it is and as on the scratch image must
    // start from the same state.
    if (!painter.worldTransform().isIdentity() || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return std::nullopt;
    }
    const int whole = static_cast<int>(ratio);
    const QTransform& transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != whole || transform.m22() != whole) {
        return std::nullopt;
    }
    const double x = transform.dx() / whole;
    const double y = transform.dy() / whole;
    if (!(x >= 0 && y >= 0 && x < maximumSide && y < maximumSide) || x != std::floor(x) ||
        y != std::floor(y)) {
        return std::nullopt;
    }
    return Place{target, whole, QPoint(static_cast<int>(x), static_cast<int>(y))};
}

// Adds the bytes of `value` to a name.
template <typename Value>
void append(QByteArray& name, const Value& value) {
    name.append(reinterpret_cast<const char*>(&value), sizeof value);
}

qint64 serialOf(const QImage& image) {
    // The upper half of the key names the image's data; the lower half counts its changes.
    return image.cacheKey() >> 32;
}

// The target's size in points: its pixels at `ratio` a point.
QSize pointsOf(const QImage& image, int ratio) {
    return {image.width() / ratio, image.height() / ratio};
}

QRect pixelsOf(const QRect& points, int ratio) {
    return {points.topLeft() * ratio, points.size() * ratio};
}

QRegion pixelsOf(const QRegion& points, int ratio) {
    QRegion pixels;
    for (const QRect& rect : points) {
        pixels += pixelsOf(rect, ratio);
    }
    return pixels;
}

// Whether Qt counts `widget` as opaque: it leaves such a widget out of what is painted beneath it.
bool isOpaque(const QWidget& widget) {
    const QBrush& fill = widget.palette().brush(widget.backgroundRole());
    return widget.testAttribute(Qt::WA_OpaquePaintEvent) || widget.testAttribute(Qt::WA_PaintOnScreen) ||
           (widget.autoFillBackground() && fill.style() != Qt::NoBrush && fill.isOpaque());
}

// Whether a whole repaint of the widget paints each of its rows in one piece from its left edge on, as
// the scratch image draws them. The pixels a gradient gives depend on where its row starts, and a
// row is cut where an ancestor cuts off the widget's left side or where an opaque widget (a child,
// or one stacked above) is left out of it.
bool isPaintedInWholeRows(const QWidget& widget) {
    if (widget.isVisible()) {
        const QRegion visible = widget.visibleRegion();
        return visible.rectCount() == 1 && visible.boundingRect().left() == 0;
    }
    // Not shown, it is painted only in pictures of it or of a widget around it; judged as if shown.
    for (const QWidget* child : widget.findChildren<QWidget*>()) {
        if (!child->isWindow() && child->isVisibleTo(&widget) && isOpaque(*child)) {
            return false;
        }
    }
    QRect area = widget.rect();
    QPoint origin;
    const QWidget* current = &widget;
    while (!current->isWindow() && current->parentWidget() != nullptr) {
        const QWidget* parent = current->parentWidget();
        const QRect place = QRect(current->pos(), current->size());
        const QObjectList& siblings = parent->children();
        for (qsizetype index = siblings.indexOf(current) + 1; index < siblings.size(); ++index) {
            const auto* above = qobject_cast<const QWidget*>(siblings[index]);
            if (above != nullptr && !above->isWindow() && above->isVisibleTo(parent) &&
                above->geometry().intersects(place) && isOpaque(*above)) {
                return false;
            }
        }
        origin += current->pos();
        current = parent;
        area &= current->rect().translated(-origin);
    }
    return !area.isEmpty() && area.left() == 0;
}

// Sets the pixels of `points` (the target's points) of `image`, which holds the target's pixels over
// `area`, to zero.
void clearPixels(QImage& image, const QRect& area, const QRegion& points, int ratio) {
    const int bytes = image.depth() / 8;
    uchar* const bits = image.bits();
    for (const QRect& rect : points) {
        const QRect pixels = pixelsOf(rect.translated(-area.topLeft()), ratio);
        for (int row = pixels.top(); row <= pixels.bottom(); ++row) {
            std::memset(bits + static_cast<ptrdiff_t>(row) * image.bytesPerLine() +
                            static_cast<ptrdiff_t>(pixels.left()) * bytes,
                        0, static_cast<std::size_t>(pixels.width()) * bytes);
        }
    }
}

// Copies the pixels of `points` (the target's points, inside both areas) from `from`, which holds
// the target's pixels over `fromArea`, to `to`, which holds them over `toArea`.
void copyPixels(QImage& to, const QRect& toArea, const QImage& from, const QRect& fromArea,
                const QRegion& points, int ratio) {
    const int bytes = to.depth() / 8;
    uchar* const toBits = to.bits();
    const uchar* const fromBits = from.constBits();
    for (const QRect& rect : points) {
        const QRect pixels = pixelsOf(rect, ratio);
        const QPoint source = pixels.topLeft() - fromArea.topLeft() * ratio;
        const QPoint destination = pixels.topLeft() - toArea.topLeft() * ratio;
        const auto length = static_cast<std::size_t>(pixels.width()) * bytes;
        for (int row = 0; row < pixels.height(); ++row) {
            std::memcpy(toBits + static_cast<ptrdiff_t>(destination.y() + row) * to.bytesPerLine() +
                            static_cast<ptrdiff_t>(destination.x()) * bytes,
                        fromBits + static_cast<ptrdiff_t>(source.y() + row) * from.bytesPerLine() +
                            static_cast<ptrdiff_t>(source.x()) * bytes,
                        length);
        }
    }
}

// An image the widget draws on as on the target: in its format, resolution and dots per inch, and
// reaching from the target's origin so that the widget lies on the same pixels and its drawing goes
// through the same transform. Only the rows drawn on are touched.
QImage scratchFor(const Place& place, const QWidget& widget) {
    const QSize pixels((place.offset.x() + widget.width()) * place.ratio,
                       (place.offset.y() + widget.height()) * place.ratio);
    if (pixels.isEmpty() || pixels.width() > maximumSide || pixels.height() > maximumSide) {
        return {};
    }
    QImage scratch(pixels, place.target->format());
    if (scratch.isNull()) {
        return {};
    }
    scratch.setDevicePixelRatio(place.ratio);
    scratch.setDotsPerMeterX(static_cast<int>(std::lround(widget.logicalDpiX() / metersPerInch)));
    scratch.setDotsPerMeterY(static_cast<int>(std::lround(widget.logicalDpiY() / metersPerInch)));
    return scratch;
}

// Draws on `scratch` as the widget's paint event draws on the target, clipped to `points` (the
// target's points) as Qt clips a repaint of them.
void drawOn(QImage& scratch, const Place& place, const QWidget& widget, const QRegion& points,
            const std::function<void(QPainter&)>& draw) {
    scratch.paintEngine()->setSystemClip(pixelsOf(points, place.ratio));
    QPainter painter(&scratch);
    // A painter on a widget starts with its pen, background, font and direction.
    const QPalette& palette = widget.palette();
    painter.setPen(QPen(palette.brush(widget.foregroundRole()), 1));
    painter.setBackground(palette.brush(widget.backgroundRole()));
    painter.setFont(widget.font());
    painter.setLayoutDirection(widget.layoutDirection());
    painter.translate(place.offset);
    draw(painter);
}

// Lays the pixels of `points` (the target's points) from `image`, which holds the target's pixels
// over `area`, on the widget's painter, one for one.
void lay(QPainter& painter, const Place& place, const QImage& image, const QRect& area,
         const QRegion& points) {
    if (points.isEmpty()) {
        return;
    }
    const int bytes = image.depth() / 8;
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : points) {
        const QRect pixels = pixelsOf(rect.translated(-area.topLeft()), place.ratio);
        // A view of the pixels, not a copy.
        const QImage part(image.constBits() + static_cast<ptrdiff_t>(pixels.top()) * image.bytesPerLine() +
                              static_cast<ptrdiff_t>(pixels.left()) * bytes,
                          pixels.width(), pixels.height(), image.bytesPerLine(), image.format());
        OstrelStrips::drawImage(painter, QRectF(rect.translated(-place.offset)), part);
    }
    painter.restore();
}

} // namespace

struct OstrelKeptSurface::Backdrop {
    std::vector<const OstrelKeptSurface*> layers; // the lowest first
    QRegion kept;                                 // where they give what lies beneath, in the target's points
    QByteArray identity;
};

OstrelKeptSurface::OstrelKeptSurface(QWidget& owner) : QObject(&owner) {}

QByteArray OstrelKeptSurface::nameOf(std::initializer_list<double> values) {
    QByteArray name;
    name.reserve(static_cast<qsizetype>(values.size()) * static_cast<qsizetype>(sizeof(double)));
    for (const double value : values) {
        append(name, value);
    }
    return name;
}

const OstrelKeptSurface* OstrelKeptSurface::find(const QWidget& widget) {
    return widget.findChild<OstrelKeptSurface*>(QString(), Qt::FindDirectChildrenOnly);
}

OstrelKeptSurface& OstrelKeptSurface::of(QWidget& widget) {
    if (auto* found = widget.findChild<OstrelKeptSurface*>(QString(), Qt::FindDirectChildrenOnly)) {
        return *found;
    }
    return *new OstrelKeptSurface(widget);
}

const OstrelKeptSurface* OstrelKeptSurface::usableBelow(const QWidget& below, const QPoint& origin,
                                                        const QImage& target, int ratio,
                                                        const QRegion& painted) {
    const OstrelKeptSurface* surface = find(below);
    if (surface == nullptr || surface->m_image.isNull() || surface->m_ratio != ratio ||
        surface->m_offset != origin || surface->m_image.format() != target.format() ||
        surface->m_lastTarget != &target || surface->m_lastTargetSerial != serialOf(target)) {
        return nullptr;
    }
    // It painted on this target all that the widget paints over it, just before it in this repaint:
    // what it keeps is what it shows now.
    const QRegion over = painted.intersected(QRect(origin, below.size()));
    return over.subtracted(surface->m_lastPainted).isEmpty() ? surface : nullptr;
}

OstrelKeptSurface::Backdrop OstrelKeptSurface::backdropOf(const QWidget& widget, const QImage& target,
                                                          int ratio, const QPoint& offset,
                                                          const QRegion& painted) {
    Backdrop backdrop;
    const QWidget* parent = widget.parentWidget();
    if (parent == nullptr || widget.isWindow()) {
        return backdrop;
    }
    const QRect area(offset, widget.size());
    const QPoint parentOrigin = offset - widget.pos();
    const auto name = [](const OstrelKeptSurface* surface) {
        return surface != nullptr ? surface->m_image.cacheKey() : qint64(0);
    };
    const OstrelKeptSurface* beneath = usableBelow(*parent, parentOrigin, target, ratio, painted);
    if (beneath != nullptr) {
        backdrop.layers.push_back(beneath);
        backdrop.kept = beneath->m_kept.intersected(area);
    }
    append(backdrop.identity, name(beneath));
    // Qt paints the parent's children in the order of its list, each over those before it.
    for (const QObject* child : parent->children()) {
        if (child == &widget) {
            break;
        }
        const auto* sibling = qobject_cast<const QWidget*>(child);
        if (sibling == nullptr || sibling->isWindow() || !sibling->isVisibleTo(parent)) {
            continue;
        }
        const QRect covered = sibling->geometry().translated(parentOrigin).intersected(area);
        if (covered.isEmpty()) {
            continue;
        }
        backdrop.kept -= covered;
        const QPoint origin = parentOrigin + sibling->pos();
        const OstrelKeptSurface* below = usableBelow(*sibling, origin, target, ratio, painted);
        if (below != nullptr) {
            backdrop.layers.push_back(below);
            backdrop.kept += below->m_kept.intersected(area);
            // Its own children are painted over it after it.
            backdrop.kept -= sibling->childrenRect().translated(origin);
        }
        append(backdrop.identity, reinterpret_cast<quintptr>(sibling));
        append(backdrop.identity, sibling->geometry());
        append(backdrop.identity, name(below));
    }
    return backdrop;
}

void OstrelKeptSurface::paint(QWidget& widget, QPainter& painter, const QPaintEvent& event,
                              const QByteArray& name, const QRegion& opaque,
                              const std::function<void(QPainter&)>& draw) {
    const auto drawAsItIs = [&painter, &draw](const QRegion* clip) {
        painter.save();
        if (clip != nullptr) {
            painter.setClipRegion(*clip);
        }
        draw(painter);
        painter.restore();
    };
    // A painter on a widget resolves the fonts set on it against the widget's font, one on an image
    // against the application's.
    const std::optional<Place> place = widget.font() == QFont() ? placeOf(painter) : std::nullopt;
    if (!place) {
        drawAsItIs(nullptr);
        return;
    }
    const QImage& target = *place->target;
    OstrelKeptSurface& surface = of(widget);
    const QRegion painted = event.region().intersected(widget.rect()).translated(place->offset);
    const Backdrop backdrop = backdropOf(widget, target, place->ratio, place->offset, painted);
    const bool inWholeRows = isPaintedInWholeRows(widget);
    QByteArray key = name;
    for (const int value :
         {place->ratio, place->offset.x(), place->offset.y(), static_cast<int>(target.format()),
          widget.logicalDpiX(), widget.logicalDpiY(), inWholeRows ? 1 : 0}) {
        append(key, value);
    }
    key += backdrop.identity;
    if (key != surface.m_key) {
        surface.m_key = key;
        surface.m_canDraw = inWholeRows;
        surface.m_built = false;
        surface.m_image = QImage();
        surface.m_kept = QRegion();
    }
    surface.m_lastTarget = &target;
    surface.m_lastTargetSerial = serialOf(target);
    surface.m_lastPainted = painted;
    if (QRegion(widget.rect()).subtracted(event.region()).isEmpty()) {
        drawAsItIs(nullptr);
        return;
    }
    if (!surface.m_built) {
        surface.build(widget, target, place->ratio, place->offset, backdrop, opaque, draw);
    }
    const QRegion copied = surface.m_kept.intersected(painted);
    lay(painter, *place, surface.m_image, surface.m_imageArea, copied);
    const QRegion rest = painted.subtracted(copied);
    if (rest.isEmpty()) {
        return;
    }
    // The rest is drawn in whole rows of the widget, over what lies beneath it (on the target, where
    // the widget paints now), so that each of its pixels comes out as in a whole repaint.
    QImage scratch = surface.m_canDraw ? scratchFor(*place, widget) : QImage();
    if (scratch.isNull()) {
        const QRegion clip = rest.translated(-place->offset);
        drawAsItIs(&clip);
        return;
    }
    const QRect area(place->offset, widget.size());
    QRegion rows;
    for (const QRect& rect : rest) {
        rows += QRect(area.left(), rect.top(), area.width(), rect.height());
    }
    const QRect onTarget(QPoint(0, 0), pointsOf(target, place->ratio));
    const QRect whole(QPoint(0, 0), pointsOf(scratch, place->ratio));
    copyPixels(scratch, whole, target, onTarget, rows.intersected(onTarget), place->ratio);
    clearPixels(scratch, whole, rows.subtracted(onTarget), place->ratio);
    drawOn(scratch, *place, widget, rows, draw);
    lay(painter, *place, scratch, whole, rest);
}

void OstrelKeptSurface::build(const QWidget& widget, const QImage& target, int ratio, const QPoint& offset,
                              const Backdrop& backdrop, const QRegion& opaque,
                              const std::function<void(QPainter&)>& draw) {
    const Place place{&target, ratio, offset};
    m_built = true;
    m_offset = offset;
    m_ratio = ratio;
    if (!m_canDraw) {
        return;
    }
    const QRect area(offset, widget.size());
    const QRegion kept = (backdrop.kept + opaque.translated(offset)).intersected(area);
    if (kept.isEmpty()) {
        return;
    }
    QImage scratch = scratchFor(place, widget);
    if (scratch.isNull()) {
        return;
    }
    const QRect whole(QPoint(0, 0), pointsOf(scratch, ratio));
    // What lies beneath, where it is known; elsewhere nothing (those pixels are not kept).
    clearPixels(scratch, whole, QRegion(area), ratio);
    for (const OstrelKeptSurface* layer : backdrop.layers) {
        copyPixels(scratch, whole, layer->m_image, layer->m_imageArea, layer->m_kept.intersected(area),
                   ratio);
    }
    drawOn(scratch, place, widget, QRegion(area), draw);
    m_imageArea = kept.boundingRect();
    m_image = scratch.copy(pixelsOf(m_imageArea, ratio));
    m_kept = kept;
}
