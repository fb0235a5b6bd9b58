#include "Storage/StandardFolders.h"

#include <QFile>
#include <QStandardPaths>

namespace {

std::filesystem::path location(QStandardPaths::StandardLocation kind) {
    return std::filesystem::path(QFile::encodeName(QStandardPaths::writableLocation(kind)).toStdString());
}

} // namespace

StandardFolders StandardFolders::system() {
    // The generic location, not the per-application one: the storage layout below it already names the
    // application's own folder.
    return {location(QStandardPaths::GenericDataLocation), location(QStandardPaths::DocumentsLocation)};
}
