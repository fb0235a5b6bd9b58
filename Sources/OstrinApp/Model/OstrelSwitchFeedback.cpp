/*
 * Turns the store's every-write signal into calls for real changes of one switch's flags.
 */
#include "Model/OstrelSwitchFeedback.h"

#include <memory>
#include <utility>

OstrelSwitchFeedback OstrelSwitchFeedbackPublisher::current() const {
    const OstrelSwitchStateStore::States& states = m_store->states();
    const auto entry = states.find(m_index);
    return entry == states.end() ? OstrelSwitchFeedback{} : entry->second;
}

QMetaObject::Connection OstrelSwitchFeedbackPublisher::subscribe(QObject* context, Receiver receiver) const {
    // Shared by every copy of the connected lambda, so each signal compares against and updates
    // the same last value; the receiver hears the current flags before the connection exists.
    auto last = std::make_shared<OstrelSwitchFeedback>(current());
    receiver(*last);
    return QObject::connect(m_store, &OstrelSwitchStateStore::statesChanged, context,
                            [publisher = *this, last, receiver = std::move(receiver)] {
                                const OstrelSwitchFeedback now = publisher.current();
                                if (now == *last) {
                                    return;
                                }
                                *last = now;
                                receiver(now);
                            });
}
