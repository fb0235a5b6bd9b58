/*
 * Builds the user-facing message of a FileError from its kind and file name, and keeps the kind
 * and path for callers to inspect.
 */
#include "Storage/FileError.h"

namespace {

std::string describe(FileErrorKind kind, const std::filesystem::path& path) {
    // Only the file name is shown, in curly quotes; an empty path gives the unnamed form.
    const std::string file =
        path.empty() ? "The file" : "The file \u201C" + path.filename().string() + "\u201D";
    switch (kind) {
    case FileErrorKind::corruptFile:
        return file + " could not be opened because it is not in the expected format.";
    case FileErrorKind::noSuchFile:
        return file + " could not be opened because it does not exist.";
    case FileErrorKind::writeUnknown:
        return file + " could not be saved.";
    case FileErrorKind::fileExists:
        return file + " could not be saved because another file already has that name.";
    }
    // Reached only for a value outside the listed enumerators.
    return file + " could not be used.";
}

} // namespace

FileError::FileError(FileErrorKind kind, const std::filesystem::path& path)
    : std::runtime_error(describe(kind, path)), m_kind(kind), m_path(path) {}
