#pragma once

#include "Controls/OstrelInteractiveMetalSwitch.h"
#include "Style/OstrelLampWidget.h"
#include "Support/OstrelAnimationClock.h"
#include "Support/OstrelFittedText.h"

#include <QColor>
#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>

class OstrinViewModel;
class OstrelSwitchStateStore;

// One footswitch of the live performance view: the switch's name over an interactive metal switch, or
// a lamp-and-label key in the compact layout. Everything shown comes from the current preset and the
// live switch states, re-read on each of their change signals; a press on the screen goes to the
// central model as the switch's press, its release exactly once.
//
// The switch inside is replaced at every bump of the model's switch interaction revision, so a held
// switch reports its release and the new one starts at rest.
//
// Like the switch, the control is its frame plus a margin for glows and shadows (geometryForFrame), and
// draws at a scale. For accessibility it is one element, named for the switch, whose value is the
// device's state; the switch inside is not exposed.
class PerformanceSwitchControl final : public OstrelLampWidget {
    Q_OBJECT

public:
    // `width` is the width the sizes come from: the full panel's design width, or 360 when compact.
    PerformanceSwitchControl(OstrinViewModel& model, OstrelSwitchStateStore& states, bool compact,
                             std::int64_t index, double width,
                             const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                             QWidget* parent = nullptr);
    ~PerformanceSwitchControl() override;

    std::int64_t index() const noexcept { return m_index; }
    bool isCompact() const noexcept { return m_compact; }
    // The lamp the switch shows, as it last reported it.
    bool visualActive() const noexcept { return m_visualActive; }
    OstrelInteractiveMetalSwitch* metalSwitch() const { return m_switch; }

    // The switch's name and the device's state: "Pressed", else "On" when lit, else "Off".
    QString accessibilityLabel() const;
    QString accessibilityValue() const;

    // The owner is about to remove the control: a held press reports its release now.
    void teardown();

    double drawingScale() const noexcept { return m_scale; }
    void setDrawingScale(double scale);
    // The width the sizes come from, when the full panel's design width changes.
    double sizingWidth() const noexcept { return m_width; }
    void setSizingWidth(double width);

    // How far the drawing reaches beyond the frame, and the geometry that puts the frame at `frame`
    // (pixels of the parent) at `scale`.
    static QMarginsF drawingMargins(bool compact, double width);
    static QRect geometryForFrame(const QRectF& frame, bool compact, double width, double scale = 1.0);

    // The frame inside the widget, in points of the drawing.
    QRectF frameRect() const;
    // Where the label can change pixels, glowing or not, in pixels of the widget; the control draws
    // nothing else (the switch is a widget of its own).
    QRect labelArea() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the control shows, derived from the current preset and the switch states.
    struct Derived {
        bool navigation = false;
        bool toggleMode = false;
        QColor lampColor;
        bool pressed = false;
        bool lit = false;
        QString name;
    };

    Derived derive() const;
    OstrelInteractiveMetalSwitch::Configuration configuration(const Derived& derived);
    void makeSwitch();
    void replaceSwitch();
    void refresh();
    void placeSwitch();
    void setVisualActive(bool visual);
    QRectF switchFrame() const;
    // The label's row above the switch, in points of the drawing.
    QRectF labelRect() const;

    OstrinViewModel& m_model;
    OstrelSwitchStateStore& m_states;
    bool m_compact;
    std::int64_t m_index;
    double m_width;
    double m_scale = 1.0;
    bool m_visualActive = false;
    QString m_name;
    QColor m_lampColor;
    bool m_navigation = false;
    QPointer<OstrelInteractiveMetalSwitch> m_switch;

    // The label as last fitted, and all the fitting depended on: fitting measures text, and the
    // control repaints whenever a moving pedal's treadle repaints beside it.
    struct FittedLabel {
        QString name;
        double size = 0;
        double width = 0;
        int dotsPerInchX = 0;
        int dotsPerInchY = 0;
        OstrelFittedText text;
    };
    std::optional<FittedLabel> m_fittedLabel;
};
