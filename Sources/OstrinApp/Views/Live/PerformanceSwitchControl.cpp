/*
 * Builds one footswitch control for the live view and paints only the glowing label above the
 * switch. It derives the switch's name, lamp colour, navigation and toggle role, and the device's
 * press and light state from the model's current preset and the switch state store. It hands these
 * to a child OstrelInteractiveMetalSwitch that it creates and positions. Preset and state signals
 * go to refresh, which reconfigures the existing child. A bump of the switch interaction revision
 * goes to replaceSwitch, which tears the old child down before makeSwitch builds a new one.
 * Geometry is worked in drawing points, multiplied by m_scale for pixels, with margins around the
 * frame for glows.
 */
#include "Live/PerformanceSwitchControl.h"

#include "Live/PerformanceLayout.h"
#include "Model/OstrelSwitchStateStore.h"
#include "Model/OstrinViewModel.h"
#include "Style/OstrelFonts.h"
#include "Style/OstrelLampText.h"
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

// The label's grey for switches that are not navigation switches.
constexpr double idleLabelOpacity = 0.9;
constexpr int labelLines = 2;
// Passed to OstrelFittedText::fit with labelLines as the limits the label's fitting may use.
constexpr double labelMinimumScale = 0.35;

using Placement = OstrelInteractiveMetalSwitch::LightPlacement;

// Falls back to 1 for NaN, infinity, zero or a negative value, so 0 gives 1.0 and 2.0 stays 2.0.
// This keeps frameRect's division by m_scale defined.
double usableScale(double scale) {
    return std::isfinite(scale) && scale > 0 ? scale : 1.0;
}

// One element for the whole control: its name and the device's state. The switch inside, with its
// button role and press action, is left out, as the live view plays switches with the mouse only.
class SwitchControlAccessible final : public QAccessibleWidget {
public:
    // Exposed as static text, so assistive tools read a name and a value rather than a pressable
    // button.
    explicit SwitchControlAccessible(PerformanceSwitchControl* control)
        : QAccessibleWidget(control, QAccessible::StaticText) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {}; }

    // The static_cast holds because accessibleFactory builds this class only for
    // PerformanceSwitchControl objects.
    QString text(QAccessible::Text kind) const override {
        const auto* control = static_cast<const PerformanceSwitchControl*>(widget());
        switch (kind) {
        case QAccessible::Name:
            return control->accessibilityLabel();
        case QAccessible::Value:
            return control->accessibilityValue();
        default:
            return QAccessibleWidget::text(kind);
        }
    }
};

// Returning nullptr for any other object lets Qt try its other factories or its default interface.
QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* control = qobject_cast<PerformanceSwitchControl*>(object)) {
        return new SwitchControlAccessible(control);
    }
    return nullptr;
}

// Runs once per process however many controls are built, so each construction can call it.
void installAccessibility() {
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleFactory); });
}

} // namespace

PerformanceSwitchControl::PerformanceSwitchControl(OstrinViewModel& model, OstrelSwitchStateStore& states,
                                                   bool compact, std::int64_t index, double width,
                                                   const OstrelAnimationClock& clock, QWidget* parent)
    : OstrelLampWidget(false, clock, parent), m_model(model), m_states(states), m_compact(compact),
      m_index(index), m_width(width) {
    installAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    // Needs m_width and m_index, which the initialiser list has already set, and m_scale at its
    // default of 1.
    makeSwitch();
    connect(&m_model, &OstrinViewModel::currentPresetChanged, this, &PerformanceSwitchControl::refresh);
    connect(&m_model, &OstrinViewModel::switchInteractionRevisionChanged, this,
            &PerformanceSwitchControl::replaceSwitch);
    connect(&m_states, &OstrelSwitchStateStore::statesChanged, this, &PerformanceSwitchControl::refresh);
}

PerformanceSwitchControl::~PerformanceSwitchControl() {
    // Silent: the owner calls teardown() first; the switch must not call back into a control that is
    // going.
    if (m_switch != nullptr) {
        // Detaching stops the switch's callbacks, which capture this, from reaching a destroyed
        // control.
        m_switch->detachOwner();
    }
}

// Pressed and lit stay false when the store has no entry for this index. The lamp is red when the
// model resolves no colour.
PerformanceSwitchControl::Derived PerformanceSwitchControl::derive() const {
    const ZI3MIDIPreset& preset = m_model.currentPreset();
    Derived derived;
    derived.navigation = preset.prevSwitchIndex == m_index || preset.nextSwitchIndex == m_index;
    const auto mapping = std::find_if(preset.switches.begin(), preset.switches.end(),
                                      [&](const ZI3SwitchMapping& entry) { return entry.index == m_index; });
    // A switch serving as the preset's previous, next or reset switch never toggles, even when its
    // mapping says toggle.
    const bool role = derived.navigation || preset.resetSwitchIndex == m_index;
    derived.toggleMode =
        !role && mapping != preset.switches.end() && mapping->behavior == ZI3SwitchBehavior::toggle;
    const std::optional<ZI3SwitchColor> color = m_model.resolvedSwitchColor(m_index);
    derived.lampColor = color ? displayColor(*color) : OstrelVisualStyle::red();
    const OstrelSwitchStateStore::States& states = m_states.states();
    if (const auto entry = states.find(m_index); entry != states.end()) {
        derived.pressed = entry->second.pressed;
        derived.lit = entry->second.lightOn;
    }
    derived.name = QString::fromStdString(m_model.switchName(m_index));
    return derived;
}

// Both callbacks capture this; the destructor and replaceSwitch detach the switch before it is
// dropped. Compact placement carries the name so the switch shows it. The full layout puts the
// light above and leaves the label to paintEvent.
OstrelInteractiveMetalSwitch::Configuration PerformanceSwitchControl::configuration(const Derived& derived) {
    const PerformanceLayout::SwitchControlSizes sizes =
        PerformanceLayout::SwitchControlSizes::forWidth(m_width);
    OstrelInteractiveMetalSwitch::Configuration configuration;
    configuration.diameter = sizes.capDiameter;
    configuration.navigation = derived.navigation;
    configuration.lampColor = derived.lampColor;
    configuration.toggleMode = derived.toggleMode;
    configuration.lightPlacement = m_compact ? Placement::compact(derived.name) : Placement::above();
    // Mirrors the switch's lamp into this widget through setVisualActive, keeping visualActive()
    // in step.
    configuration.visualActiveChanged = [this](bool visual) { setVisualActive(visual); };
    configuration.action = [this](bool pressed) {
        // Only indices 1 to 9 reach the model, so a press on switch 0 or 10 is dropped.
        if (m_index >= 1 && m_index <= 9) {
            m_model.setVirtualSwitch(m_index, pressed);
        }
    };
    return configuration;
}

// Caches name, colour and navigation so refresh can tell whether the label must repaint. The new
// switch starts at the device's current press and light.
void PerformanceSwitchControl::makeSwitch() {
    const Derived derived = derive();
    m_name = derived.name;
    m_lampColor = derived.lampColor;
    m_navigation = derived.navigation;
    m_switch =
        new OstrelInteractiveMetalSwitch(configuration(derived), derived.pressed, derived.lit, clock(), this);
    // Scale is set before placeSwitch, whose geometry depends on it.
    m_switch->setDrawingScale(m_scale);
    placeSwitch();
    m_switch->show();
    // Reads the new switch's lamp at once instead of waiting for its callback.
    setVisualActive(m_switch->visualActive());
    update();
}

void PerformanceSwitchControl::replaceSwitch() {
    // teardown can report a release through the action, which calls into the model. The QPointers
    // notice if that deleted this control or the outgoing switch.
    const QPointer<PerformanceSwitchControl> alive(this);
    if (const QPointer<OstrelInteractiveMetalSwitch> outgoing = m_switch.data()) {
        // The outgoing switch reports a held press's release once, then goes silently.
        outgoing->teardown();
        if (alive == nullptr) {
            // This control is gone; touching any member now would use freed memory.
            return;
        }
        if (outgoing != nullptr) {
            outgoing->detachOwner();
            outgoing->hide();
            // Deleted later from the event loop rather than here, since the switch may still be on
            // the call stack.
            outgoing->deleteLater();
        }
    }
    makeSwitch();
}

// Reconfigures the existing switch instead of replacing it, so a held press carries on across
// preset and state changes.
void PerformanceSwitchControl::refresh() {
    const Derived derived = derive();
    const bool labelChanged =
        derived.name != m_name || derived.lampColor != m_lampColor || derived.navigation != m_navigation;
    m_name = derived.name;
    m_lampColor = derived.lampColor;
    m_navigation = derived.navigation;
    if (m_switch != nullptr) {
        m_switch->setConfiguration(configuration(derived));
        m_switch->setDeviceState(derived.pressed, derived.lit);
    }
    // The value string is built only when an assistive tool is listening.
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, accessibilityValue());
        QAccessible::updateAccessibility(&event);
    }
    // Name, colour and navigation are all the label reads from derive, so other changes skip the
    // repaint.
    if (labelChanged) {
        update();
    }
}

void PerformanceSwitchControl::teardown() {
    if (m_switch != nullptr) {
        m_switch->teardown();
    }
}

void PerformanceSwitchControl::setVisualActive(bool visual) {
    m_visualActive = visual;
    setActive(visual);
}

QString PerformanceSwitchControl::accessibilityLabel() const {
    return QString::fromStdString(m_model.switchName(m_index));
}

QString PerformanceSwitchControl::accessibilityValue() const {
    const OstrelSwitchStateStore::States& states = m_states.states();
    const auto entry = states.find(m_index);
    if (entry == states.end()) {
        return QStringLiteral("Off");
    }
    if (entry->second.pressed) {
        return QStringLiteral("Pressed");
    }
    return entry->second.lightOn ? QStringLiteral("On") : QStringLiteral("Off");
}

void PerformanceSwitchControl::setDrawingScale(double scale) {
    const double usable = usableScale(scale);
    // Compared after sanitising, so setDrawingScale(NaN) with a scale of 1 does nothing.
    if (usable == m_scale) {
        return;
    }
    m_scale = usable;
    if (m_switch != nullptr) {
        m_switch->setDrawingScale(m_scale);
    }
    placeSwitch();
    updateGeometry();
    update();
}

void PerformanceSwitchControl::setSizingWidth(double width) {
    if (width == m_width) {
        return;
    }
    m_width = width;
    // refresh rebuilds the configuration, whose cap diameter comes from the width.
    refresh();
    placeSwitch();
    updateGeometry();
    update();
}

QMarginsF PerformanceSwitchControl::drawingMargins(bool compact, double width) {
    const PerformanceLayout::SwitchControlSizes sizes =
        PerformanceLayout::SwitchControlSizes::forWidth(width);
    const Placement placement = compact ? Placement::compact({}) : Placement::above();
    // In the full layout, each side is widened to at least the lamp text's glow reach, rounded up.
    // For example, a switch margin of 4 and a glow of 5.3 give 6.
    QMarginsF margins = OstrelInteractiveMetalSwitch::drawingMargins(sizes.capDiameter, placement);
    if (!compact) {
        const double glow = std::ceil(OstrelLampText::glowReach());
        margins = QMarginsF(std::max(margins.left(), glow), std::max(margins.top(), glow),
                            std::max(margins.right(), glow), std::max(margins.bottom(), glow));
    }
    return margins;
}

QRect PerformanceSwitchControl::geometryForFrame(const QRectF& frame, bool compact, double width,
                                                 double scale) {
    // Margins in points are scaled to pixels, then the whole rectangle is rounded by toRect.
    return frame.marginsAdded(drawingMargins(compact, width) * usableScale(scale)).toRect();
}

QRectF PerformanceSwitchControl::frameRect() const {
    // The reverse of geometryForFrame up to rounding: pixels divided by the scale give points,
    // less the margins.
    const QRectF drawing(QPointF(0, 0), QSizeF(size()) / m_scale);
    return drawing.marginsRemoved(drawingMargins(m_compact, m_width));
}

QSize PerformanceSwitchControl::sizeHint() const {
    const PerformanceLayout::SwitchControlSizes sizes =
        PerformanceLayout::SwitchControlSizes::forWidth(m_width);
    // The compact frame is four compact insets wide at the compact minimum height. The full frame
    // is the switch's ideal width plus an inset on each side, at the ideal height.
    const QSizeF frame =
        m_compact
            ? QSizeF(4 * OstrelInteractiveMetalSwitch::compactInset,
                     OstrelInteractiveMetalSwitch::compactMinimumHeight)
            : QSizeF(2 * PerformanceLayout::controlInset +
                         OstrelInteractiveMetalSwitch::idealFrameSize(sizes.capDiameter, Placement::above())
                             .width(),
                     sizes.idealHeight);
    const QSizeF whole = frame.grownBy(drawingMargins(m_compact, m_width)) * m_scale;
    // Rounded up so the hint never cuts off a fraction of a pixel of the drawing.
    return {static_cast<int>(std::ceil(whole.width())), static_cast<int>(std::ceil(whole.height()))};
}

// The switch's frame in the control's frame: the whole of it when compact; otherwise below the label's
// row, the two centred together in the control less its inset.
QRectF PerformanceSwitchControl::switchFrame() const {
    const QRectF frame = frameRect();
    if (m_compact) {
        return frame;
    }
    const PerformanceLayout::SwitchControlSizes sizes =
        PerformanceLayout::SwitchControlSizes::forWidth(m_width);
    const QSizeF switchSize =
        OstrelInteractiveMetalSwitch::idealFrameSize(sizes.capDiameter, Placement::above());
    const double stackHeight = sizes.labelHeight + PerformanceLayout::controlSpacing + switchSize.height();
    // For example, centre y 100, label 20, spacing 8 and switch height 60 give a stack of 88, a
    // top of 56 and the switch at y 84.
    const double top = frame.center().y() - stackHeight / 2;
    return QRectF(frame.center().x() - switchSize.width() / 2,
                  top + sizes.labelHeight + PerformanceLayout::controlSpacing, switchSize.width(),
                  switchSize.height());
}

void PerformanceSwitchControl::placeSwitch() {
    if (m_switch == nullptr) {
        return;
    }
    const QRectF frame = switchFrame();
    const QRectF pixels(frame.topLeft() * m_scale, frame.size() * m_scale);
    const PerformanceLayout::SwitchControlSizes sizes =
        PerformanceLayout::SwitchControlSizes::forWidth(m_width);
    // The switch's own geometryForFrame adds its margins around the pixel frame computed from
    // switchFrame.
    m_switch->setGeometry(OstrelInteractiveMetalSwitch::geometryForFrame(
        pixels, sizes.capDiameter, m_compact ? Placement::compact({}) : Placement::above(), m_scale));
}

void PerformanceSwitchControl::resizeEvent(QResizeEvent* event) {
    OstrelLampWidget::resizeEvent(event);
    // The frame follows the widget's size, so the switch must move with it.
    placeSwitch();
}

QRectF PerformanceSwitchControl::labelRect() const {
    const PerformanceLayout::SwitchControlSizes sizes =
        PerformanceLayout::SwitchControlSizes::forWidth(m_width);
    const QRectF content =
        frameRect().adjusted(PerformanceLayout::controlInset, 0, -PerformanceLayout::controlInset, 0);
    // Inset on both sides and one spacing above the switch's top, at the label height.
    return {content.left(), switchFrame().top() - PerformanceLayout::controlSpacing - sizes.labelHeight,
            content.width(), sizes.labelHeight};
}

QRect PerformanceSwitchControl::labelArea() const {
    const QRectF label = labelRect();
    // An empty area makes paintEvent draw nothing, as the compact layout's label is drawn by the
    // switch.
    if (m_compact || label.width() <= 0) {
        return {};
    }
    // The lamp text draws its lines clipped to the label's row, or on a layer over the row as far
    // around as its glow reaches, and the glow beneath that layer; a pixel more on each side for the
    // layer widened to whole pixels.
    const double reach = OstrelLampText::glowReach();
    const QRectF drawn = label.adjusted(-reach, -reach, reach, reach);
    return QRectF(drawn.topLeft() * m_scale, drawn.size() * m_scale).toAlignedRect().adjusted(-1, -1, 1, 1);
}

void PerformanceSwitchControl::paintEvent(QPaintEvent* event) {
    // A repaint beside the label (a moving pedal's treadle or readout over the control's margin)
    // changes nothing the control draws.
    if (m_compact || !event->region().intersects(labelArea())) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(m_scale, m_scale);
    const PerformanceLayout::SwitchControlSizes sizes =
        PerformanceLayout::SwitchControlSizes::forWidth(m_width);
    const QRectF label = labelRect();
    // The fields are compared one by one, leaving out text, which is the result. A refit happens
    // only when the name, size, width or DPI changed.
    const FittedLabel wanted{m_name, sizes.labelSize, label.width(), logicalDpiX(), logicalDpiY(), {}};
    if (!m_fittedLabel || m_fittedLabel->name != wanted.name || m_fittedLabel->size != wanted.size ||
        m_fittedLabel->width != wanted.width || m_fittedLabel->dotsPerInchX != wanted.dotsPerInchX ||
        m_fittedLabel->dotsPerInchY != wanted.dotsPerInchY) {
        m_fittedLabel = wanted;
        m_fittedLabel->text = OstrelFittedText::fit(
            m_name, [this](double size) { return OstrelFonts::system(size, QFont::DemiBold, *this); },
            sizes.labelSize, label.width(), labelLines, labelMinimumScale, *this);
    }
    const OstrelFittedText& fitted = m_fittedLabel->text;
    // Navigation switches show their label in the lamp colour; other switches show it in grey at
    // idleLabelOpacity.
    const OstrelLampText::Look look{m_lampColor,
                                    m_navigation ? m_lampColor : ostrelGrey(1.0, idleLabelOpacity)};
    // The fitted lines are joined by newlines and centred in the label's row at the base widget's
    // current intensity.
    OstrelLampText::paint(painter, label, Qt::AlignCenter, fitted.lines.join(QLatin1Char('\n')), fitted.font,
                          look, intensity());
}
