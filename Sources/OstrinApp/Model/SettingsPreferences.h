#pragma once

#include "Model/Preferences.h"

#include <QSettings>
#include <memory>

// The preferences in the platform's settings store.
class SettingsPreferences final : public Preferences {
public:
    static constexpr const char* organization = "Ostrel";
    static constexpr const char* application = "Tambrook MIDI";

    // The application's own settings: organisation "Ostrel", application "Tambrook MIDI".
    SettingsPreferences();
    // A settings file of the given format at the path.
    SettingsPreferences(const QString& path, QSettings::Format format);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    // Writes what is pending to the file and reads what others wrote meanwhile.
    void sync();

private:
    std::unique_ptr<QSettings> m_settings;
};
