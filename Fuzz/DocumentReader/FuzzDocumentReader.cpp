// The document reader, as an imported file or the library file reaches it. A document that reads must
// read again from its own bytes to the same presets, and the writer, started from it as the application
// starts it, must produce a document that its reader takes.

#include "Documents/OstrelDocument.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

namespace {

// Same kind and same presets in the same order, ids included. The display order is not compared: the
// writer puts the presets in the order it is given them.
bool samePresets(const OstrelDocument& left, const OstrelDocument& right) {
    if (left.kind() != right.kind() || left.presets().size() != right.presets().size()) {
        return false;
    }
    for (std::size_t position = 0; position < left.presets().size(); ++position) {
        if (!(left.presets()[position] == right.presets()[position]) ||
            !(left.presets()[position].id == right.presets()[position].id)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<OstrelDocument> document;
    try {
        document.emplace(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ZI3PresetError&) {
        return 0;
    } catch (const ZI3DecodingError&) {
        return 0;
    }
    const OstrelDocument reread(document->encoded());
    if (!samePresets(reread, *document) || reread.order() != document->order()) {
        std::abort();
    }
    std::map<ZI3UUID, nlohmann::json> originals;
    const auto objects = document->presetObjects();
    for (std::size_t position = 0; position < objects.size(); ++position) {
        originals.emplace(document->presets()[position].id, objects[position]);
    }
    const OstrelDocument written =
        OstrelDocument::make(document->kind(), "Fuzz", document->presets(), originals, document->raw);
    if (!samePresets(written, *document)) {
        std::abort();
    }
    return 0;
}
