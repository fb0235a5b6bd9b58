#include "Model/MonitorTimeText.h"

#include <QDateTime>
#include <QLocale>
#include <cstdio>

std::string LocaleMonitorTimeText::text(std::chrono::system_clock::time_point time) const {
    // Asked afresh for each line, so that a change of the user's locale shows on the next one.
    const QLocale locale = QLocale::system();
    const qint64 milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    const QString format = locale.timeFormat(QLocale::LongFormat);
    const std::int64_t second = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    const QString localeName = locale.name();
    const std::lock_guard lock(m_mutex);
    // Only a text of whole seconds is kept.
    if (!m_text.empty() && second == m_second && localeName == m_locale && format == m_format) {
        return m_text;
    }
    const QString pattern = withoutTimeZone(format);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime);
    std::string text = locale.toString(local.time(), pattern).toStdString();
    // A pattern showing no fraction of a second gives one text for the whole second.
    if (!pattern.contains(QLatin1Char('z'))) {
        m_second = second;
        m_locale = localeName;
        m_format = format;
        m_text = text;
    }
    return text;
}

QString LocaleMonitorTimeText::withoutTimeZone(const QString& pattern) {
    QString result;
    bool quoted = false;
    for (qsizetype index = 0; index < pattern.size(); ++index) {
        const QChar character = pattern.at(index);
        if (character == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        if (!quoted && character == QLatin1Char('t')) {
            // The time-zone field, and the white space that separated it from the rest.
            while (!result.isEmpty() && result.back().isSpace()) {
                result.chop(1);
            }
            while (index + 1 < pattern.size() &&
                   (pattern.at(index + 1) == QLatin1Char('t') || pattern.at(index + 1).isSpace())) {
                ++index;
            }
            if (!result.isEmpty() && index + 1 < pattern.size()) {
                result.append(QLatin1Char(' '));
            }
            continue;
        }
        result.append(character);
    }
    return result.trimmed();
}

std::string UTCMonitorTimeText::text(std::chrono::system_clock::time_point time) const {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
    const long long ofDay = ((seconds % 86'400) + 86'400) % 86'400;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", ofDay / 3600, ofDay % 3600 / 60, ofDay % 60);
    return buffer;
}
