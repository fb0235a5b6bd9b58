#pragma once

#include "Controls/OstrelInteractiveSwitchState.h"
#include "Controls/PressView.h"
#include "Style/OstrelLampWidget.h"
#include "Support/OstrelAnimationClock.h"

#include <QColor>
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QString>

// The clickable footswitch: a metal cap with its status lamp, or a small lamp-and-label key, that
// reports a press the moment the mouse goes down and its release exactly once, and lights its lamp at
// once ahead of the device (see OstrelInteractiveSwitchState).
//
// The widget is its frame (the hit area, covered by a press surface) plus a margin on every side for
// the drawing's glows and shadows: owners place it with geometryForFrame(). It draws at a scale, so a
// panel shown reduced can place it without re-flowing it; sizes below are points of the drawing.
//
// Accessibility: a button whose one action gives a whole press; the owner sets its name
// (setAccessibleName) and value (setAccessibilityValue); the press surface is not exposed.
class OstrelInteractiveMetalSwitch final : public OstrelLampWidget {
    Q_OBJECT

public:
    // Where the lamp sits: above the cap, after it, or in a lamp-and-label key that stands in for the
    // cap in small layouts.
    class LightPlacement {
    public:
        enum class Kind { compact, above, trailing };

        static LightPlacement compact(QString label) { return {Kind::compact, std::move(label)}; }
        static LightPlacement above() { return {Kind::above, {}}; }
        static LightPlacement trailing() { return {Kind::trailing, {}}; }

        Kind kind() const noexcept { return m_kind; }
        const QString& label() const noexcept { return m_label; }

        friend bool operator==(const LightPlacement&, const LightPlacement&) = default;

    private:
        LightPlacement(Kind kind, QString label) : m_kind(kind), m_label(std::move(label)) {}

        Kind m_kind;
        QString m_label;
    };

    struct Configuration {
        double diameter = 44;    // the cap, points
        bool navigation = false; // the preset's PREV or NEXT switch: ring and label in the lamp colour
        QColor lampColor;
        bool toggleMode = false;
        LightPlacement lightPlacement = LightPlacement::above();
        OstrelInteractiveSwitchState::Callback visualActiveChanged;
        OstrelInteractiveSwitchState::Callback action;
    };

    // Spacing of the lamp from the cap, and the compact key's measures.
    static constexpr double aboveSpacing = 4;
    static constexpr double trailingSpacing = 5;
    static constexpr double compactLampDiameter = 6;
    static constexpr double compactSpacing = 5;
    static constexpr double compactInset = 5;
    static constexpr double compactMinimumHeight = 28;
    static constexpr double compactCornerRadius = 5;
    static constexpr double compactLabelSize = 11;

    // Starts at rest: not held, no optimistic lamp, the lamp following the device state given.
    OstrelInteractiveMetalSwitch(Configuration configuration, bool remotePressed, bool active,
                                 const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                                 QWidget* parent = nullptr);
    ~OstrelInteractiveMetalSwitch() override;

    // The owner's current description; the press state is kept.
    void setConfiguration(Configuration configuration);
    const Configuration& configuration() const noexcept { return m_configuration; }
    // What the device reports now.
    void setDeviceState(bool remotePressed, bool active);

    const OstrelInteractiveSwitchState& pressState() const noexcept { return m_state; }
    bool visualActive() const noexcept { return m_state.visualActive(); }
    bool capPressed() const noexcept { return m_state.capPressed(); }

    // A press or release, as the press surface reports it.
    void handlePress(bool pressed);
    // The accessibility action: a whole press and release.
    void accessibilityPress();
    // The owner is about to remove or replace the switch: a held press reports its release now.
    void teardown();
    // The owner is going: nothing is reported to it any more.
    void detachOwner();

    // Points of the drawing per pixel of the widget.
    double drawingScale() const noexcept { return m_scale; }
    void setDrawingScale(double scale);

    const QString& accessibilityValue() const noexcept { return m_accessibilityValue; }
    void setAccessibilityValue(const QString& value);

    PressView* pressSurface() const { return m_surface; }

    // The lamp's diameter beside a cap of `diameter`: 14 % of it, at least 4 points.
    static double lampDiameter(double diameter);
    // The size the frame takes by itself (the compact key takes whatever it is offered, at least its
    // minimum height).
    static QSizeF idealFrameSize(double diameter, const LightPlacement& placement);
    // How far the drawing reaches beyond the frame on each side.
    static QMarginsF drawingMargins(double diameter, const LightPlacement& placement);
    // The geometry that puts the frame at `frame` (pixels of the parent) at `scale`.
    static QRect geometryForFrame(const QRectF& frame, double diameter, const LightPlacement& placement,
                                  double scale = 1.0);

    // The frame inside the widget, in points of the drawing.
    QRectF frameRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    OstrelInteractiveSwitchState::Callbacks callbacks();
    void visualActiveChanged(bool visual);
    void placeSurface();

    Configuration m_configuration;
    OstrelInteractiveSwitchState m_state;
    double m_scale = 1.0;
    QString m_accessibilityValue;
    QPointer<PressView> m_surface;
};
