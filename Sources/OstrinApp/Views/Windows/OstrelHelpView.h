#pragma once

#include "Windows/OstrelManualBrowser.h"

#include <QWidget>
#include <optional>

// The content of the "manual" window: the user manual of the resource folder in the manual browser, or
// the missing-manual text when the folder has none.
class OstrelHelpView final : public QWidget {
    Q_OBJECT

public:
    // The manual of the application's resource folder; external links open through QDesktopServices.
    explicit OstrelHelpView(QWidget* parent = nullptr);
    // The manual of `resourceFolder` (none: no manual), external links through `opener`.
    OstrelHelpView(const std::optional<QString>& resourceFolder, OstrelManualBrowser::ExternalOpener opener,
                   QWidget* parent = nullptr);

    static inline const QString windowTitleText = QStringLiteral("Tambrook MIDI User Manual");
    static inline const QString manualRelativePath = QStringLiteral("Documentation/user-manual.html");
    static constexpr QSize minimumContentSize{650, 480};
    static constexpr QSize idealContentSize{850, 700};

    // The manual page of `resourceFolder`, when it is there.
    static std::optional<QString> manualPath(const std::optional<QString>& resourceFolder);

    // The browser, or nothing when the manual is missing.
    OstrelManualBrowser* browser() const { return m_browser; }

    QSize sizeHint() const override { return idealContentSize; }

private:
    OstrelManualBrowser* m_browser = nullptr;
};
