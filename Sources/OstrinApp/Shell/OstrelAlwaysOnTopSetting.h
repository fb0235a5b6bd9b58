#pragma once

#include "Model/Preferences.h"

#include <QObject>
#include <memory>

// Whether the main window stays above other applications' windows: an application setting under
// "Ostrin_AlwaysOnTop", false until the user turns it on. Main thread only.
class OstrelAlwaysOnTopSetting final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* key = "Ostrin_AlwaysOnTop";

    explicit OstrelAlwaysOnTopSetting(std::shared_ptr<Preferences> preferences, QObject* parent = nullptr);

    bool value() const;
    // Stores the value; signals only a change.
    void setValue(bool on);

signals:
    void changed(bool on);

private:
    std::shared_ptr<Preferences> m_preferences;
};
