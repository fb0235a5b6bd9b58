#pragma once

#include <QObject>
#include <cstdint>
#include <map>

// Whether a switch is held down and whether its lamp is lit, as the service last reported.
struct OstrelSwitchState {
    bool pressed = false;
    bool lightOn = false;

    friend bool operator==(const OstrelSwitchState&, const OstrelSwitchState&) = default;
};

class OstrelSwitchFeedbackPublisher;

// The live state of each switch by index (1 to 8 the footswitches, 9 the pedal's toe switch). Views
// bind it directly. Every store signals, changed or not, so that views redraw what a press showed
// optimistically. Main thread only.
class OstrelSwitchStateStore final : public QObject {
    Q_OBJECT

public:
    using States = std::map<std::int64_t, OstrelSwitchState>;

    explicit OstrelSwitchStateStore(QObject* parent = nullptr) : QObject(parent) {}

    const States& states() const noexcept { return m_states; }
    void setStates(States states);
    void setState(std::int64_t index, OstrelSwitchState state);

    // Switches 1 to 9, each up and unlit.
    static States allOff();

    // One switch's flags, passed on only when they change (Model/OstrelSwitchFeedback.h).
    OstrelSwitchFeedbackPublisher feedbackPublisher(std::int64_t index) const;

signals:
    void statesChanged();

private:
    States m_states;
};
