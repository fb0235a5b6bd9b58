/*
 * Checks a preset against the rules the rest of the code relies on, and throws a ZI3PresetError at
 * the first rule that fails. It checks the header fields first, then each switch in order, and
 * finally the expression pedal. While walking the switches, it collects one destination per CC or
 * note message, so that two switches sending the same message cannot send it to different outputs,
 * and the expression CC cannot reuse a switch's CC.
 */
#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetError.h"
#include "Text/UnicodeText.h"

#include <map>
#include <set>
#include <string>

namespace {

// Both bounds are inclusive.
bool within(std::int64_t value, std::int64_t minimum, std::int64_t maximum) noexcept {
    return value >= minimum && value <= maximum;
}

std::string switchPrefix(std::int64_t index) {
    return "Switch " + std::to_string(index) + ": ";
}

} // namespace

// The checks run in a fixed order, so a preset with several faults always reports the same first
// one.
void ZI3MIDIPreset::validate() const {
    if (version != 1) {
        throw ZI3PresetError("Unsupported preset version: " + std::to_string(version) + "; expected 1");
    }
    // A name of only spaces or newlines counts as empty.
    if (zi3::unicode::trimmingWhitespaceAndNewlines(name).empty()) {
        throw ZI3PresetError("Preset name must not be empty");
    }
    if (!within(defaultChannel, 1, 16)) {
        throw ZI3PresetError("defaultChannel must be 1...16 (got " + std::to_string(defaultChannel) + ")");
    }
    if (prevSwitchIndex && !within(*prevSwitchIndex, 1, 8)) {
        throw ZI3PresetError("prevSwitchIndex must be 1...8 (got " + std::to_string(*prevSwitchIndex) + ")");
    }
    if (nextSwitchIndex && !within(*nextSwitchIndex, 1, 8)) {
        throw ZI3PresetError("nextSwitchIndex must be 1...8 (got " + std::to_string(*nextSwitchIndex) + ")");
    }
    if (prevSwitchIndex && nextSwitchIndex && *prevSwitchIndex == *nextSwitchIndex) {
        throw ZI3PresetError("PREV and NEXT must use different footswitches");
    }
    if (resetSwitchIndex && *resetSwitchIndex != 9) {
        throw ZI3PresetError("RESET can only use toe switch 9.");
    }

    // Each index is looked up before it is inserted, so a repeated index fails on its second
    // occurrence.
    std::set<std::int64_t> seenIndices;
    // Message key ("cc:1:20", "note:1:60") to the destination of the switches that send it.
    std::map<std::string, ZI3MIDIOutput> destinations;
    for (const ZI3SwitchMapping& mapping : switches) {
        if (!within(mapping.index, 1, 9) || seenIndices.contains(mapping.index)) {
            throw ZI3PresetError("Switch indices must be unique and within 1...9 (got " +
                                 std::to_string(mapping.index) + ")");
        }
        seenIndices.insert(mapping.index);
        if (!within(mapping.channel, 1, 16) || !within(mapping.number, 0, 127) ||
            !within(mapping.onValue, 0, 127) || !within(mapping.offValue, 0, 127)) {
            throw ZI3PresetError(switchPrefix(mapping.index) +
                                 "channel must be 1...16; number and values must be 0...127");
        }
        // A velocity of 0 would make Note On act as a release.
        if (mapping.type == ZI3MIDIAction::note && mapping.onValue == 0) {
            throw ZI3PresetError(switchPrefix(mapping.index) + "Note On velocity must be 1...127");
        }
        // Equal values would make pressing and releasing send the same message.
        if (mapping.type == ZI3MIDIAction::cc && mapping.onValue == mapping.offValue) {
            throw ZI3PresetError(switchPrefix(mapping.index) + "CC onValue and offValue must differ");
        }
        if (mapping.type == ZI3MIDIAction::programChange) {
            if (mapping.behavior == ZI3SwitchBehavior::toggle || mapping.onValue != 127 ||
                mapping.offValue != 0) {
                throw ZI3PresetError(switchPrefix(mapping.index) +
                                     "programChange sends on press only; omit behavior/onValue/offValue or "
                                     "keep their defaults");
            }
            // Program changes never enter destinations, so the expression check below cannot
            // collide with them.
            continue; // program changes may be shared between destinations freely
        }
        // For example, a cc switch on channel 1 with number 20 gives "cc:1:20", using the
        // enumeration's JSON text.
        const std::string key = std::string(zi3::jsonText(mapping.type)) + ":" +
                                std::to_string(mapping.channel) + ":" + std::to_string(mapping.number);
        const ZI3MIDIOutput destination = mapping.output.value_or(ZI3MIDIOutput::mac);
        // The first switch fixes the destination of a key. An absent output counts as mac, so
        // absent and explicit mac agree.
        const auto [existing, inserted] = destinations.try_emplace(key, destination);
        if (!inserted && existing->second != destination) {
            throw ZI3PresetError(switchPrefix(mapping.index) +
                                 "shared CC/note numbers must use the same output destination");
        }
    }

    if (expression) {
        if (!within(expression->channel, 1, 16) || !within(expression->controller, 0, 127)) {
            throw ZI3PresetError("Expression channel must be 1...16 and controller must be 0...127");
        }
        if (!within(expression->rawMinimum, 0, 65535) || !within(expression->rawMaximum, 0, 65535) ||
            expression->rawMinimum >= expression->rawMaximum) {
            throw ZI3PresetError(
                "Expression rawMinimum/rawMaximum must be 0...65535, with minimum < maximum");
        }
        // Built in the same format as a cc switch key, so a pedal on channel 1, controller 20
        // collides with that switch. A note switch with the same numbers has a "note:" key and
        // does not collide.
        const std::string key =
            "cc:" + std::to_string(expression->channel) + ":" + std::to_string(expression->controller);
        if (destinations.contains(key)) {
            throw ZI3PresetError("Expression CC overlaps a switch CC; use a different controller or channel");
        }
    }
}
