#include "Shell/OstrelAlwaysOnTopSetting.h"

#include <utility>

OstrelAlwaysOnTopSetting::OstrelAlwaysOnTopSetting(std::shared_ptr<Preferences> preferences, QObject* parent)
    : QObject(parent), m_preferences(std::move(preferences)) {}

bool OstrelAlwaysOnTopSetting::value() const {
    // The settings file keeps Booleans as text; toBool() reads "true" and "false" as well.
    return m_preferences->value(QString::fromLatin1(key)).toBool();
}

void OstrelAlwaysOnTopSetting::setValue(bool on) {
    if (value() == on) {
        return;
    }
    m_preferences->setValue(QString::fromLatin1(key), on);
    emit changed(on);
}
