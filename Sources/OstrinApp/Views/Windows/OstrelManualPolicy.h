#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// What the manual browser does with one navigation.
enum class OstrelManualDecision {
    allow,               // show it in the browser
    cancel,              // do nothing
    openOutsideAndCancel // hand the address to the desktop (browser, mail, Markdown editor), stay put
};

// How the navigation came about: a click on a link, or anything else (the first load, a redirect).
enum class OstrelManualNavigation { linkClick, other };

// The manual shows the application's own files and nothing else. A file counts as inside the resource
// folder only when its real path, with every symbolic link and ".." resolved, lies under the folder's
// real path; a file that does not exist has no real path and counts as outside.
namespace OstrelManualPolicy {

// The decision for `url` (absolute; resolve a relative link against the current page first).
// `resourceFolder` is the application's resource folder, when it has one.
OstrelManualDecision decide(const QUrl& url, OstrelManualNavigation navigation,
                            const std::optional<QString>& resourceFolder);

// True when `url` names an existing file under `resourceFolder`, judged on real paths.
bool isInsideResourceFolder(const QUrl& url, const std::optional<QString>& resourceFolder);

} // namespace OstrelManualPolicy
