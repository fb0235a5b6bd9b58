/*
 * Answers questions about a preset's navigation and control switches, edits its switch mappings in
 * place, and chooses the output for an outgoing MIDI message. The edits change fields directly and
 * do not call validate, so callers that need a valid preset check it afterwards. output first
 * trusts the switch that produced a message, then matches the message's status, channel and first
 * data byte against the switches, then against the expression pedal, and falls back to mac.
 */
#include "Preset/ZI3MIDIPreset.h"

bool ZI3MIDIPreset::hasPresetNavigation() const noexcept {
    return prevSwitchIndex.has_value() || nextSwitchIndex.has_value();
}

// An absent optional never equals an index, so a role that is not assigned matches nothing.
bool ZI3MIDIPreset::isControlSwitch(std::int64_t index) const noexcept {
    return prevSwitchIndex == index || nextSwitchIndex == index || resetSwitchIndex == index;
}

// The new channel also becomes defaultChannel and the expression pedal's channel, so all three
// stay in step.
void ZI3MIDIPreset::applyChannelToAllSwitches(std::int64_t channel) {
    defaultChannel = channel;
    for (ZI3SwitchMapping& mapping : switches) {
        mapping.channel = channel;
    }
    if (expression) {
        expression->channel = channel;
    }
}

// Fields the update leaves absent keep their current values. When no switch has this index,
// nothing changes.
void ZI3MIDIPreset::updateSwitch(std::int64_t index, const ZI3SwitchUpdate& update) {
    for (ZI3SwitchMapping& mapping : switches) {
        if (mapping.index != index) {
            continue;
        }
        mapping.type = update.type.value_or(mapping.type);
        mapping.behavior = update.behavior.value_or(mapping.behavior);
        mapping.channel = update.channel.value_or(mapping.channel);
        mapping.number = update.number.value_or(mapping.number);
        mapping.onValue = update.onValue.value_or(mapping.onValue);
        mapping.offValue = update.offValue.value_or(mapping.offValue);
        // A program change is sent on press only, so it can have no other settings.
        if (mapping.type == ZI3MIDIAction::programChange) {
            mapping.behavior = ZI3SwitchBehavior::momentary;
            mapping.onValue = 127;
            mapping.offValue = 0;
        }
        return; // only the first switch with this index
    }
}

ZI3MIDIOutput ZI3MIDIPreset::output(std::span<const std::uint8_t> bytes,
                                    std::optional<std::int64_t> sourceIndex) const noexcept {
    // A message of one byte or none has no data byte to match, so it always goes to mac.
    if (bytes.size() < 2) {
        return ZI3MIDIOutput::mac;
    }
    // A known source wins even when the bytes would match another switch, and an unknown index
    // falls through to matching by content.
    if (sourceIndex) {
        for (const ZI3SwitchMapping& mapping : switches) {
            if (mapping.index == *sourceIndex) {
                return mapping.output.value_or(ZI3MIDIOutput::mac);
            }
        }
    }
    // For example, bytes 0xB1 0x14 give kind 0xB (control change), channel 2 and data 20, which
    // matches a cc switch on channel 2 with number 20.
    const std::uint8_t kind = bytes[0] >> 4;
    const std::int64_t channel = (bytes[0] & 0x0F) + 1;
    const std::int64_t data = bytes[1];
    for (const ZI3SwitchMapping& mapping : switches) {
        if (mapping.channel != channel || mapping.number != data) {
            continue;
        }
        // Note Off (0x8) and Note On (0x9) both belong to a note switch.
        const bool typeFits = (mapping.type == ZI3MIDIAction::cc && kind == 0xB) ||
                              (mapping.type == ZI3MIDIAction::note && (kind == 0x8 || kind == 0x9)) ||
                              (mapping.type == ZI3MIDIAction::programChange && kind == 0xC);
        if (typeFits) {
            return mapping.output.value_or(ZI3MIDIOutput::mac);
        }
    }
    // Switches are checked before this, so a switch with the same controller and channel takes the
    // message.
    if (kind == 0xB && expression && expression->channel == channel && expression->controller == data) {
        return expression->output.value_or(ZI3MIDIOutput::mac);
    }
    return ZI3MIDIOutput::mac;
}
