#pragma once

#include "Model/Preferences.h"

#include <QVariantMap>

// Preferences held in memory for tests: values come back exactly as they were stored, so a test can
// store a value of any type under any key.
class InMemoryPreferences final : public Preferences {
public:
    QVariant value(const QString& key) const override { return m_values.value(key); }
    void setValue(const QString& key, const QVariant& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }

    bool contains(const QString& key) const { return m_values.contains(key); }
    const QVariantMap& values() const noexcept { return m_values; }

private:
    QVariantMap m_values;
};
