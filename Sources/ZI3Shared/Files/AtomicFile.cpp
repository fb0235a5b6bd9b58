#include "Files/AtomicFile.h"

#include "Text/ZI3UUID.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zi3 {

namespace {

[[noreturn]] void throwSystemError(int error, const std::filesystem::path& path) {
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), path.string());
}

void writeAll(int descriptor, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemError(errno, path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

// A rename is durable only once the folder that records it is on the disk.
void syncFolder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        throwSystemError(errno, folder);
    }
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    // Some file systems cannot flush a folder at all; there is nothing more to do on them.
    if (result != 0 && error != EINVAL) {
        throwSystemError(error, folder);
    }
}

} // namespace

void writeFileAtomically(std::string_view bytes, const std::filesystem::path& location) {
    const std::filesystem::path folder = location.has_parent_path() ? location.parent_path() : ".";
    struct stat existing {};
    const bool replacesFile = ::stat(location.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    // The temporary file lives in the target's folder, so that the rename stays on one file system.
    const std::filesystem::path temporary =
        folder / (std::string(atomicWriteTemporaryPrefix) + ZI3UUID::random().string() +
                  std::string(atomicWriteTemporarySuffix));
    const int descriptor =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (descriptor < 0) {
        throwSystemError(errno, location);
    }
    try {
        try {
            if (replacesFile && ::fchmod(descriptor, existing.st_mode & 07777) != 0) {
                throwSystemError(errno, location);
            }
            writeAll(descriptor, bytes, location);
            // The bytes must be on the disk before the name points at them, or a power loss could
            // leave an empty or torn file under the location's name.
            if (::fsync(descriptor) != 0) {
                throwSystemError(errno, location);
            }
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        // A failed close can mean lost bytes on some file systems, so it fails the write.
        if (::close(descriptor) != 0) {
            throwSystemError(errno, location);
        }
        if (::rename(temporary.c_str(), location.c_str()) != 0) {
            throwSystemError(errno, location);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    syncFolder(folder);
}

} // namespace zi3
