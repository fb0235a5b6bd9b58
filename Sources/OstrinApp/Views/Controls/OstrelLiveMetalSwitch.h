#pragma once

#include "Controls/OstrelInteractiveMetalSwitch.h"
#include "Model/OstrelSwitchFeedback.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>

class OstrelSwitchStateStore;

// An interactive metal switch fed from the central model's live switch states: the device's hold and
// lamp of one switch reach it as they change, and changes of the other switches do not touch it. The
// store is shared, not owned, and must outlive this widget.
//
// The switch fills the widget; owners place it as they would the switch (geometryForFrame) and, at a
// bump of the model's switch interaction revision, tear it down and make a new one.
class OstrelLiveMetalSwitch final : public QWidget {
    Q_OBJECT

public:
    OstrelLiveMetalSwitch(const OstrelSwitchStateStore& states, std::int64_t index,
                          OstrelInteractiveMetalSwitch::Configuration configuration,
                          const OstrelAnimationClock& clock = OstrelAnimationClock::system(),
                          QWidget* parent = nullptr);
    ~OstrelLiveMetalSwitch() override;

    std::int64_t index() const noexcept { return m_index; }
    // The device's flags as last received.
    const OstrelSwitchFeedback& feedback() const noexcept { return m_feedback; }
    OstrelInteractiveMetalSwitch& interactiveSwitch() const { return *m_switch; }

    void setConfiguration(OstrelInteractiveMetalSwitch::Configuration configuration);
    // A held press reports its release now (see OstrelInteractiveMetalSwitch::teardown).
    void teardown();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::int64_t m_index;
    OstrelSwitchFeedback m_feedback;
    QPointer<OstrelInteractiveMetalSwitch> m_switch;
};
