/*
 * Stores switch flags by index; each setter replaces and signals, and feedback publishers are left
 * to detect changes.
 */
#include "Model/OstrelSwitchStateStore.h"

#include "Model/OstrelSwitchFeedback.h"

#include <utility>

void OstrelSwitchStateStore::setStates(States states) {
    m_states = std::move(states);
    emit statesChanged();
}

void OstrelSwitchStateStore::setState(std::int64_t index, OstrelSwitchState state) {
    // An index the map lacks is added, so any number, not only 1 to 9, can gain an entry.
    m_states[index] = state;
    emit statesChanged();
}

OstrelSwitchStateStore::States OstrelSwitchStateStore::allOff() {
    States states;
    for (std::int64_t index = 1; index <= 9; ++index) {
        states[index] = OstrelSwitchState{};
    }
    return states;
}

OstrelSwitchFeedbackPublisher OstrelSwitchStateStore::feedbackPublisher(std::int64_t index) const {
    return OstrelSwitchFeedbackPublisher(*this, index);
}
