#pragma once

#include "Model/OstrelMonitorEvent.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The live pedal values, the text that stands in for the preset code on the device display, and the
// lines of the live MIDI monitor. Views bind it directly. Each setter stores and signals only a value
// that differs from the current one. Main thread only.
class OstrelLiveState final : public QObject {
    Q_OBJECT

public:
    explicit OstrelLiveState(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<std::string>& displayOverride() const noexcept { return m_displayOverride; }
    void setDisplayOverride(std::optional<std::string> text);
    // The last raw pedal reading.
    std::int64_t raw() const noexcept { return m_raw; }
    void setRaw(std::int64_t raw);
    // The pedal position, 0 to 1.
    double position() const noexcept { return m_position; }
    void setPosition(double position);
    std::uint8_t midiValue() const noexcept { return m_midiValue; }
    void setMidiValue(std::uint8_t value);
    // Newest first.
    const std::vector<OstrelMonitorEvent>& events() const noexcept { return m_events; }
    void setEvents(std::vector<OstrelMonitorEvent> events);
    // Puts `event` first and keeps the newest `limit` lines: a new line costs the same however long
    // the list is.
    void addEvent(OstrelMonitorEvent event, std::size_t limit);

signals:
    void displayOverrideChanged();
    void rawChanged();
    void positionChanged();
    void midiValueChanged();
    void eventsChanged();

private:
    std::optional<std::string> m_displayOverride;
    std::int64_t m_raw = 403;
    double m_position = 0.5;
    std::uint8_t m_midiValue = 64;
    std::vector<OstrelMonitorEvent> m_events;
};
