#pragma once

// The time that drives view animations, in seconds on a monotonic scale. Views take it through their
// constructor, so tests set the time and look at a frame instead of waiting for one.
class OstrelAnimationClock {
public:
    virtual ~OstrelAnimationClock() = default;
    virtual double now() const = 0;

    // The steady clock of the process; it holds no state.
    static OstrelAnimationClock& system();
};

// A clock that stands still until it is set or advanced.
class OstrelManualAnimationClock final : public OstrelAnimationClock {
public:
    explicit OstrelManualAnimationClock(double start = 0.0) : m_now(start) {}
    double now() const override { return m_now; }
    void set(double seconds) { m_now = seconds; }
    void advance(double seconds) { m_now += seconds; }

private:
    double m_now;
};
