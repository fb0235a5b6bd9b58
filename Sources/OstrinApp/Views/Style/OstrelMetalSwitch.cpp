/*
 * Draws the footswitch as concentric layers painted back to front: the halo disc (a lamp-coloured
 * glow when lit, a dark drop shadow when dark), the optional navigation ring, the metal bezel with
 * its dark gap, and last the cap. The static paint takes a Look and an optional repaint area, and
 * it skips each part whose painted bounds, shadow included, cannot reach that area. paintEvent
 * feeds it the widget's own state and the lamp intensity from the base class. The halo disc and
 * the cap's bare metal are built from a name made of their place, size and colour, and are handed
 * to OstrelLayer::layKeptDrawing, with a direct draw when that call returns false. drawingRadius
 * repeats the same reaches so that sizeHint leaves room for every shadow.
 */
#include "Style/OstrelMetalSwitch.h"

#include "Style/OstrelColorBlend.h"
#include "Style/OstrelDrawingName.h"
#include "Style/OstrelLayer.h"
#include "Style/OstrelShadow.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelVisualStyle.h"

#include <QConicalGradient>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

// Sizes of the stacked circles, as fractions of the diameter.
constexpr double haloSize = 1.14;
constexpr double ringSize = 1.12;
constexpr double bezelSize = 1.08;
constexpr double gapSize = 0.96;
constexpr double capSize = 0.86;
constexpr double pressedDrop = 0.025;
constexpr double edgeWidth = 0.025; // bezel and cap outlines

// Below this intensity the lamp counts as dark.
constexpr double litThreshold = 0.01;

constexpr double haloLitOpacity = 0.34;
constexpr double haloLitGain = 0.28;
constexpr double haloGlowGain = 0.58;
constexpr double haloGlowRadius = 9.0;
constexpr double haloDarkOpacity = 0.78;
constexpr double haloDarkShadowOpacity = 0.8;
constexpr double haloDarkShadowRadius = 7.0;
constexpr double haloDarkShadowOffset = 6.0;

constexpr double ringOpacity = 0.95;
constexpr double ringPressedOpacity = 0.45;
constexpr double ringWidthPerDiameter = 0.1;
constexpr double ringMinimumWidth = 2.0;
constexpr double ringShadowOpacity = 0.38;
constexpr double ringShadowRadius = 5.0;

constexpr double bezelEdgeOpacity = 0.85;
constexpr double gapGrey = 0.035;

// Where the cap's bands of light sit around the circle: white level at a location in 0...1, turning
// clockwise on screen from 35 degrees above the trailing horizontal.
constexpr std::array<std::pair<double, double>, 8> capBands{{
    {0.00, 0.72},
    {0.12, 0.94},
    {0.26, 0.52},
    {0.43, 0.86},
    {0.52, 0.98},
    {0.68, 0.58},
    {0.84, 0.90},
    {1.00, 0.72},
}};
constexpr double capBandStartDegrees = 35.0;
constexpr double capColorOpacity = 0.78;
constexpr double capScreenOpacity = 0.48;
constexpr double capGlowOpacity = 0.9;
constexpr double capGlowRadiusPerDiameter = 0.18;
constexpr double capPressedShade = 0.06;

// Ring n gets radius n * 256 / 180, about 1.42 px per ring, so ring 89 lies at about 126.6 px,
// just inside the bitmap's 128 px half-side.
constexpr int ringCount = 89;
constexpr int marksSide = 256;
// The bitmap is drawn into the cap's frame rectangle, so it is stretched to the cap's size
// whatever this ratio is.
constexpr double marksScale = 2.0;
constexpr double marksLineWidth = 0.7;

// Maps the intensity to a lamp level in 0...1: NaN, negatives and anything up to 0.01 give 0, and
// values above 1 (infinity too) clamp to 1. For example 0.005 gives 0, 0.5 gives 0.5 and 1.3 gives
// 1.
double lampLevel(double intensity) {
    if (std::isnan(intensity) || intensity <= litThreshold) {
        return 0.0;
    }
    return std::min(intensity, 1.0);
}

// When lit, a centred glow whose opacity follows the level (0.58 at full level). When dark, a
// black shadow at 0.8 opacity, shifted 6 points down.
OstrelShadow haloShadow(const QColor& lampColor, double level) {
    return level > 0 ? OstrelShadow{withOpacity(lampColor, haloGlowGain * level), haloGlowRadius, {}}
                     : OstrelShadow{ostrelGrey(0, haloDarkShadowOpacity), haloDarkShadowRadius,
                                    QPointF(0, haloDarkShadowOffset)};
}

// The fill's opacity grows with the level: 0.34 + 0.28 = 0.62 at level 1, and 0.48 at level 0.5.
// The shadow is laid outside the kept drawing, so only the flat disc is kept.
void paintHalo(QPainter& painter, QPointF centre, double diameter, const QColor& lampColor, double level) {
    const double size = haloSize * diameter;
    const QPainterPath halo = OstrelShapes::circle(centre, size);
    const bool lit = level > 0;
    const OstrelShadow shadow = haloShadow(lampColor, level);
    const QColor fill =
        lit ? withOpacity(lampColor, haloLitOpacity + haloLitGain * level) : ostrelGrey(0, haloDarkOpacity);
    // The disc is the same at every paint of a place, size and lamp level: drawn once and kept.
    const QRgba64 fillColor = fill.rgba64();
    // The key holds the fill's 64-bit colour, so each step of a fade and each lamp colour gets its
    // own kept disc.
    const QString name = OstrelDrawingName::make(u"switch halo", {centre.x(), centre.y(), size},
                                                 {static_cast<std::uint64_t>(fillColor)});
    const auto drawHalo = [&](QPainter& layer) { layer.fillPath(halo, fill); };
    OstrelShadows::paintWithShadow(painter, OstrelShapes::circleFrame(centre, size), shadow,
                                   [&](QPainter& layer) {
                                       if (!OstrelLayer::layKeptDrawing(layer, name, drawHalo)) {
                                           drawHalo(layer);
                                       }
                                   });
}

// Ten percent of the diameter, never under 2 points: a diameter of 15 gives 2 (not 1.5), and a
// diameter of 40 gives 4.
double ringWidth(double diameter) {
    return std::max(ringWidthPerDiameter * diameter, ringMinimumWidth);
}

OstrelShadow ringShadow(const QColor& lampColor) {
    return {withOpacity(lampColor, ringShadowOpacity), ringShadowRadius, {}};
}

// The stroke reaches half its width outside the circle, so the frame given for the shadow is size
// + width wide. A press only dims the ring and does not move it.
void paintRing(QPainter& painter, QPointF centre, double diameter, const QColor& lampColor, bool pressed) {
    const double size = ringSize * diameter;
    const double width = ringWidth(diameter);
    QPen pen(withOpacity(lampColor, pressed ? ringPressedOpacity : ringOpacity), width);
    pen.setMiterLimit(10);
    const OstrelShadow shadow = ringShadow(lampColor);
    OstrelShadows::paintWithShadow(
        painter, OstrelShapes::circleFrame(centre, size + width), shadow,
        [&](QPainter& layer) { layer.strokePath(OstrelShapes::circle(centre, size), pen); });
}

// The gap is painted over the bezel, leaving a bezel band 0.06 of the diameter wide on each side.
// The cap (0.86) then leaves a dark gap of 0.05 on each side. For a diameter of 50, that is 54, 48
// and 43 points.
void paintBezelAndGap(QPainter& painter, QPointF centre, double diameter) {
    const QRectF frame = OstrelShapes::circleFrame(centre, bezelSize * diameter);
    QLinearGradient metal(frame.topLeft(), frame.bottomRight());
    metal.setColorAt(0.0, Qt::white);
    metal.setColorAt(0.5, ostrelGrey(0.55));
    metal.setColorAt(1.0, ostrelGrey(0.19));
    const QPainterPath bezel = OstrelShapes::circle(centre, bezelSize * diameter);
    painter.fillPath(bezel, metal);
    painter.strokePath(bezel, QPen(ostrelGrey(0, bezelEdgeOpacity), edgeWidth * diameter));
    painter.fillPath(OstrelShapes::circle(centre, gapSize * diameter), ostrelGrey(gapGrey));
}

// The cap's metal with its outline; the cap's layer, as far around that as its glow blurs.
QRectF capMetalBounds(QPointF centre, double diameter, bool pressed) {
    const QPointF capCentre = centre + QPointF(0, pressed ? pressedDrop * diameter : 0.0);
    const double reach = edgeWidth * diameter / 2;
    return OstrelShapes::circleFrame(capCentre, capSize * diameter).adjusted(-reach, -reach, reach, reach);
}

// The edge half-width is added again on top of the one already in capMetalBounds, plus 1.5 glow
// radii. For a diameter of 40, the reach is 0.5 + 7.2 * 1.5 = 11.3 points beyond the metal bounds.
QRectF capLayerBounds(QPointF centre, double diameter, bool pressed) {
    const double reach = edgeWidth * diameter / 2 + capGlowRadiusPerDiameter * diameter * 1.5;
    return capMetalBounds(centre, diameter, pressed).adjusted(-reach, -reach, reach, reach);
}

// Steps in order: the bare metal goes into an off-screen layer; when lit, it gets a colour blend
// and a screen fill; the layer's glow goes onto the painter; the layer is drawn over that glow;
// and a press darkens the result. Drawing the glow before the layer keeps it beneath the cap.
void paintCap(QPainter& painter, QPointF centre, double diameter, const QColor& lampColor, bool pressed,
              double level) {
    const QPointF capCentre = centre + QPointF(0, pressed ? pressedDrop * diameter : 0.0);
    const double size = capSize * diameter;
    const QRectF frame = OstrelShapes::circleFrame(capCentre, size);
    const QPainterPath cap = OstrelShapes::circle(capCentre, size);
    const double edge = edgeWidth * diameter;
    const OstrelShadow glow{
        withOpacity(lampColor, capGlowOpacity * level), capGlowRadiusPerDiameter * diameter, {}};
    OstrelLayer layer(painter, capLayerBounds(centre, diameter, pressed), glow.reach());
    const auto drawMetal = [&](QPainter& metal) {
        // The conical gradient turns counter-clockwise on screen, so the bands are laid in reverse.
        QConicalGradient bands(capCentre, capBandStartDegrees);
        for (const auto& [location, white] : capBands) {
            // Each location is mirrored (0.12 becomes 0.88) to undo the gradient's turn. The first
            // and last bands share a level of 0.72, so the seam does not show.
            bands.setColorAt(1.0 - location, ostrelGrey(white));
        }
        metal.fillPath(cap, bands);
        // The clip is saved and restored so that it bounds only the ring bitmap and not the
        // outline stroked next.
        metal.save();
        metal.setClipPath(cap);
        metal.drawImage(frame, OstrelMetalSwitch::brushedMarks());
        metal.restore();
        // The outline runs bright at top-left to dark at bottom-right, with the same light
        // direction as the bezel's gradient.
        QLinearGradient light(frame.topLeft(), frame.bottomRight());
        light.setColorAt(0.0, ostrelGrey(1.0, 0.95));
        light.setColorAt(1.0, ostrelGrey(0.0, 0.45));
        metal.strokePath(cap, QPen(QBrush(light), edge));
    };
    // The bare metal is the same at every paint of a place, size and press: drawn once and kept.
    const QString name = OstrelDrawingName::make(u"switch cap", {capCentre.x(), capCentre.y(), diameter});
    layer.paint([&](QPainter& metal) {
        if (!OstrelLayer::layKeptDrawing(metal, name, drawMetal)) {
            drawMetal(metal);
        }
    });
    if (level > 0) {
        OstrelColorBlend::apply(layer, cap, lampColor, capColorOpacity * level);
        layer.paint([&](QPainter& metal) {
            metal.setCompositionMode(QPainter::CompositionMode_Screen);
            metal.fillPath(cap, withOpacity(lampColor, capScreenOpacity * level));
        });
        OstrelShadows::drawShadow(painter, layer, glow);
    }
    layer.drawInto(painter);
    // The shade goes straight onto the painter over the cap path, after the layer, at 6% black.
    if (pressed) {
        painter.fillPath(cap, ostrelGrey(0, capPressedShade));
    }
}

} // namespace

OstrelMetalSwitch::OstrelMetalSwitch(double diameter, bool navigation, const QColor& lampColor, bool pressed,
                                     bool energized, const OstrelAnimationClock& clock, QWidget* parent)
    : OstrelLampWidget(energized, clock, parent), m_diameter(diameter), m_navigation(navigation),
      m_lampColor(lampColor), m_pressed(pressed) {
    // The halo, ring and shadows are drawn with alpha past the switch, so the widget must not fill
    // its background.
    setAttribute(Qt::WA_TranslucentBackground);
}

// The setters store the value and schedule a repaint without comparing. The diameter has no
// setter, so sizeHint stays fixed.
void OstrelMetalSwitch::setPressed(bool pressed) {
    m_pressed = pressed;
    update();
}

void OstrelMetalSwitch::setNavigation(bool navigation) {
    m_navigation = navigation;
    update();
}

void OstrelMetalSwitch::setLampColor(const QColor& color) {
    m_lampColor = color;
    update();
}

// The result is the largest of three reaches, with blurs counted at 1.5 radii as elsewhere: halo
// 0.57d + 16.5, ring 0.56d + width/2 + 7.5, cap 0.7375d. For d = 40, these are 39.3, 31.9 and
// 29.5, so the result is 39.3. The cap's reach takes over from about d = 98.5. The ring is counted
// even when the switch is not a navigation switch.
double OstrelMetalSwitch::drawingRadius(double diameter) {
    if (!std::isfinite(diameter) || diameter <= 0) {
        return 0.0;
    }
    const double halo = haloSize * diameter / 2 +
                        std::max(haloGlowRadius * 1.5, haloDarkShadowRadius * 1.5 + haloDarkShadowOffset);
    const double ring = ringSize * diameter / 2 + ringWidth(diameter) / 2 + ringShadowRadius * 1.5;
    const double cap =
        (capSize / 2 + pressedDrop + edgeWidth / 2) * diameter + capGlowRadiusPerDiameter * diameter * 1.5;
    return std::max({halo, ring, cap});
}

QSize OstrelMetalSwitch::sizeHint() const {
    // For a diameter of 40, this is ceil(78.6) = 79. The side is capped at 4096 points.
    const int side = static_cast<int>(std::ceil(std::min(2 * drawingRadius(m_diameter), 4096.0)));
    return {side, side};
}

void OstrelMetalSwitch::paint(QPainter& painter, QPointF centre, const Look& look,
                              const std::optional<QRectF>& area) {
    const double diameter = look.diameter;
    // A non-finite or non-positive diameter, or a non-finite centre, draws nothing.
    if (!std::isfinite(diameter) || diameter <= 0 || !std::isfinite(centre.x()) ||
        !std::isfinite(centre.y())) {
        return;
    }
    const double level = lampLevel(look.intensity);
    // Where each part can change pixels, before its layers are widened to whole pixels (the owner's
    // area allows for that): a part that cannot reach the area changes nothing there.
    const auto reaches = [&](const QRectF& drawn) { return !area || area->intersects(drawn); };
    const QRectF halo = OstrelShapes::circleFrame(centre, haloSize * diameter);
    // These bounds leave out shadows; paintedArea widens the halo and ring bounds by their shadows
    // before the test.
    const double ringReach = (ringSize * diameter + ringWidth(diameter)) / 2;
    const QRectF ring(centre.x() - ringReach, centre.y() - ringReach, 2 * ringReach, 2 * ringReach);
    const double bezelReach = (bezelSize + edgeWidth) * diameter / 2;
    const QRectF bezel(centre.x() - bezelReach, centre.y() - bezelReach, 2 * bezelReach, 2 * bezelReach);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (reaches(OstrelShadows::paintedArea(halo, haloShadow(look.lampColor, level)))) {
        paintHalo(painter, centre, diameter, look.lampColor, level);
    }
    // The ring is drawn only for a navigation switch.
    if (look.navigation && reaches(OstrelShadows::paintedArea(ring, ringShadow(look.lampColor)))) {
        paintRing(painter, centre, diameter, look.lampColor, look.pressed);
    }
    if (reaches(bezel)) {
        paintBezelAndGap(painter, centre, diameter);
    }
    // Dark, the cap's layer holds the bare metal only, and its transparent rest changes nothing.
    if (reaches(level > 0 ? capLayerBounds(centre, diameter, look.pressed)
                          : capMetalBounds(centre, diameter, look.pressed))) {
        paintCap(painter, centre, diameter, look.lampColor, look.pressed, level);
    }
    painter.restore();
}

QImage OstrelMetalSwitch::makeBrushedMarks() {
    QImage marks(marksSide, marksSide, QImage::Format_RGBA8888_Premultiplied);
    marks.fill(Qt::transparent);
    {
        // The painter lives in its own scope so that it finishes with the image before the ratio
        // is set and the image is returned.
        QPainter painter(&marks);
        painter.setRenderHint(QPainter::Antialiasing);
        const double middle = marksSide / 2.0;
        for (int ring = 1; ring <= ringCount; ++ring) {
            const bool odd = ring % 2 == 1;
            // Odd rings are black at 6.5% and even rings white at 7.5%, alternating outward.
            const QColor color = odd ? ostrelGrey(0.0, 0.065) : ostrelGrey(1.0, 0.075);
            painter.setPen(QPen(color, marksLineWidth));
            const double radius = ring * static_cast<double>(marksSide) / 180.0;
            painter.drawEllipse(QRectF(middle - radius, middle - radius, 2 * radius, 2 * radius));
        }
    }
    marks.setDevicePixelRatio(marksScale);
    return marks;
}

const QImage& OstrelMetalSwitch::brushedMarks() {
    // A function-local static is built on the first call, once per process, and that first call is
    // thread-safe in C++11.
    static const QImage marks = makeBrushedMarks();
    return marks;
}

void OstrelMetalSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // No area is passed, so every part is drawn around the widget's centre.
    paint(painter, QRectF(rect()).center(), {m_diameter, m_navigation, m_lampColor, m_pressed, intensity()});
}
