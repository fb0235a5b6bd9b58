/*
 * Builds the manual window's content: when the resource folder holds the manual page, a manual
 * browser opened on it, otherwise the missing-manual notice. The default constructor passes the
 * application's resource folder and an opener that hands addresses to QDesktopServices.
 */
#include "Windows/OstrelHelpView.h"

#include "Support/OstrelResourceFolder.h"
#include "Windows/ContentUnavailableManual.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QVBoxLayout>

OstrelHelpView::OstrelHelpView(QWidget* parent)
    : OstrelHelpView(
          OstrelResourceFolder::path(), [](const QUrl& url) { QDesktopServices::openUrl(url); }, parent) {}

OstrelHelpView::OstrelHelpView(const std::optional<QString>& resourceFolder,
                               OstrelManualBrowser::ExternalOpener opener, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(windowTitleText);
    setMinimumSize(minimumContentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The browser gets the same folder, so every later link and every loaded file is judged
    // against it.
    if (const std::optional<QString> manual = manualPath(resourceFolder)) {
        m_browser =
            new OstrelManualBrowser(QUrl::fromLocalFile(*manual), resourceFolder, std::move(opener), this);
        layout->addWidget(m_browser);
    } else {
        layout->addWidget(new ContentUnavailableManual(this));
    }
}

std::optional<QString> OstrelHelpView::manualPath(const std::optional<QString>& resourceFolder) {
    if (!resourceFolder || resourceFolder->isEmpty()) {
        return std::nullopt;
    }
    const QString path = QDir(*resourceFolder).filePath(manualRelativePath);
    // isFile is false for a directory or a missing path, so either one gives the notice.
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    return path;
}
