#pragma once

#include "PreviewReply.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// A preview written out as a folder that a browser opens on its own: index.html with its images inside.
namespace quicklook {

using PreviewAttachments = std::map<std::string, PreviewReplyAttachment>;

// Base64 in its original alphabet, with padding.
std::string base64(std::string_view bytes);

// The page with each src="cid:<key>" of an attached image turned into a data: URI of that image. The
// page's own policy allows only cid: and data: images, so a reference to a file beside it would stay
// blank. Nothing else of the page changes; references to images that are not attached stay as they are.
std::string inlineAttachments(std::string page, const PreviewAttachments& attachments);

// Creates the folder with its parents when needed and writes "<key>.png" for each attachment, then
// index.html with the attachments inlined. Each file is written whole (zi3::writeFileAtomically), so a
// failure leaves either the earlier file or none; failures are std::system_error naming the folder or
// file.
void writePreviewFolder(const std::filesystem::path& folder, const std::string& page,
                        const PreviewAttachments& attachments);

} // namespace quicklook
