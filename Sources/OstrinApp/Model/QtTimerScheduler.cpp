/*
 * Makes event-loop timers for the model. Each started timer owns its action and a QTimer that
 * starts at once and fires once or repeatedly until it is stopped or destroyed.
 */
#include "Model/QtTimerScheduler.h"

#include <QTimer>
#include <utility>

namespace {

class QtModelTimer final : public ModelTimer {
public:
    QtModelTimer(std::chrono::milliseconds interval, TimerRepeat repeat, TimerScheduler::Action action)
        : m_action(std::move(action)) {
        m_timer.setSingleShot(repeat == TimerRepeat::once);
        m_timer.setInterval(interval);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_action(); });
        m_timer.start();
    }

    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    TimerScheduler::Action m_action;
    // Declared after m_action, so the timer is destroyed first and its timeout connection never
    // calls an action that is already gone.
    QTimer m_timer;
};

} // namespace

std::unique_ptr<ModelTimer> QtTimerScheduler::start(std::chrono::milliseconds interval, TimerRepeat repeat,
                                                    Action action) {
    return std::make_unique<QtModelTimer>(interval, repeat, std::move(action));
}
