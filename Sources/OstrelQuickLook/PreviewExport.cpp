/*
 * Turns a preview page and its images into a folder a browser can open. base64 encodes image bytes
 * with libsodium. inlineAttachments uses it to swap each attached image's cid: reference for a
 * data: URI. writePreviewFolder writes every attachment as "<key>.png" and then the inlined page
 * as index.html, each file written atomically.
 */
#include "PreviewExport.h"

#include "Files/AtomicFile.h"

#include <cassert>
#include <sodium.h>
#include <system_error>

namespace quicklook {

std::string base64(std::string_view bytes) {
    // Five input bytes give 8 characters plus the zero, so size is 9 and the text ends up 8 long.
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
        // The search resumes after the text just inserted, so a data: URI that was put in is never
        // scanned again.
        for (std::size_t position = page.find(reference); position != std::string::npos;
             position = page.find(reference, position + inlined.size())) {
            page.replace(position, reference.size(), inlined);
        }
    }
    return page;
}

void writePreviewFolder(const std::filesystem::path& folder, const std::string& page,
                        const PreviewAttachments& attachments) {
    std::error_code error;
    // With an error code, a failure reaches the caller as the error; a folder that already exists
    // is no error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw std::system_error(error, folder.string());
    }
    // The page goes last: once it is there, so is every image it was made with.
    for (const auto& [key, attachment] : attachments) {
        // Each key becomes a file name inside the folder, so it must be non-empty and hold no
        // slash; the assert checks this only when NDEBUG is not defined.
        assert(!key.empty() && key.find('/') == std::string::npos);
        zi3::writeFileAtomically(attachment.data, folder / (key + ".png"));
    }
    zi3::writeFileAtomically(inlineAttachments(page, attachments), folder / "index.html");
}

} // namespace quicklook
