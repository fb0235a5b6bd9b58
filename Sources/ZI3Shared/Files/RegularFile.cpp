#include "Files/RegularFile.h"

#include "Preset/ZI3PresetError.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zi3 {

namespace {

const char* const notRegularFile = "Choose a regular Tambrook preset, setlist or library file.";
const char* const tooLarge = "File exceeds the 10 MB limit.";

[[noreturn]] void throwSystemError(int error, const std::filesystem::path& path) {
    throw std::system_error(error != 0 ? error : EIO, std::generic_category(), path.string());
}

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) noexcept : m_descriptor(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // A failure to close a file that was only read loses nothing, so it is ignored.
    ~FileDescriptor() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    int get() const noexcept { return m_descriptor; }

private:
    int m_descriptor;
};

} // namespace

std::string readRegularFile(const std::filesystem::path& path) {
    // The kind is judged before the file is opened: opening a socket fails with a misleading error,
    // and opening some devices already has effects.
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) {
        throwSystemError(errno, path);
    }
    if (!S_ISREG(metadata.st_mode)) {
        throw ZI3PresetError(notRegularFile);
    }
    // Non-blocking, and judged again on the open descriptor: the path may have been replaced by a FIFO
    // since the first look, and opening or reading one must never wait for a writer.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        throwSystemError(errno, path);
    }
    if (::fstat(file.get(), &metadata) != 0) {
        throwSystemError(errno, path);
    }
    if (!S_ISREG(metadata.st_mode)) {
        throw ZI3PresetError(notRegularFile);
    }
    const auto size = static_cast<std::size_t>(std::max<off_t>(metadata.st_size, 0));
    if (size > maximumFileBytes) {
        throw ZI3PresetError(tooLarge);
    }
    // The file may grow while it is read; one byte beyond the limit is enough to tell.
    const std::size_t limit = maximumFileBytes + 1;
    std::string bytes(std::min(limit, size + 1), '\0');
    std::size_t length = 0;
    while (length < limit) {
        if (length == bytes.size()) {
            bytes.resize(std::min(limit, bytes.size() * 2));
        }
        const ssize_t count = ::read(file.get(), bytes.data() + length, bytes.size() - length);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemError(errno, path);
        }
        if (count == 0) {
            break;
        }
        length += static_cast<std::size_t>(count);
    }
    if (length > maximumFileBytes) {
        throw ZI3PresetError(tooLarge);
    }
    bytes.resize(length);
    return bytes;
}

} // namespace zi3
