#include "Files/RegularFile.h"
#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/JSONWriting.h"
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// Closes the descriptor when the scope ends, whatever way it ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) noexcept : m_descriptor(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    int get() const noexcept { return m_descriptor; }
    bool valid() const noexcept { return m_descriptor >= 0; }

private:
    int m_descriptor;
};

[[noreturn]] void throwFileError(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

std::string invalidJSONText(const std::filesystem::path& path, const std::string& decodingError) {
    return "Invalid preset JSON at " + path.string() + ": " + decodingError;
}

void writeAll(int descriptor, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError(errno, path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    if (::fsync(descriptor) != 0) {
        throwFileError(errno, path);
    }
}

// Writes the bytes to a new file at `path` and never replaces an existing one. The bytes go to
// an unnamed file first, which gets its name only once it is complete, so that no reader ever
// sees half a preset and a failure leaves nothing behind.
void writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    const FileDescriptor unnamed(::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (unnamed.valid()) {
        writeAll(unnamed.get(), bytes, path);
        const std::string procPath = "/proc/self/fd/" + std::to_string(unnamed.get());
        if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            throwFileError(errno, path);
        }
        return;
    }
    // File systems without unnamed files: create the file exclusively and remove it again when
    // the write fails.
    const FileDescriptor named(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
    if (!named.valid()) {
        throwFileError(errno, path);
    }
    try {
        writeAll(named.get(), bytes, path);
    } catch (...) {
        ::unlink(path.c_str());
        throw;
    }
}

} // namespace

ZI3MIDIPreset ZI3MIDIPreset::load(const std::filesystem::path& path) {
    const std::string content = zi3::readRegularFile(path);
    try {
        return fromJSONText(content);
    } catch (const ZI3DecodingError& error) {
        throw ZI3PresetError(invalidJSONText(path, error.what()));
    }
}

void ZI3MIDIPreset::save(const std::filesystem::path& path) const {
    validate();
    const std::string text = zi3::writeJSON(toJSON(), {.layout = zi3::JSONLayout::prettyPrinted,
                                                       .slashes = zi3::SlashEscaping::unescaped}) +
                             "\n";
    writeNewFile(path, text);
}
