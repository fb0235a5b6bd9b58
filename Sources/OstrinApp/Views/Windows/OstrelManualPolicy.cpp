#include "Windows/OstrelManualPolicy.h"

#include <QFileInfo>

namespace OstrelManualPolicy {

bool isInsideResourceFolder(const QUrl& url, const std::optional<QString>& resourceFolder) {
    if (!url.isValid() || !url.isLocalFile() || !resourceFolder || resourceFolder->isEmpty()) {
        return false;
    }
    // Canonical paths follow symbolic links, so a link inside the folder that points elsewhere is judged
    // by where it points; both are empty for a path that does not exist.
    const QString folder = QFileInfo(*resourceFolder).canonicalFilePath();
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty()) {
        return false;
    }
    // The separator keeps a sibling such as "tambrook-midi2" out.
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return file.startsWith(prefix);
}

namespace {

// The extension of the last path component as written ("notes.md" gives "md", "README" nothing).
QString pathExtension(const QUrl& url) {
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

bool opensOutside(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
           scheme == QLatin1String("mailto");
}

} // namespace

OstrelManualDecision decide(const QUrl& url, OstrelManualNavigation navigation,
                            const std::optional<QString>& resourceFolder) {
    if (url.isEmpty() || !url.isValid()) {
        return OstrelManualDecision::cancel;
    }
    const bool click = navigation == OstrelManualNavigation::linkClick;
    if (isInsideResourceFolder(url, resourceFolder)) {
        // Markdown files are for the user's own editor; the browser would show them as plain text.
        if (click && pathExtension(url) == QLatin1String("md")) {
            return OstrelManualDecision::openOutsideAndCancel;
        }
        return OstrelManualDecision::allow;
    }
    if (click && opensOutside(url)) {
        return OstrelManualDecision::openOutsideAndCancel;
    }
    return OstrelManualDecision::cancel;
}

} // namespace OstrelManualPolicy
