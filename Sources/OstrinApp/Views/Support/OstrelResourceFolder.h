#pragma once

#include <QString>

// The application's resource folder (pictures, the manual): "share/tambrook-midi" beside the folder of
// the running program, <prefix>/share/tambrook-midi for a program in <prefix>/bin. The build tree keeps
// the same layout, so a program run from the build finds the copied resources the same way.
namespace OstrelResourceFolder {

inline const QString relativeToProgram = QStringLiteral("../share/tambrook-midi");

// The folder for a program in `programFolder`, cleaned ("/usr/bin" gives "/usr/share/tambrook-midi").
QString forProgramFolder(const QString& programFolder);

// The folder of the running program (its location read from the system, not from argv).
QString path();

// A file in the folder, by a relative path such as "Tambrook-Wordmark.png".
QString file(const QString& relativePath);

} // namespace OstrelResourceFolder
