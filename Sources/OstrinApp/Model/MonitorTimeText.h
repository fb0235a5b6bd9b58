#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

// The time at the start of each line of the live MIDI monitor.
class MonitorTimeText {
public:
    virtual ~MonitorTimeText() = default;
    virtual std::string text(std::chrono::system_clock::time_point time) const = 0;
};

// The time of day in the user's current locale, local time, without a date: the locale's long time
// pattern with its time-zone name taken out, which shows the seconds as a medium style would.
class LocaleMonitorTimeText final : public MonitorTimeText {
public:
    std::string text(std::chrono::system_clock::time_point time) const override;

    // The pattern without its time-zone fields ("t" outside quotes) and the spaces left around them.
    static QString withoutTimeZone(const QString& pattern);

private:
    // The last text, for its second in its locale and time format: a moving pedal sends many messages
    // a second, whose lines all show the same time, worked out once.
    mutable std::mutex m_mutex;
    mutable std::int64_t m_second = 0;
    mutable QString m_locale;
    mutable QString m_format;
    mutable std::string m_text;
};

// "HH:MM:SS" of the time in UTC, the same on every machine; for tests.
class UTCMonitorTimeText final : public MonitorTimeText {
public:
    std::string text(std::chrono::system_clock::time_point time) const override;
};
