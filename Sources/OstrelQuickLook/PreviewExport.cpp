#include "PreviewExport.h"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <system_error>
#include <unistd.h>

namespace quicklook {

namespace {

[[noreturn]] void throwFileError(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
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
}

// Makes the folder's last change durable; the files are complete already, so a folder that cannot be
// synchronised costs at most their names after a power loss and is not reported.
void synchroniseFolder(const std::filesystem::path& folder) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

std::string base64(std::string_view bytes) {
    const std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(size, '\0');
    sodium_bin2base64(text.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the terminating zero that the encoder writes.
    text.resize(size - 1);
    return text;
}

std::string inlineAttachments(std::string page, const PreviewAttachments& attachments) {
    for (const auto& [key, attachment] : attachments) {
        const std::string reference = "src=\"cid:" + key + "\"";
        const std::string inlined =
            "src=\"data:" + attachment.contentType + ";base64," + base64(attachment.data) + "\"";
        for (std::size_t position = page.find(reference); position != std::string::npos;
             position = page.find(reference, position + inlined.size())) {
            page.replace(position, reference.size(), inlined);
        }
    }
    return page;
}

void writeFileWhole(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // A hidden name of this process in the same folder, so that the rename stays on one file system; a
    // name left by an earlier process that died is stepped over.
    const std::string stem = "." + path.filename().string() + "." + std::to_string(::getpid()) + ".";
    constexpr int maximumAttempts = 100;
    std::filesystem::path temporary;
    int descriptor = -1;
    for (int attempt = 0; descriptor < 0; ++attempt) {
        temporary = folder / (stem + std::to_string(attempt) + ".tmp");
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (descriptor < 0 && (errno != EEXIST || attempt + 1 == maximumAttempts)) {
            throwFileError(errno, path);
        }
    }
    try {
        try {
            writeAll(descriptor, bytes, path);
            if (::fsync(descriptor) != 0) {
                throwFileError(errno, path);
            }
        } catch (...) {
            ::close(descriptor);
            throw;
        }
        // A failed close can mean lost bytes on some file systems, so it fails the write.
        if (::close(descriptor) != 0) {
            throwFileError(errno, path);
        }
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            throwFileError(errno, path);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    synchroniseFolder(folder);
}

void writePreviewFolder(const std::filesystem::path& folder, const std::string& page,
                        const PreviewAttachments& attachments) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw std::system_error(error, folder.string());
    }
    // The page goes last: once it is there, so is every image it was made with.
    for (const auto& [key, attachment] : attachments) {
        assert(!key.empty() && key.find('/') == std::string::npos);
        writeFileWhole(folder / (key + ".png"), attachment.data);
    }
    writeFileWhole(folder / "index.html", inlineAttachments(page, attachments));
}

} // namespace quicklook
