#pragma once

#include <QString>
#include <QVariant>

// The user's preference store: values under text keys that outlive the application. Read back after
// a restart, a value may come as another type than it was written (the Linux settings file keeps
// Booleans and numbers as text), so readers convert instead of testing the stored type.
// Main thread only.
class Preferences {
public:
    virtual ~Preferences() = default;

    // An invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
};
