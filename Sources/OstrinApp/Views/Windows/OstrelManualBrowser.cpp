#include "Windows/OstrelManualBrowser.h"

#include <QFile>

namespace {

// Room between the window's edges and the manual's text.
constexpr double documentMargin = 24;

} // namespace

OstrelManualBrowser::OstrelManualBrowser(const QUrl& url, const std::optional<QString>& resourceFolder,
                                         ExternalOpener opener, QWidget* parent)
    : QTextBrowser(parent), m_resourceFolder(resourceFolder), m_opener(std::move(opener)) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // No search paths: a name that is not found where the page says is not looked for elsewhere.
    setSearchPaths({});
    document()->setDocumentMargin(documentMargin);
    connect(this, &QTextBrowser::anchorClicked, this, &OstrelManualBrowser::followLink);
    navigate(url, OstrelManualNavigation::other);
}

void OstrelManualBrowser::followLink(const QUrl& link) {
    navigate(link.isRelative() ? source().resolved(link) : link, OstrelManualNavigation::linkClick);
}

void OstrelManualBrowser::navigate(const QUrl& url, OstrelManualNavigation navigation) {
    switch (OstrelManualPolicy::decide(url, navigation, m_resourceFolder)) {
    case OstrelManualDecision::allow:
        setSource(url);
        break;
    case OstrelManualDecision::openOutsideAndCancel:
        if (m_opener) {
            m_opener(url);
        }
        break;
    case OstrelManualDecision::cancel:
        break;
    }
}

QVariant OstrelManualBrowser::loadResource(int, const QUrl& name) {
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    // A refusal must be a value (an empty byte array), not an empty variant: the document would read the
    // file itself when the browser gives it nothing.
    if (!OstrelManualPolicy::isInsideResourceFolder(url, m_resourceFolder)) {
        return QVariant::fromValue(QByteArray());
    }
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return QVariant::fromValue(QByteArray());
    }
    return file.readAll();
}
