/*
 * Draws each symbol as vector paths in a unit square, then maps them to the requested centre and
 * size, so strokes, dots and cut-outs keep smooth curves at any scale. Each public paint function
 * rejects bad centres and sizes, then builds a UnitCanvas that saves the painter and turns on
 * antialiasing, and restores it when the canvas goes out of scope. One table ties each enum value
 * to its desktop name and paint function; paint(), name(), named() and all() read it. icon() wraps
 * paint() in an icon engine that redraws at whatever size and scale the icon is asked for.
 */
#include "Style/OstrelSymbols.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace OstrelSymbols {

namespace {

// Stroke width as a fraction of the symbol's size, by weight.
double strokeFraction(QFont::Weight weight) {
    // Thresholds run from heaviest down, so the first match wins: ExtraBold is at least Bold but
    // below Black and gets 0.125, and anything lighter than Medium, Normal included, gets 0.085.
    if (weight >= QFont::Black) {
        return 0.15;
    }
    if (weight >= QFont::Bold) {
        return 0.125;
    }
    if (weight >= QFont::DemiBold) {
        return 0.11;
    }
    if (weight >= QFont::Medium) {
        return 0.095;
    }
    return 0.085;
}

// A non-finite centre or size, a size of zero or less, or one of 100000 or more draws nothing.
bool isDrawable(QPointF centre, const OstrelSymbolStyle& style) {
    return std::isfinite(centre.x()) && std::isfinite(centre.y()) && std::isfinite(style.size) &&
           style.size > 0 && style.size < 100000;
}

// Paints in a unit square centred on the origin: coordinates run from -0.5 to 0.5 of the size. Paths are
// mapped to the real size before they are combined, so cut-outs keep smooth curves at any size.
class UnitCanvas {
public:
    // m_place scales unit coordinates by the size and then translates them to the centre; with
    // size 16 at centre (20, 10), the unit corner (0.5, -0.5) lands at (28, 2).
    UnitCanvas(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style)
        : m_painter(painter), m_style(style), m_stroke(strokeFraction(style.weight)),
          m_place(QTransform::fromTranslate(centre.x(), centre.y()).scale(style.size, style.size)) {
        // This save pairs with the restore in the destructor, so the antialiasing hint ends with
        // the canvas; copying is deleted so no second restore can run.
        m_painter.save();
        m_painter.setRenderHint(QPainter::Antialiasing);
    }
    ~UnitCanvas() { m_painter.restore(); }
    UnitCanvas(const UnitCanvas&) = delete;
    UnitCanvas& operator=(const UnitCanvas&) = delete;

    double stroke() const { return m_stroke; }

    // Turns everything drawn afterwards by `degrees` about the symbol's centre.
    void rotate(double degrees) { m_place = QTransform().rotate(degrees) * m_place; }

    // The width is the weight's fraction of the real size, 0.085 × 16 = 1.36 at Normal weight for
    // a 16-unit symbol; round caps and joins round off each polyline's ends and corners.
    QPen pen(double widthFactor = 1.0) const {
        return QPen(m_style.color, m_stroke * widthFactor * m_style.size, Qt::SolidLine, Qt::RoundCap,
                    Qt::RoundJoin);
    }

    // Each point after the first adds a straight segment from the one before it.
    void polyline(std::initializer_list<QPointF> points, double widthFactor = 1.0) {
        QPainterPath path;
        bool first = true;
        for (const QPointF& point : points) {
            if (first) {
                path.moveTo(point);
                first = false;
            } else {
                path.lineTo(point);
            }
        }
        strokePath(path, widthFactor);
    }

    void strokePath(const QPainterPath& unitPath, double widthFactor = 1.0) {
        // The path is mapped to the real size before stroking, rather than the painter being
        // transformed, so the pen width stays in the painter's units instead of being scaled a
        // second time.
        m_painter.strokePath(m_place.map(unitPath), pen(widthFactor));
    }

    // Fills a shape already mapped to the real size (from outlined() or placed()).
    void fill(const QPainterPath& placedPath) { m_painter.fillPath(placedPath, m_style.color); }

    // `centre` and `diameter` are in unit coordinates, so a dot keeps the same share of the symbol
    // at any size.
    void dot(QPointF centre, double diameter) {
        QPainterPath path;
        path.addEllipse(centre, diameter / 2, diameter / 2);
        fill(placed(path));
    }

    QPainterPath placed(const QPainterPath& unitPath) const { return m_place.map(unitPath); }

    // The outline of `unitPath` stroked with the symbol's pen, at the real size, to fill or cut out.
    QPainterPath outlined(const QPainterPath& unitPath, double widthFactor = 1.0) const {
        // Stroking the already placed path with the real-size pen gives an outline as thick as
        // strokePath() would draw, and any subtraction then works on curves at their real size.
        QPainterPathStroker stroker(pen(widthFactor));
        return stroker.createStroke(placed(unitPath));
    }

private:
    QPainter& m_painter;
    // A reference: the style must outlive the canvas, which every paint function here meets by
    // keeping both on one call's stack.
    const OstrelSymbolStyle& m_style;
    double m_stroke;
    QTransform m_place; // unit square to the painter's coordinates
};

// Builds the same open path as UnitCanvas::polyline but returns it unstroked, for marks that are
// combined or cut out before drawing.
QPainterPath polylinePath(std::initializer_list<QPointF> points) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first) {
            path.moveTo(point);
            first = false;
        } else {
            path.lineTo(point);
        }
    }
    return path;
}

QPainterPath disc(QPointF centre, double diameter) {
    QPainterPath path;
    path.addEllipse(centre, diameter / 2, diameter / 2);
    return path;
}

// Slightly under the full square, so the disc leaves a margin on every side.
constexpr double filledCircleDiameter = 0.92;

// A filled circle with `mark` cut out of it.
void paintCircleWithCutOut(UnitCanvas& canvas, const QPainterPath& mark) {
    // The mark is outlined with the symbol's pen and subtracted from the placed disc, so it shows
    // as a gap in the fill through which whatever lies beneath appears, growing thicker with the
    // weight.
    canvas.fill(canvas.placed(disc({0, 0}, filledCircleDiameter)).subtracted(canvas.outlined(mark)));
}

// An upright stroke from `top` downward by `length`, in unit coordinates.
QPainterPath exclamationPath(QPointF top, double length) {
    return polylinePath({top, top + QPointF(0, length)});
}

} // namespace

void paintChevronLeft(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    // The point sits at x -0.17 and the ends at y ±0.36, so the chevron spans 0.72 of the size
    // from top to bottom before the pen's width.
    canvas.polyline({{0.14, -0.36}, {-0.17, 0.0}, {0.14, 0.36}});
}

void paintChevronRight(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    canvas.polyline({{-0.14, -0.36}, {0.17, 0.0}, {-0.14, 0.36}});
}

void paintChevronUp(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    canvas.polyline({{-0.36, 0.14}, {0.0, -0.17}, {0.36, 0.14}});
}

void paintChevronDown(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    canvas.polyline({{-0.36, -0.14}, {0.0, 0.17}, {0.36, -0.14}});
}

void paintCheckmark(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    canvas.polyline({{-0.34, 0.02}, {-0.1, 0.3}, {0.36, -0.34}});
}

void paintCheckmarkCircleFill(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    // This tick is smaller than paintCheckmark's so that, with its outline, it fits inside the
    // 0.92 disc.
    paintCircleWithCutOut(canvas, polylinePath({{-0.2, 0.01}, {-0.06, 0.17}, {0.21, -0.18}}));
}

void paintArrowUpArrowDown(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    // Each arrow is a shaft plus a separate head; the head's apex (-0.37) sits just beyond the
    // shaft's end (-0.36), so their round caps overlap there.
    canvas.polyline({{-0.2, 0.38}, {-0.2, -0.36}});
    canvas.polyline({{-0.38, -0.17}, {-0.2, -0.37}, {-0.02, -0.17}});
    canvas.polyline({{0.2, -0.38}, {0.2, 0.36}});
    canvas.polyline({{0.02, 0.17}, {0.2, 0.37}, {0.38, 0.17}});
}

void paintEllipsis(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    // The dots follow the stroke width: at Normal weight each is 0.085 × 1.5 = 0.1275 of the size
    // across, wider at heavier weights.
    const double diameter = canvas.stroke() * 1.5;
    for (double x : {-0.32, 0.0, 0.32}) {
        canvas.dot({x, 0.0}, diameter);
    }
}

void paintEllipsisCircle(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    // The ring's pen is 0.8 of the weight's width, while its dots stay at 0.1 of the size whatever
    // the weight.
    canvas.strokePath(disc({0, 0}, 0.88), 0.8);
    for (double x : {-0.21, 0.0, 0.21}) {
        canvas.dot({x, 0.0}, 0.1);
    }
}

void paintExclamationmarkTriangle(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    QPainterPath triangle = polylinePath({{0.0, -0.42}, {0.46, 0.38}, {-0.46, 0.38}});
    // Closing joins the last corner back to the apex with a round join instead of leaving two
    // round caps.
    triangle.closeSubpath();
    canvas.strokePath(triangle);
    canvas.polyline({{0.0, -0.13}, {0.0, 0.1}});
    // With the bar ending at 0.1, the dot centred at 0.24 leaves a visible gap between the two.
    canvas.dot({0.0, 0.24}, canvas.stroke() * 1.25);
}

void paintExternaldriveBadgeExclamationmark(QPainter& painter, QPointF centre,
                                            const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    QPainterPath drive;
    drive.addRoundedRect(QRectF(-0.46, -0.06, 0.72, 0.38), 0.08, 0.08);
    // The badge and the gap disc share a centre; the gap's diameter is 1.6 pen widths larger, so
    // its radius is 0.8 pen widths larger and the drive's outline is cut back that far from the
    // badge's edge.
    const QPainterPath badge = canvas.placed(disc({0.28, -0.2}, 0.44));
    // The drive's outline stops short of the badge, which sits on its corner with a small gap.
    const QPainterPath gap = canvas.placed(disc({0.28, -0.2}, 0.44 + canvas.stroke() * 1.6));
    canvas.fill(canvas.outlined(drive).subtracted(gap));
    canvas.dot({-0.3, 0.13}, canvas.stroke() * 1.1);
    const QPainterPath mark = exclamationPath({0.28, -0.33}, 0.13);
    // The bar from y -0.33 to -0.20 (outlined at 0.8 of the pen) and a small disc at -0.04 are
    // both cut out, leaving the exclamation mark as holes in the filled badge.
    canvas.fill(
        badge.subtracted(canvas.outlined(mark, 0.8)).subtracted(canvas.placed(disc({0.28, -0.04}, 0.07))));
}

void paintPencil(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    // Drawn lying along x, then turned so the tip points to the bottom-leading corner.
    canvas.rotate(-45);
    // The last point (-0.46, 0) makes the tip; closing the path joins it back to the first corner.
    // The two cross lines at 0.24 and -0.27 divide the body into bands.
    QPainterPath body = polylinePath({{-0.27, -0.1}, {0.38, -0.1}, {0.38, 0.1}, {-0.27, 0.1}, {-0.46, 0.0}});
    body.closeSubpath();
    canvas.strokePath(body, 0.9);
    canvas.polyline({{0.24, -0.1}, {0.24, 0.1}}, 0.9);
    canvas.polyline({{-0.27, -0.1}, {-0.27, 0.1}}, 0.9);
}

void paintArrowDownToLineCircleFill(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    // The shaft, head and base line share one path, so a single outline and subtraction cut all
    // three from the disc.
    QPainterPath mark = polylinePath({{0.0, -0.24}, {0.0, 0.11}});
    mark.addPath(polylinePath({{-0.14, -0.02}, {0.0, 0.12}, {0.14, -0.02}}));
    mark.addPath(polylinePath({{-0.19, 0.24}, {0.19, 0.24}}));
    paintCircleWithCutOut(canvas, mark);
}

void paintArrowUpToLineCircleFill(QPainter& painter, QPointF centre, const OstrelSymbolStyle& style) {
    if (!isDrawable(centre, style)) {
        return;
    }
    UnitCanvas canvas(painter, centre, style);
    // The down arrow's mark mirrored in y, with the base line at the top.
    QPainterPath mark = polylinePath({{0.0, 0.24}, {0.0, -0.11}});
    mark.addPath(polylinePath({{-0.14, 0.02}, {0.0, -0.12}, {0.14, 0.02}}));
    mark.addPath(polylinePath({{-0.19, -0.24}, {0.19, -0.24}}));
    paintCircleWithCutOut(canvas, mark);
}

namespace {

using PaintFunction = void (*)(QPainter&, QPointF, const OstrelSymbolStyle&);

struct Entry {
    OstrelSymbol symbol;
    const char* name;
    PaintFunction paint;
};

// Each symbol has exactly one entry, so entryFor and named find one match; this order is also the
// order all() returns.
constexpr std::array<Entry, 14> entries{{
    {OstrelSymbol::chevronLeft, "chevron.left", paintChevronLeft},
    {OstrelSymbol::chevronRight, "chevron.right", paintChevronRight},
    {OstrelSymbol::chevronUp, "chevron.up", paintChevronUp},
    {OstrelSymbol::chevronDown, "chevron.down", paintChevronDown},
    {OstrelSymbol::checkmark, "checkmark", paintCheckmark},
    {OstrelSymbol::checkmarkCircleFill, "checkmark.circle.fill", paintCheckmarkCircleFill},
    {OstrelSymbol::arrowUpArrowDown, "arrow.up.arrow.down", paintArrowUpArrowDown},
    {OstrelSymbol::ellipsis, "ellipsis", paintEllipsis},
    {OstrelSymbol::ellipsisCircle, "ellipsis.circle", paintEllipsisCircle},
    {OstrelSymbol::exclamationmarkTriangle, "exclamationmark.triangle", paintExclamationmarkTriangle},
    {OstrelSymbol::externaldriveBadgeExclamationmark, "externaldrive.badge.exclamationmark",
     paintExternaldriveBadgeExclamationmark},
    {OstrelSymbol::pencil, "pencil", paintPencil},
    {OstrelSymbol::arrowDownToLineCircleFill, "arrow.down.to.line.circle.fill",
     paintArrowDownToLineCircleFill},
    {OstrelSymbol::arrowUpToLineCircleFill, "arrow.up.to.line.circle.fill", paintArrowUpToLineCircleFill},
}};

const Entry& entryFor(OstrelSymbol symbol) {
    return *std::find_if(entries.begin(), entries.end(),
                         [&](const Entry& entry) { return entry.symbol == symbol; });
}

class SymbolEngine final : public QIconEngine {
public:
    SymbolEngine(OstrelSymbol symbol, const QColor& color, QFont::Weight weight)
        : m_symbol(symbol), m_color(color), m_weight(weight) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // Disabled icons keep the colour and scale its alpha to two fifths with integer division:
        // 255 becomes 510 / 5 = 102.
        const QColor color = mode == QIcon::Disabled ? QColor(m_color.red(), m_color.green(), m_color.blue(),
                                                              m_color.alpha() * 2 / 5)
                                                     : m_color;
        // The symbol's size is the shorter side of the rectangle, so a 24 × 16 rect gets a 16-unit
        // symbol centred at (12, 8).
        OstrelSymbols::paint(*painter, m_symbol, QRectF(rect).center(),
                             {static_cast<double>(std::min(rect.width(), rect.height())), m_weight, color});
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // The pixmap has size × scale device pixels with a matching ratio, so painting in the
        // logical size fills it at full resolution: 16 × 16 at scale 2 is a 32 × 32 pixmap drawn
        // as 16 × 16. It is cleared to transparent first so only the symbol shows.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // A clone gets the same symbol, colour and weight.
    QIconEngine* clone() const override { return new SymbolEngine(m_symbol, m_color, m_weight); }
    QString key() const override { return QStringLiteral("OstrelSymbol"); }

private:
    OstrelSymbol m_symbol;
    QColor m_color;
    QFont::Weight m_weight;
};

} // namespace

void paint(QPainter& painter, OstrelSymbol symbol, QPointF centre, const OstrelSymbolStyle& style) {
    entryFor(symbol).paint(painter, centre, style);
}

QString name(OstrelSymbol symbol) {
    return QString::fromLatin1(entryFor(symbol).name);
}

// An exact, case-sensitive match against the table's names; an unknown name gives std::nullopt.
std::optional<OstrelSymbol> named(const QString& name) {
    for (const Entry& entry : entries) {
        if (name == QLatin1String(entry.name)) {
            return entry.symbol;
        }
    }
    return std::nullopt;
}

const std::vector<OstrelSymbol>& all() {
    // Built once, on the first call, in table order.
    static const std::vector<OstrelSymbol> symbols = [] {
        std::vector<OstrelSymbol> made;
        made.reserve(entries.size());
        for (const Entry& entry : entries) {
            made.push_back(entry.symbol);
        }
        return made;
    }();
    return symbols;
}

QIcon icon(OstrelSymbol symbol, const QColor& color, QFont::Weight weight) {
    // The QIcon takes ownership of the new engine.
    return QIcon(new SymbolEngine(symbol, color, weight));
}

} // namespace OstrelSymbols
