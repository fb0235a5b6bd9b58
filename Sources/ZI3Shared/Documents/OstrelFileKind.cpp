/*
 * Maps each document kind to its file extension and to the folder name kept for it. A value
 * outside the three enumerators falls through both switches to the preset extension and folder.
 */
#include "Documents/OstrelFileKind.h"

namespace zi3 {

std::string_view fileExtension(OstrelFileKind kind) noexcept {
    switch (kind) {
    case OstrelFileKind::preset:
        return "ostlpres";
    case OstrelFileKind::setlist:
        return "ostlset";
    case OstrelFileKind::library:
        return "ostllib";
    }
    return "ostlpres";
}

std::string_view folder(OstrelFileKind kind) noexcept {
    switch (kind) {
    case OstrelFileKind::preset:
        return "Presets";
    case OstrelFileKind::setlist:
        return "Setlists";
    case OstrelFileKind::library:
        return "Backups";
    }
    return "Presets";
}

} // namespace zi3
