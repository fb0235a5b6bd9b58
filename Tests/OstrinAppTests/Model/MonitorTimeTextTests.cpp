#include "Model/MonitorTimeText.h"

#include <QLocale>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(MonitorTimeText, TimeZoneFieldsLeaveThePattern) {
    const struct {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"HH:mm:ss t", "HH:mm:ss"},
        {"h:mm:ss AP t", "h:mm:ss AP"},
        {"t HH:mm:ss", "HH:mm:ss"},
        {"HH:mm:ss tttt", "HH:mm:ss"},
        {"HH 'h' mm t 'Uhr'", "HH 'h' mm 'Uhr'"},
        {"HH:mm:ss 'at time' t", "HH:mm:ss 'at time'"},
        {"H.mm.ss", "H.mm.ss"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.pattern);
        EXPECT_EQ(LocaleMonitorTimeText::withoutTimeZone(QString::fromUtf8(testCase.pattern)).toStdString(),
                  testCase.expected);
    }
}

TEST(MonitorTimeText, EveryLocaleGivesATimeWithSecondsAndNoZone) {
    for (const char* name : {"en_US", "de_DE", "fr_FR", "ja_JP", "ar_EG", "C"}) {
        SCOPED_TRACE(name);
        const QString pattern = LocaleMonitorTimeText::withoutTimeZone(
            QLocale(QString::fromLatin1(name)).timeFormat(QLocale::LongFormat));
        // Outside quoted text no time-zone field remains, and the seconds are shown.
        QString unquoted = pattern;
        unquoted.remove(QRegularExpression(QStringLiteral("'[^']*'")));
        EXPECT_FALSE(unquoted.contains(QLatin1Char('t'))) << pattern.toStdString();
        EXPECT_TRUE(unquoted.contains(QLatin1Char('s'))) << pattern.toStdString();
    }
    // The system's own locale gives a non-empty time.
    EXPECT_FALSE(LocaleMonitorTimeText().text(std::chrono::system_clock::now()).empty());
}

TEST(MonitorTimeText, TestTimeIsTheUTCTimeOfDay) {
    using namespace std::chrono;
    const auto time = sys_days(year(2024) / 3 / 15) + hours(23) + minutes(5) + seconds(9) + milliseconds(999);
    EXPECT_EQ(UTCMonitorTimeText().text(time_point_cast<system_clock::duration>(time)), "23:05:09");
}

// Lines in the same second show the text worked out for the first of them: it must be the text each
// would have been given on its own, across the ends of seconds too.
TEST(MonitorTimeText, TheTextKeptForASecondIsTheTextOfEachTimeInIt) {
    const LocaleMonitorTimeText monitor;
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
    for (int milliseconds = 0; milliseconds < 3000; milliseconds += 37) {
        const auto time = start + std::chrono::milliseconds(milliseconds);
        EXPECT_EQ(monitor.text(time), LocaleMonitorTimeText().text(time)) << milliseconds << " ms";
    }
    EXPECT_NE(monitor.text(start), monitor.text(start + std::chrono::seconds(1)));
}
