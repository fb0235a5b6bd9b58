#pragma once

#include "Model/OstrelSwitchStateStore.h"

#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <functional>

// The pair of live flags of one switch, as the service reports them.
using OstrelSwitchFeedback = OstrelSwitchState;

// The live flags of one switch of a store, followed over time. The store signals every write of all
// nine switches, changed or not; a subscriber hears only what changes its own switch's pair.
// Main thread only.
class OstrelSwitchFeedbackPublisher final {
public:
    using Receiver = std::function<void(const OstrelSwitchFeedback&)>;

    OstrelSwitchFeedbackPublisher(const OstrelSwitchStateStore& store, std::int64_t index)
        : m_store(&store), m_index(index) {}

    std::int64_t index() const noexcept { return m_index; }

    // The switch's flags now; a switch the store has no entry for reads up and unlit.
    OstrelSwitchFeedback current() const;

    // Hands `receiver` the current flags at once, then every value that differs from the one it was
    // last handed. It stops when `context` or the store is destroyed, or when the returned connection
    // is disconnected.
    QMetaObject::Connection subscribe(QObject* context, Receiver receiver) const;

private:
    const OstrelSwitchStateStore* m_store;
    std::int64_t m_index;
};
