#pragma once

#include "PreviewReply.h"

#include <array>
#include <filesystem>
#include <string_view>

// Answers a preview request for a preset, setlist or library file with the document's HTML page and the
// two header images it refers to. It reads only the file it is given and the images of its resource
// folder, writes nothing and keeps nothing between previews.
class PreviewProvider final {
public:
    // The images attached to every page, in the order they are looked up; each is "<name>.png" in the
    // resource folder and is attached under its name.
    static constexpr std::array<std::string_view, 2> attachmentNames{"Tambrook-Wordmark", "Tambrook-Icon"};

    static constexpr std::string_view htmlContentType = "text/html";
    static constexpr std::string_view pngContentType = "image/png";
    static constexpr PreviewContentSize contentSize{900, 740};

    explicit PreviewProvider(std::filesystem::path resourceFolder);

    // The reply for one file, made without touching the disk. Its data step reads the document, then the
    // images; a document error, or an image that exists but cannot be read, fails the step with that
    // error and nothing set on the reply. A missing image is left out.
    PreviewReply providePreview(const std::filesystem::path& file) const;

private:
    std::filesystem::path m_resourceFolder;
};
