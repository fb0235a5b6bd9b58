// The client's side: one frame's payload decoded as a response or a telemetry event. What decodes must
// also write and read back to the same JSON, since the service writes exactly such messages.

#include "Link/ZI3IPCResponse.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<ZI3ServerMessage> message;
    try {
        message = ZI3ServerMessage::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ZI3DecodingError&) {
        return 0;
    } catch (const ZI3PresetError&) {
        return 0;
    }
    if (ZI3ServerMessage::decode(message->encode()).toJSON() != message->toJSON()) {
        std::abort();
    }
    return 0;
}
