/*
 * Wraps an interactive switch in a widget fed by the switch state store. It builds the switch from
 * the current feedback for its index, then passes each published feedback to setDeviceState. The
 * inner switch fills this widget, and the configuration, teardown and size hint pass straight
 * through to it.
 */
#include "Controls/OstrelLiveMetalSwitch.h"

#include "Model/OstrelSwitchStateStore.h"

#include <QResizeEvent>

OstrelLiveMetalSwitch::OstrelLiveMetalSwitch(const OstrelSwitchStateStore& states, std::int64_t index,
                                             OstrelInteractiveMetalSwitch::Configuration configuration,
                                             const OstrelAnimationClock& clock, QWidget* parent)
    : QWidget(parent), m_index(index) {
    setAttribute(Qt::WA_TranslucentBackground);
    const OstrelSwitchFeedbackPublisher feedback = states.feedbackPublisher(index);
    m_feedback = feedback.current();
    m_switch = new OstrelInteractiveMetalSwitch(std::move(configuration), m_feedback.pressed,
                                                m_feedback.lightOn, clock, this);
    m_switch->setGeometry(rect());
    // The subscription uses this widget as its context object, and each value is kept in
    // m_feedback before it is sent to the switch.
    feedback.subscribe(this, [this](const OstrelSwitchFeedback& value) {
        m_feedback = value;
        if (m_switch != nullptr) {
            m_switch->setDeviceState(value.pressed, value.lightOn);
        }
    });
}

// Clears the switch's owner callbacks before the child is destroyed along with this widget, so it
// reports nothing more to the owner.
OstrelLiveMetalSwitch::~OstrelLiveMetalSwitch() {
    if (m_switch != nullptr) {
        m_switch->detachOwner();
    }
}

void OstrelLiveMetalSwitch::setConfiguration(OstrelInteractiveMetalSwitch::Configuration configuration) {
    m_switch->setConfiguration(std::move(configuration));
    // The inner switch's size hint may change with the configuration, so this widget's hint is
    // marked stale as well.
    updateGeometry();
}

void OstrelLiveMetalSwitch::teardown() {
    if (m_switch != nullptr) {
        m_switch->teardown();
    }
}

QSize OstrelLiveMetalSwitch::sizeHint() const {
    return m_switch != nullptr ? m_switch->sizeHint() : QSize();
}

void OstrelLiveMetalSwitch::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_switch != nullptr) {
        m_switch->setGeometry(rect());
    }
}
