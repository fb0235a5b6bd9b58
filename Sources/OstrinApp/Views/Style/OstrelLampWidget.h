#pragma once

#include "Style/OstrelAfterglow.h"

#include <QTimer>
#include <QWidget>

class OstrelAnimationClock;

// What every lamp-drawing widget shares: the `active` flag with its afterglow, read from an animation
// clock at paint time, and a frame timer that repaints only while a fade runs. The afterglow is set
// without fading whenever the widget is shown.
class OstrelLampWidget : public QWidget {
    Q_OBJECT

public:
    bool isActive() const { return m_active; }
    void setActive(bool active);

    // The lamp's intensity now: 1 while active, else the fading afterglow.
    double intensity() const;

    const OstrelAnimationClock& clock() const { return m_clock; }

protected:
    OstrelLampWidget(bool active, const OstrelAnimationClock& clock, QWidget* parent);
    void showEvent(QShowEvent* event) override;

private:
    void frame();

    const OstrelAnimationClock& m_clock;
    bool m_active;
    OstrelAfterglow m_afterglow;
    QTimer m_frames; // runs only while the afterglow fades
};
