#include "PreviewProvider.h"

#include "Documents/OstrelPreview.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

// Closes the descriptor when the scope ends; a failure to close a file that was only read loses
// nothing.
class ReadDescriptor {
public:
    explicit ReadDescriptor(int descriptor) noexcept : m_descriptor(descriptor) {}
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    ~ReadDescriptor() {
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
        }
    }
    int get() const noexcept { return m_descriptor; }

private:
    int m_descriptor;
};

// The whole image, or nothing when the resource folder has no such file. Any other failure is an
// image that exists but cannot be read.
std::optional<std::string> readImage(const std::filesystem::path& path) {
    const ReadDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw std::system_error(errno, std::generic_category(), path.string());
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), path.string());
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string createPage(PreviewReply& reply, const std::filesystem::path& file,
                       const std::filesystem::path& resourceFolder) {
    // The document comes first, so that a file that is no document is reported as such whatever
    // state the images are in.
    const OstrelDocument document = OstrelPreview::read(file);

    // Everything is gathered before the reply is touched: a failing image must leave it as it was.
    std::map<std::string, PreviewReplyAttachment> attachments;
    for (const std::string_view name : PreviewProvider::attachmentNames) {
        std::optional<std::string> image = readImage(resourceFolder / (std::string(name) + ".png"));
        if (image) {
            attachments.emplace(
                std::string(name),
                PreviewReplyAttachment{std::move(*image), std::string(PreviewProvider::pngContentType)});
        }
    }

    reply.attachments = std::move(attachments);
    reply.stringEncoding = PreviewStringEncoding::utf8;
    reply.title = OstrelPreview::title(document);
    return OstrelPreview::html(document);
}

} // namespace

PreviewProvider::PreviewProvider(std::filesystem::path resourceFolder)
    : m_resourceFolder(std::move(resourceFolder)) {}

PreviewReply PreviewProvider::providePreview(const std::filesystem::path& file) const {
    PreviewReply reply;
    reply.contentType = std::string(htmlContentType);
    reply.contentSize = contentSize;
    reply.dataCreation = [file, resourceFolder = m_resourceFolder](PreviewReply& target) {
        return createPage(target, file, resourceFolder);
    };
    return reply;
}
