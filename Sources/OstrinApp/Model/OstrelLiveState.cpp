/*
 * Setters for the live values and monitor lines. Each stores a value and signals only when it
 * differs, except addEvent, which always adds a line and signals.
 */
#include "Model/OstrelLiveState.h"

#include <utility>

void OstrelLiveState::setDisplayOverride(std::optional<std::string> text) {
    if (m_displayOverride == text) {
        return;
    }
    m_displayOverride = std::move(text);
    emit displayOverrideChanged();
}

void OstrelLiveState::setRaw(std::int64_t raw) {
    if (m_raw == raw) {
        return;
    }
    m_raw = raw;
    emit rawChanged();
}

void OstrelLiveState::setPosition(double position) {
    if (m_position == position) {
        return;
    }
    m_position = position;
    emit positionChanged();
}

void OstrelLiveState::setMidiValue(std::uint8_t value) {
    if (m_midiValue == value) {
        return;
    }
    m_midiValue = value;
    emit midiValueChanged();
}

void OstrelLiveState::setEvents(std::vector<OstrelMonitorEvent> events) {
    if (m_events == events) {
        return;
    }
    m_events = std::move(events);
    emit eventsChanged();
}

void OstrelLiveState::addEvent(OstrelMonitorEvent event, std::size_t limit) {
    if (limit == 0) {
        setEvents({});
        return;
    }
    // With limit 3 and three lines held, every line from index 2 on is erased, so the new first
    // line leaves three; a zero limit empties the list instead.
    if (m_events.size() >= limit) {
        m_events.erase(m_events.begin() + static_cast<std::ptrdiff_t>(limit - 1), m_events.end());
    }
    m_events.insert(m_events.begin(), std::move(event));
    emit eventsChanged();
}
