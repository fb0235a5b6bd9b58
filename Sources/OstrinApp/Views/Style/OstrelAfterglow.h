#pragma once

// The afterglow of a drawn lamp: a lamp is at full strength the moment it is switched on, even when
// the change arrives inside an animation of its surroundings, and fades out with an ease-out curve
// (cubic Bézier 0, 0, 0.58, 1) over 0.38 s when it goes off. A lamp coming on screen takes its level
// at once, so nothing fades in or out when a view is shown. Times are seconds of an animation clock.
class OstrelAfterglow final {
public:
    static constexpr double fadeSeconds = 0.38;

    // The view came on screen: the afterglow is 1 for a lit lamp and 0 for a dark one, without fading.
    void appear(bool active);

    // The lamp was switched on (1 at once) or off (fades from its current value to 0 from `now`).
    void activeChanged(bool active, double now);

    // The afterglow at `now`, 0...1.
    double value(double now) const;

    // The lamp's intensity: 1 while active, else the afterglow.
    double intensity(bool active, double now) const { return active ? 1.0 : value(now); }

    // True while a fade started before `now` has not reached 0.
    bool isFading(double now) const;

    // The ease-out curve at `progress` in 0...1.
    static double easeOut(double progress);

private:
    double m_level = 0.0;     // the value when not fading, else the value the fade started from
    double m_fadeStart = 0.0; // clock time the fade started
    bool m_fading = false;
};
