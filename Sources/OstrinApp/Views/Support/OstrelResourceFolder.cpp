/*
 * Builds the resource folder's path from the running program's folder: the relative part is
 * appended, the result is cleaned, and files are looked up inside it.
 */
#include "Support/OstrelResourceFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace OstrelResourceFolder {

QString forProgramFolder(const QString& programFolder) {
    return QDir::cleanPath(programFolder + QLatin1Char('/') + relativeToProgram);
}

QString path() {
    return forProgramFolder(QCoreApplication::applicationDirPath());
}

QString file(const QString& relativePath) {
    return QDir(path()).filePath(relativePath);
}

} // namespace OstrelResourceFolder
