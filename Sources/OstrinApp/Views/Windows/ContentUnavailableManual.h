#pragma once

#include <QWidget>

// What the manual window shows when the manual is not installed: two lines in the middle of the window.
class ContentUnavailableManual final : public QWidget {
    Q_OBJECT

public:
    explicit ContentUnavailableManual(QWidget* parent = nullptr);

    static inline const QString titleText = QStringLiteral("User Manual is missing from this app.");
    static inline const QString detailText =
        QStringLiteral("Reinstall a complete Tambrook MIDI package to read the offline manual.");
};
