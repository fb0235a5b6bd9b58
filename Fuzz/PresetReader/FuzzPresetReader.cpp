// The strict preset reader, as a preset file or a request's preset reaches it. A preset that reads is
// valid, and writing and reading it back gives the same preset with the same id.

#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<ZI3MIDIPreset> preset;
    try {
        preset = ZI3MIDIPreset::fromJSONText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ZI3DecodingError&) {
        return 0;
    } catch (const ZI3PresetError&) {
        return 0;
    }
    const ZI3MIDIPreset again = ZI3MIDIPreset::fromJSON(preset->toJSON());
    if (!(again == *preset) || !(again.id == preset->id)) {
        std::abort();
    }
    return 0;
}
