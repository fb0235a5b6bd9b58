/*
 * Carries out the library's file operations directly on the POSIX file system: reading a regular
 * file, writing one atomically, making folders and renaming. standard() bundles these four
 * functions into an OstrelLibraryFiles, so code that takes that bundle can be given other
 * functions instead.
 */
#include "Files/AtomicFile.h"
#include "Files/RegularFile.h"
#include "Storage/OstrelLibraryFiles.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

[[noreturn]] void throwSystemError(int error, const std::filesystem::path& path) {
    // Falls back to EIO when the error number is zero, so the thrown error never carries a success
    // code.
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), path.string());
}

} // namespace

OstrelLibraryFiles OstrelLibraryFiles::standard() {
    return {&readFile, &writeAtomically, &makeDirectories, &renameReplacing};
}

std::optional<std::string> OstrelLibraryFiles::readFile(const std::filesystem::path& location) {
    try {
        return zi3::readRegularFile(location);
    } catch (const std::system_error& error) {
        // A missing file is the only failure that reads as no contents; every other failure is
        // rethrown to the caller.
        if (error.code() == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        throw;
    }
}

void OstrelLibraryFiles::writeAtomically(std::string_view bytes, const std::filesystem::path& location) {
    zi3::writeFileAtomically(bytes, location);
}

void OstrelLibraryFiles::makeDirectories(const std::filesystem::path& location) {
    std::error_code error;
    std::filesystem::create_directories(location, error);
    if (error) {
        throwSystemError(error.value(), location);
    }
}

void OstrelLibraryFiles::renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The error names the destination, not the source.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throwSystemError(errno, to);
    }
}
