// The reset-trigger reader. A trigger that reads writes and reads back unchanged, and its check and its
// matching take whatever values it holds (the reader checks no ranges): the matching is tried with a
// word of the trigger's own kind, channel and number, its last data byte taken from the input's size.

#include "MIDI/ZI3ResetTrigger.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<ZI3ResetTrigger> trigger;
    try {
        trigger = ZI3ResetTrigger::fromJSON(
            zi3::parseJSON(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const ZI3DecodingError&) {
        return 0;
    }
    if (!(ZI3ResetTrigger::fromJSON(trigger->toJSON()) == *trigger)) {
        std::abort();
    }
    try {
        trigger->validate();
    } catch (const ZI3PresetError&) {
    }
    const std::uint32_t status = trigger->type == ZI3MIDIAction::cc              ? 0xB0
                                 : trigger->type == ZI3MIDIAction::programChange ? 0xC0
                                                                                 : 0x90;
    const auto channelNibble =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(trigger->channel) - 1) & 0x0F);
    const auto number = static_cast<std::uint32_t>(static_cast<std::uint64_t>(trigger->number) & 0x7F);
    const std::uint32_t word = 0x20000000 | ((status | channelNibble) << 16) | (number << 8) | (size & 0x7F);
    static_cast<void>(trigger->target(word));
    return 0;
}
