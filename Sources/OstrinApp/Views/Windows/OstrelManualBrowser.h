#pragma once

#include "Windows/OstrelManualPolicy.h"

#include <QTextBrowser>
#include <QUrl>
#include <functional>
#include <optional>

// The manual's page viewer: a text browser that follows no link by itself. The first page and every
// clicked link pass through the manual policy; so does every file the page pulls in (pictures, style
// sheets), which the browser reads without a navigation of its own. Addresses meant for other
// programs go to the injected opener.
class OstrelManualBrowser final : public QTextBrowser {
    Q_OBJECT

public:
    // Hands an address to the desktop (QDesktopServices in the application); its answer is ignored.
    using ExternalOpener = std::function<void(const QUrl&)>;

    // Loads `url`, the manual page, judged against `resourceFolder`.
    OstrelManualBrowser(const QUrl& url, const std::optional<QString>& resourceFolder, ExternalOpener opener,
                        QWidget* parent = nullptr);

    // The link as the user clicked it, relative links resolved against the page shown.
    void followLink(const QUrl& link);

    const std::optional<QString>& resourceFolder() const { return m_resourceFolder; }

    QVariant loadResource(int type, const QUrl& name) override;

private:
    void navigate(const QUrl& url, OstrelManualNavigation navigation);

    std::optional<QString> m_resourceFolder;
    ExternalOpener m_opener;
};
