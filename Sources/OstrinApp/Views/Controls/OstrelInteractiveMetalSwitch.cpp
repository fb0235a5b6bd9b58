/*
 * Draws and drives the clickable footswitch. The constructor connects OstrelInteractiveSwitchState
 * to this widget's callbacks, and a child PressView laid over the frame feeds each press and
 * release to handlePress. State changes come back through visualActiveChanged, which sets the lamp
 * level, repaints and tells the owner. Layout is worked out in drawing points: idealFrameSize and
 * drawingMargins give the frame and the glow margin, geometryForFrame and sizeHint multiply them
 * by the scale, and frameRect and placeSurface divide back. An accessibility factory, installed
 * once for the process, exposes each switch as a button with one press action.
 */
#include "Controls/OstrelInteractiveMetalSwitch.h"

#include "Controls/OstrelImmediatePressSurface.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelMetalSwitch.h"
#include "Style/OstrelShapes.h"
#include "Style/OstrelStatusLight.h"
#include "Style/OstrelVisualStyle.h"
#include "Support/OstrelFittedText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr double haloSize = 1.14; // the cap's outermost layer, as a fraction of its diameter
// The lamp is this share of the cap diameter, but never below lampMinimum points: a 44-point cap
// gives 6.16, while a 20-point cap gives 2.8, raised to 4.
constexpr double lampShare = 0.14;
constexpr double lampMinimum = 4;

// Opacities of the compact key: a faint base, with the lamp colour laid over it at compactTintLit
// when shown lit and at compactTintDark when dark.
constexpr double compactBaseWhite = 0.15;
constexpr double compactTintLit = 0.48;
constexpr double compactTintDark = 0.04;
constexpr double compactStrokeOpacity = 0.9;
constexpr double compactStrokeWidth = 1;
constexpr double compactLabelOpacity = 0.9;
// Passed to OstrelFittedText::fit as the label's line limit and its smallest scale.
constexpr int compactLabelLines = 2;
constexpr double compactLabelMinimumScale = 0.5;

// NaN, infinite, zero and negative diameters all count as no cap, so every size derived from them
// uses 0 and the lamp falls back to its minimum.
bool usableDiameter(double diameter) {
    return std::isfinite(diameter) && diameter > 0;
}

// A button with one action, a whole press; the owner names it and gives its value. The press surface
// inside is not an element of its own.
class InteractiveSwitchAccessible final : public QAccessibleWidget {
public:
    explicit InteractiveSwitchAccessible(OstrelInteractiveMetalSwitch* view)
        : QAccessibleWidget(view, QAccessible::Button) {}

    // Reporting no children keeps the PressView that covers the frame out of the accessibility
    // tree.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Only the value comes from the switch; the name and the other texts use QAccessibleWidget's
    // default handling.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return view()->accessibilityValue();
        }
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {pressAction()}; }
    // The action is ignored while the widget is disabled. Otherwise it runs a whole press and
    // release through the state.
    void doAction(const QString& name) override {
        if (name == pressAction() && view()->isEnabled()) {
            view()->accessibilityPress();
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // widget() is the switch given to the constructor, so the static cast holds.
    OstrelInteractiveMetalSwitch* view() const {
        return static_cast<OstrelInteractiveMetalSwitch*>(widget());
    }
};

// Answers only for OstrelInteractiveMetalSwitch objects; returning nullptr leaves every other
// object to other factories and Qt's defaults.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<OstrelInteractiveMetalSwitch*>(object)) {
        return new InteractiveSwitchAccessible(view);
    }
    return nullptr;
}

// Runs in every constructor; call_once installs the factory a single time, however many switches
// are built.
void installAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
}

} // namespace

OstrelInteractiveMetalSwitch::OstrelInteractiveMetalSwitch(Configuration configuration, bool remotePressed,
                                                           bool active, const OstrelAnimationClock& clock,
                                                           QWidget* parent)
    : OstrelLampWidget(false, clock, parent), m_configuration(std::move(configuration)),
      m_state(m_configuration.toggleMode, remotePressed, active, {}) {
    installAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    // These callbacks capture this, so they are set only after m_state exists, and they are
    // emptied again in the destructor.
    m_state.setCallbacks(callbacks());
    // Lighting from dark is immediate, so the lamp appears at its level.
    setActive(m_state.visualActive());
    // The callback sends each press or release to handlePress. The view is a child of this widget
    // and covers only the frame once placeSurface has run.
    m_surface = OstrelImmediatePressSurface{[this](bool pressed) { handlePress(pressed); }}.make(this);
    placeSurface();
}

// With the callbacks emptied, nothing the state reports from here on reaches lambdas that capture
// this.
OstrelInteractiveMetalSwitch::~OstrelInteractiveMetalSwitch() {
    // Silent, like the press surface: owners call teardown() first.
    m_state.setCallbacks({});
}

// The first callback mirrors the shown lamp. The second reads the owner's action from
// m_configuration at call time, so setConfiguration and detachOwner take effect without rebuilding
// the state.
OstrelInteractiveSwitchState::Callbacks OstrelInteractiveMetalSwitch::callbacks() {
    return {[this](bool visual) { visualActiveChanged(visual); },
            [this](bool pressed) {
                if (m_configuration.action) {
                    // The action is copied before the call, so the owner may replace or clear
                    // m_configuration.action from inside it without destroying the function that
                    // is running.
                    const auto action = m_configuration.action;
                    action(pressed);
                }
            }};
}

// Sets the lamp level through OstrelLampWidget, repaints (the compact key's tint and outline
// depend on the shown lamp), then tells the owner.
void OstrelInteractiveMetalSwitch::visualActiveChanged(bool visual) {
    setActive(visual);
    update();
    if (m_configuration.visualActiveChanged) {
        // The callback is copied for the same reason as the action in callbacks().
        const auto changed = m_configuration.visualActiveChanged;
        changed(visual);
    }
}

void OstrelInteractiveMetalSwitch::setConfiguration(Configuration configuration) {
    // LightPlacement compares its label as well, so a renamed compact key counts as a size change.
    // Diameter and placement alter the frame and the margins, hence the size hint and the
    // surface's place.
    const bool sizeChanged = configuration.diameter != m_configuration.diameter ||
                             configuration.lightPlacement != m_configuration.lightPlacement;
    // Owners describe the switch anew on every change of what they observe; only a different look
    // is drawn again.
    const bool lookChanged = sizeChanged || configuration.navigation != m_configuration.navigation ||
                             configuration.lampColor != m_configuration.lampColor;
    m_configuration = std::move(configuration);
    // The toggle mode goes to the state on every call; the state ignores a repeat. Changes to the
    // callbacks alone need neither relayout nor repaint.
    m_state.setToggleMode(m_configuration.toggleMode);
    if (sizeChanged) {
        updateGeometry();
        placeSurface();
    }
    if (lookChanged) {
        update();
    }
}

void OstrelInteractiveMetalSwitch::setDeviceState(bool remotePressed, bool active) {
    // The cap's position is compared before and after, because only a change of the cap needs a
    // repaint from here.
    const bool capWasPressed = m_state.capPressed();
    m_state.setDeviceState(remotePressed, active);
    // A change of the lamp repaints through the lamp's own state; the cap may move on its own.
    if (m_state.capPressed() != capWasPressed) {
        update();
    }
}

void OstrelInteractiveMetalSwitch::handlePress(bool pressed) {
    m_state.handlePress(pressed);
}

void OstrelInteractiveMetalSwitch::accessibilityPress() {
    m_state.pressAndRelease();
}

void OstrelInteractiveMetalSwitch::teardown() {
    // The surface's teardown may run callbacks that delete this widget; the QPointer shows whether
    // it survived.
    const QPointer<OstrelInteractiveMetalSwitch> alive(this);
    if (m_surface != nullptr) {
        // A held press's release comes back through handlePress, which acts only once.
        OstrelImmediatePressSurface::tearDown(*m_surface);
    }
    if (alive != nullptr) {
        // Releases a press the state still holds. handlePress(false) does nothing when the state
        // is already released, so a release the surface has already reported is not sent twice.
        m_state.handlePress(false);
    }
}

// Only the owner's two callbacks are cleared. The state's own callbacks stay, so the lamp and the
// repaints still follow presses and device changes.
void OstrelInteractiveMetalSwitch::detachOwner() {
    m_configuration.visualActiveChanged = nullptr;
    m_configuration.action = nullptr;
}

void OstrelInteractiveMetalSwitch::setDrawingScale(double scale) {
    // A non-finite or non-positive scale is taken as 1, which keeps m_scale positive for the
    // divisions in frameRect. An unchanged scale returns without relayout.
    const double usable = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    if (usable == m_scale) {
        return;
    }
    m_scale = usable;
    updateGeometry();
    placeSurface();
    update();
}

void OstrelInteractiveMetalSwitch::setAccessibilityValue(const QString& value) {
    if (value == m_accessibilityValue) {
        return;
    }
    m_accessibilityValue = value;
    // Assistive tools are told of a new value only when one is listening, and only when the value
    // differs.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, value);
        QAccessible::updateAccessibility(&event);
    }
}

double OstrelInteractiveMetalSwitch::lampDiameter(double diameter) {
    return std::max(usableDiameter(diameter) ? diameter * lampShare : 0.0, lampMinimum);
}

// Above stacks the lamp, the spacing and the halo in a column; trailing lays them in a row. For a
// 44-point cap the halo is 50.16 and the lamp 6.16, so above gives 50.16 × 60.32 and trailing
// gives 61.32 × 50.16.
QSizeF OstrelInteractiveMetalSwitch::idealFrameSize(double diameter, const LightPlacement& placement) {
    const double cap = usableDiameter(diameter) ? diameter * haloSize : 0.0;
    const double lamp = lampDiameter(diameter);
    switch (placement.kind()) {
    case LightPlacement::Kind::above:
        return {std::max(cap, lamp), lamp + aboveSpacing + cap};
    case LightPlacement::Kind::trailing:
        return {cap + trailingSpacing + lamp, std::max(cap, lamp)};
    // The compact key falls through to its least size: 2 × 5 + 6 = 16 wide and 28 high.
    case LightPlacement::Kind::compact:
        break;
    }
    return {2 * compactInset + compactLampDiameter, compactMinimumHeight};
}

// For cap layouts the margin is the larger of how far the cap's drawing reaches past half the halo
// and the lamp glow's reach. For the compact key it is how far the small lamp's glow passes its
// inset, never below zero.
QMarginsF OstrelInteractiveMetalSwitch::drawingMargins(double diameter, const LightPlacement& placement) {
    double reach = 0;
    if (placement.kind() == LightPlacement::Kind::compact) {
        reach = std::max(0.0, OstrelStatusLight::glowReach(compactLampDiameter) - compactInset);
    } else {
        const double cap = usableDiameter(diameter) ? diameter * haloSize : 0.0;
        reach = std::max(OstrelMetalSwitch::drawingRadius(diameter) - cap / 2,
                         OstrelStatusLight::glowReach(lampDiameter(diameter)));
    }
    // Rounded up to whole points and used the same on all four sides.
    const double margin = std::ceil(reach);
    return {margin, margin, margin, margin};
}

// Grows the frame, given in parent pixels, by the margins times the scale. toRect rounds the
// result to whole pixels.
QRect OstrelInteractiveMetalSwitch::geometryForFrame(const QRectF& frame, double diameter,
                                                     const LightPlacement& placement, double scale) {
    const double usable = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    const QMarginsF margins = drawingMargins(diameter, placement) * usable;
    return frame.marginsAdded(margins).toRect();
}

// The inverse of geometryForFrame: the widget size divided by the scale, less the same margins,
// all in points.
QRectF OstrelInteractiveMetalSwitch::frameRect() const {
    const QRectF drawing(QPointF(0, 0), QSizeF(size()) / m_scale);
    return drawing.marginsRemoved(drawingMargins(m_configuration.diameter, m_configuration.lightPlacement));
}

// Frame plus margins, times the scale, rounded up and capped at 4096 pixels a side so that a huge
// diameter cannot ask for an enormous widget.
QSize OstrelInteractiveMetalSwitch::sizeHint() const {
    const QSizeF frame = idealFrameSize(m_configuration.diameter, m_configuration.lightPlacement);
    const QMarginsF margins = drawingMargins(m_configuration.diameter, m_configuration.lightPlacement);
    const QSizeF whole = frame.grownBy(margins) * m_scale;
    return {static_cast<int>(std::ceil(std::min(whole.width(), 4096.0))),
            static_cast<int>(std::ceil(std::min(whole.height(), 4096.0)))};
}

// The surface covers the frame only, in pixels, so presses on the glow margin miss it. The
// QPointer is null if there is no surface yet or it was deleted.
void OstrelInteractiveMetalSwitch::placeSurface() {
    if (m_surface == nullptr) {
        return;
    }
    const QRectF frame = frameRect();
    const QRectF pixels(frame.topLeft() * m_scale, frame.size() * m_scale);
    m_surface->setGeometry(pixels.toRect());
}

void OstrelInteractiveMetalSwitch::resizeEvent(QResizeEvent* event) {
    // The base class handles the resize first; then the surface is moved to the new frame.
    OstrelLampWidget::resizeEvent(event);
    placeSurface();
}

void OstrelInteractiveMetalSwitch::showEvent(QShowEvent* event) {
    OstrelLampWidget::showEvent(event);
    // Each showing tells the owner the shown lamp again, even if it is unchanged.
    m_state.announceVisualActive();
}

void OstrelInteractiveMetalSwitch::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // From here on all painting is in drawing points.
    painter.scale(m_scale, m_scale);
    const QRectF frame = frameRect();
    // The cap layouts stop at an undrawable frame; a compact frame meets the same check after the
    // switch.
    if (!OstrelShapes::isDrawable(frame) &&
        m_configuration.lightPlacement.kind() != LightPlacement::Kind::compact) {
        return;
    }
    const Configuration& look = m_configuration;
    const double diameter = look.diameter;
    const double lamp = lampDiameter(diameter);
    const double cap = usableDiameter(diameter) ? diameter * haloSize : 0.0;
    const bool visual = m_state.visualActive();
    const OstrelMetalSwitch::Look capLook{diameter, look.navigation, look.lampColor, m_state.capPressed(),
                                          intensity()};
    // The area repainted, in points, with a pixel around it for layers widened to whole pixels of a
    // device whose pixels do not line up with the widget's: the parts that cannot reach it are left out
    // (for a strip of the margin beneath a readout, say).
    const QRectF repainted = QRectF(event->region().boundingRect().adjusted(-1, -1, 1, 1));
    // Converts the widened pixel rectangle into points, the space the painter now uses, so it can
    // be compared with paintedArea and passed to the cap painter.
    const QRectF area(repainted.topLeft() / m_scale, repainted.size() / m_scale);
    // Skips the lamp when its painted area misses the repaint.
    const auto paintLamp = [&](QPointF centre) {
        if (area.intersects(OstrelStatusLight::paintedArea(centre, lamp))) {
            OstrelStatusLight::paint(painter, centre, lamp, look.lampColor, intensity());
        }
    };

    switch (look.lightPlacement.kind()) {
    case LightPlacement::Kind::above: {
        // Centres the column vertically in the frame: top is its upper edge, the lamp's centre is
        // half a lamp below it, and the cap's centre is half a halo above the bottom.
        const double top = frame.center().y() - (lamp + aboveSpacing + cap) / 2;
        paintLamp(QPointF(frame.center().x(), top + lamp / 2));
        OstrelMetalSwitch::paint(painter, QPointF(frame.center().x(), top + lamp + aboveSpacing + cap / 2),
                                 capLook, area);
        return;
    }
    case LightPlacement::Kind::trailing: {
        // Centres the row horizontally in the frame in the same way: the cap first, then the
        // spacing, then the lamp.
        const double left = frame.center().x() - (cap + trailingSpacing + lamp) / 2;
        OstrelMetalSwitch::paint(painter, QPointF(left + cap / 2, frame.center().y()), capLook, area);
        paintLamp(QPointF(left + cap + trailingSpacing + lamp / 2, frame.center().y()));
        return;
    }
    case LightPlacement::Kind::compact:
        break;
    }

    if (!OstrelShapes::isDrawable(frame)) {
        return;
    }
    // The compact key is a rounded base tinted with the lamp colour (strongly when shown lit,
    // faintly when dark) and outlined only when lit.
    const QPainterPath key = OstrelShapes::roundedRectangle(frame, compactCornerRadius);
    painter.fillPath(key, ostrelGrey(1.0, compactBaseWhite));
    painter.fillPath(key, withOpacity(look.lampColor, visual ? compactTintLit : compactTintDark));
    if (visual) {
        // A stroke is centred on its path, so the outline is drawn half a width inside the frame,
        // with a matching smaller corner radius, to keep it within the key.
        const double inset = compactStrokeWidth / 2;
        painter.strokePath(OstrelShapes::roundedRectangle(frame.adjusted(inset, inset, -inset, -inset),
                                                          compactCornerRadius - inset),
                           QPen(withOpacity(look.lampColor, compactStrokeOpacity), compactStrokeWidth));
    }

    const QRectF content = frame.adjusted(compactInset, 0, -compactInset, 0);
    // labelRoom can be negative on a narrow key; stackWidth clamps it at zero.
    const double labelRoom = content.width() - compactLampDiameter - compactSpacing;
    const OstrelFittedText label = OstrelFittedText::fit(
        look.lightPlacement.label(),
        [this](double size) { return OstrelFonts::system(size, QFont::DemiBold, *this); }, compactLabelSize,
        labelRoom, compactLabelLines, compactLabelMinimumScale, *this);
    // The lamp and the label are centred together; the label is as wide as its longest line.
    const double stackWidth =
        compactLampDiameter + compactSpacing + std::min(label.width, std::max(labelRoom, 0.0));
    const double left = content.center().x() - stackWidth / 2;
    OstrelStatusLight::paint(painter, QPointF(left + compactLampDiameter / 2, content.center().y()),
                             compactLampDiameter, look.lampColor, intensity());
    // Navigation keys draw their label in the lamp colour; other keys use ostrelGrey at
    // compactLabelOpacity.
    painter.setPen(look.navigation ? look.lampColor : ostrelGrey(1.0, compactLabelOpacity));
    const double labelLeft = left + compactLampDiameter + compactSpacing;
    // The label's rectangle starts after the lamp and the spacing, takes the rest of the stack's
    // width and spans the full content height.
    label.draw(painter, QRectF(labelLeft, content.top(), stackWidth - (labelLeft - left), content.height()),
               Qt::AlignHCenter | Qt::AlignVCenter);
}
