/*
 * Each preference call goes straight to one owned QSettings object; the default constructor picks
 * the platform's native store for the organisation and application names.
 */
#include "Model/SettingsPreferences.h"

SettingsPreferences::SettingsPreferences()
    : m_settings(
          std::make_unique<QSettings>(QString::fromUtf8(organization), QString::fromUtf8(application))) {}

SettingsPreferences::SettingsPreferences(const QString& path, QSettings::Format format)
    : m_settings(std::make_unique<QSettings>(path, format)) {}

QVariant SettingsPreferences::value(const QString& key) const {
    return m_settings->value(key);
}

void SettingsPreferences::setValue(const QString& key, const QVariant& value) {
    m_settings->setValue(key, value);
}

// QSettings also removes every key nested under this one.
void SettingsPreferences::remove(const QString& key) {
    m_settings->remove(key);
}

void SettingsPreferences::sync() {
    m_settings->sync();
}
