/*
 * Turns controller events into MIDI 1.0 messages for the one active preset. It also keeps a
 * per-address memory of control change values, so that switch lights, resets and restores agree
 * with what the receiver last heard. Presses and releases go through switchPressed and
 * switchReleased, pedal readings through analogChanged and incoming packets through
 * receiveCCFeedback. These share m_pressed, m_active and m_rememberedCC, a table indexed by
 * CCAddress::slot that survives preset changes and records which preset and switch last wrote each
 * address. The reset and restore methods collect their routed messages first and change state
 * afterwards, while replacePreset and updateActiveDefaults swap the preset and then refresh the
 * saved defaults of remembered entries.
 */
#include "Engine/ZI3MIDIMappingEngine.h"

#include "Preset/ZI3PresetError.h"

#include <algorithm>
#include <cassert>
#include <type_traits>
#include <utility>

namespace {

// Only analog channel 3 is read as the expression pedal; readings on any other channel produce no
// message.
constexpr std::int64_t expressionPedalChannel = 3;
// Also sizes the fixed array in SwitchOrder and bounds the index loops that apply note state after
// a reset or restore.
constexpr std::size_t maximumSwitchesPerPreset = 9;

// Channel is 1-based and the low nibble holds channel minus one. Base 0xB0 on channel 1 gives
// 0xB0, and on channel 16 gives 0xBF. The mask wraps anything else, so channel 17 also gives 0xB0.
constexpr std::uint8_t statusByte(std::uint8_t base, std::int64_t channel) noexcept {
    return static_cast<std::uint8_t>(base | ((channel - 1) & 0x0F));
}

// Keeps the low seven bits, so 128 becomes 0 and 200 becomes 72.
constexpr std::uint8_t dataByte(std::int64_t value) noexcept {
    return static_cast<std::uint8_t>(value & 0x7F);
}

// Decides whether a controller number, and with it an address, has a slot at all.
constexpr bool isDataByte(std::int64_t value) noexcept {
    return value >= 0 && value <= 127;
}

// The switches of a preset in ascending index order, as positions into its list. Validation keeps
// at most nine switches with unique indices; a longer list (an unvalidated target) is cut there,
// which the callers below never meet.
struct SwitchOrder {
    std::size_t positions[maximumSwitchesPerPreset];
    std::size_t count = 0;
    const std::size_t* begin() const noexcept { return positions; }
    const std::size_t* end() const noexcept { return positions + count; }
};

SwitchOrder switchesByIndex(const ZI3MIDIPreset& preset) noexcept {
    SwitchOrder order;
    order.count = std::min(preset.switches.size(), maximumSwitchesPerPreset);
    // Insertion sort: nine elements at most, stable, and unlike std::stable_sort it never asks for
    // a buffer.
    for (std::size_t position = 0; position < order.count; ++position) {
        // The shift happens only on a strictly greater index, so equal indices keep their list
        // order. Example: indices 5, 2, 7 give positions 1, 0, 2.
        std::size_t slot = position;
        while (slot > 0 &&
               preset.switches[order.positions[slot - 1]].index > preset.switches[position].index) {
            order.positions[slot] = order.positions[slot - 1];
            --slot;
        }
        order.positions[slot] = position;
    }
    return order;
}

bool isControlChange(const ZI3SwitchMapping& mapping) noexcept {
    return mapping.type == ZI3MIDIAction::cc;
}

} // namespace

// Addresses, switch sets and message bytes.

std::size_t ZI3MIDIMappingEngine::CCAddress::slot() const noexcept {
    // Each channel takes 256 slots and each controller two neighbouring slots, Mac then DIN.
    // Example: channel 2, controller 7, DIN gives ((1×128)+7)×2+1 = 271.
    assert(channel >= 1 && channel <= 16 && isDataByte(number));
    return ((static_cast<std::size_t>(channel - 1) * 128) + static_cast<std::size_t>(number)) * 2 +
           (din ? 1 : 0);
}

// Inverse of slot. For 271: odd means DIN, 271/256+1 is channel 2, and (271/2)%128 is controller
// 7.
ZI3MIDIMappingEngine::CCAddress ZI3MIDIMappingEngine::CCAddress::fromSlot(std::size_t slot) noexcept {
    return CCAddress{.din = (slot % 2) == 1,
                     .channel = static_cast<std::int64_t>(slot / 256) + 1,
                     .number = static_cast<std::int64_t>((slot / 2) % 128)};
}

bool ZI3MIDIMappingEngine::SwitchSet::contains(std::int64_t index) const noexcept {
    // Indices outside 0 to 15 are never members, so the shift never leaves the 16 bits.
    return index >= 0 && index < 16 && (m_bits & (1u << index)) != 0;
}

// Returns false for an index already present, which is how switchPressed ignores a second press
// before a release. An out-of-range index asserts in debug builds and is refused otherwise.
bool ZI3MIDIMappingEngine::SwitchSet::insert(std::int64_t index) noexcept {
    assert(index >= 0 && index < 16);
    if (contains(index) || index < 0 || index >= 16) {
        return false;
    }
    m_bits = static_cast<std::uint16_t>(m_bits | (1u << index));
    return true;
}

// Returns whether the index was present; switchReleased uses this to ignore releases with no
// recorded press.
bool ZI3MIDIMappingEngine::SwitchSet::erase(std::int64_t index) noexcept {
    if (!contains(index)) {
        return false;
    }
    m_bits = static_cast<std::uint16_t>(m_bits & ~(1u << index));
    return true;
}

// Gives zero, one or two addresses. An absent output or mac gives the Mac side, din gives DIN, and
// both gives Mac then DIN.
ZI3MIDIMappingEngine::AddressList
ZI3MIDIMappingEngine::addresses(std::int64_t channel, std::int64_t number,
                                const std::optional<ZI3MIDIOutput>& output) noexcept {
    AddressList list;
    // Only a preset that never passed validation can name another channel or controller; such an
    // address has no slot and reaches nothing rather than someone else's memory.
    if (channel < 1 || channel > 16 || !isDataByte(number)) {
        return list;
    }
    const ZI3MIDIOutput side = output.value_or(ZI3MIDIOutput::mac);
    if (side == ZI3MIDIOutput::mac || side == ZI3MIDIOutput::both) {
        list.items[list.count++] = CCAddress{.din = false, .channel = channel, .number = number};
    }
    if (side == ZI3MIDIOutput::din || side == ZI3MIDIOutput::both) {
        list.items[list.count++] = CCAddress{.din = true, .channel = channel, .number = number};
    }
    return list;
}

ZI3MIDIMappingEngine::AddressList ZI3MIDIMappingEngine::addresses(const ZI3SwitchMapping& mapping) noexcept {
    return addresses(mapping.channel, mapping.number, mapping.output);
}

// A note uses 0x90 to turn on and 0x80 to turn off; every other type gets 0xB0. Example: note 60
// on channel 10 with onValue 100, switched on, gives 0x99 0x3C 0x64.
ZI3MIDIMessage ZI3MIDIMappingEngine::switchMessage(const ZI3SwitchMapping& mapping, bool on) noexcept {
    std::uint8_t base = 0xB0;
    if (mapping.type == ZI3MIDIAction::note) {
        base = on ? 0x90 : 0x80;
    }
    return ZI3MIDIMessage{statusByte(base, mapping.channel), dataByte(mapping.number),
                          dataByte(on ? mapping.onValue : mapping.offValue)};
}

ZI3MIDIMessage ZI3MIDIMappingEngine::controlChange(std::int64_t channel, std::int64_t number,
                                                   std::int64_t value) noexcept {
    return ZI3MIDIMessage{statusByte(0xB0, channel), dataByte(number), dataByte(value)};
}

// An absent output is treated as Mac here, as in addresses.
ZI3MIDIOutput ZI3MIDIMappingEngine::routedOutput(const ZI3SwitchMapping& mapping) noexcept {
    return mapping.output.value_or(ZI3MIDIOutput::mac);
}

ZI3MIDIOutput ZI3MIDIMappingEngine::routedOutput(const CCAddress& address) noexcept {
    return address.din ? ZI3MIDIOutput::din : ZI3MIDIOutput::mac;
}

// Gives onValue when restoresOn holds, else offValue, cut to seven bits. It serves both as the
// restore value and as the remembered default.
std::uint8_t ZI3MIDIMappingEngine::restoredValue(const ZI3SwitchMapping& mapping) noexcept {
    return dataByte(mapping.restoresOn() ? mapping.onValue : mapping.offValue);
}

// Returns the first switch with the index in list order, or nullptr when none has it.
const ZI3SwitchMapping* ZI3MIDIMappingEngine::mapping(std::int64_t switchIndex) const noexcept {
    for (const ZI3SwitchMapping& candidate : m_preset.switches) {
        if (candidate.index == switchIndex) {
            return &candidate;
        }
    }
    return nullptr;
}

// Records what was just sent at each address of a control change switch; notes and program changes
// leave the memory alone. Each entry keeps the writer's off value, its default, its switch index
// and the active preset's id. updateRememberedDefaults uses these later to find the writer again.
void ZI3MIDIMappingEngine::remember(const ZI3SwitchMapping& mapping, bool on) noexcept {
    if (!isControlChange(mapping)) {
        return;
    }
    for (const CCAddress& address : addresses(mapping)) {
        std::optional<CCState>& entry = remembered(address);
        // Momentary switches only follow addresses that a toggle, a restore or feedback made known.
        if (mapping.behavior == ZI3SwitchBehavior::momentary && !entry) {
            continue;
        }
        entry = CCState{.value = dataByte(on ? mapping.onValue : mapping.offValue),
                        .offValue = dataByte(mapping.offValue),
                        .initialValue = restoredValue(mapping),
                        .switchIndex = static_cast<std::uint8_t>(mapping.index),
                        .owner = m_preset.id};
    }
}

// Construction and events.

ZI3MIDIMappingEngine::ZI3MIDIMappingEngine(ZI3MIDIPreset preset)
    : m_preset(std::move(preset)), m_rememberedCC(CCAddress::slotCount) {
    // Every memory slot starts empty, one slot per address. Validation runs on the copy that the
    // engine keeps.
    m_preset.validate();
}

std::optional<ZI3MIDIMessage> ZI3MIDIMappingEngine::message(const ZI3Event& event) noexcept {
    // Looked up case by case rather than visited: std::visit may throw (for an event left valueless),
    // and this runs on every controller event, where nothing may throw.
    if (const auto* pressed = std::get_if<ZI3SwitchPressed>(&event)) {
        return switchPressed(pressed->index);
    }
    if (const auto* released = std::get_if<ZI3SwitchReleased>(&event)) {
        return switchReleased(released->index);
    }
    if (const auto* analog = std::get_if<ZI3AnalogChanged>(&event)) {
        return analogChanged(*analog);
    }
    // Events of any other kind give no message.
    return std::nullopt;
}

std::optional<ZI3MIDIMessage> ZI3MIDIMappingEngine::switchPressed(std::int64_t index) noexcept {
    // Switches the preset reserves as control switches send nothing and are not recorded as
    // pressed.
    if (m_preset.isControlSwitch(index)) {
        return std::nullopt;
    }
    const ZI3SwitchMapping* pressedMapping = mapping(index);
    // An unmapped index or a repeated press gives nothing. An unmapped press is not recorded,
    // because insert runs only after a mapping is found.
    if (pressedMapping == nullptr || !m_pressed.insert(index)) {
        return std::nullopt;
    }
    if (pressedMapping->type == ZI3MIDIAction::programChange) {
        // Sends two bytes on every press and is recorded only as pressed, never as active or
        // remembered. Example: program 4 on channel 1 gives 0xC0 0x04.
        return ZI3MIDIMessage{statusByte(0xC0, pressedMapping->channel), dataByte(pressedMapping->number)};
    }
    bool on = true;
    if (pressedMapping->behavior == ZI3SwitchBehavior::toggle && lightIsOn(index).value_or(false)) {
        // A toggle control change decides from the remembered values, so one whose addresses
        // another switch already set to its on value sends its off value now.
        m_active.erase(index);
        on = false;
    } else {
        // Momentary switches, and toggles whose light is off or unknown, send their on value. A
        // toggle note reads its light from m_active, so it alternates on each press.
        m_active.insert(index);
    }
    // Memory changes before the message is built, so lightIsOn for this switch already shows the
    // new state when the caller asks.
    remember(*pressedMapping, on);
    return switchMessage(*pressedMapping, on);
}

std::optional<ZI3MIDIMessage> ZI3MIDIMappingEngine::switchReleased(std::int64_t index) noexcept {
    // Only a release that follows a recorded press counts, and it clears that record whatever the
    // mapping is.
    if (!m_pressed.erase(index)) {
        return std::nullopt;
    }
    const ZI3SwitchMapping* releasedMapping = mapping(index);
    // Toggles and program changes send nothing on release. A momentary switch sends its off value
    // only if its press made it active, and the release clears that.
    if (releasedMapping == nullptr || releasedMapping->type == ZI3MIDIAction::programChange ||
        releasedMapping->behavior == ZI3SwitchBehavior::toggle || !m_active.erase(index)) {
        return std::nullopt;
    }
    remember(*releasedMapping, false);
    return switchMessage(*releasedMapping, false);
}

std::optional<ZI3MIDIMessage> ZI3MIDIMappingEngine::analogChanged(const ZI3AnalogChanged& event) noexcept {
    if (event.channel != expressionPedalChannel || !m_preset.expression) {
        return std::nullopt;
    }
    const ZI3ExpressionMapping& expression = *m_preset.expression;
    // The conversion is done by the pedal's mapping. Readings that convert to the last value sent
    // are dropped, so small movements within one step send nothing.
    const std::uint8_t value = expression.calculateMidiValue(event.rawValue);
    if (m_lastExpressionValue == value) {
        return std::nullopt;
    }
    m_lastExpressionValue = value;
    // The pedal follows addresses that are already known but never makes one known: it has no
    // toggle state of its own.
    for (const CCAddress& address : addresses(expression.channel, expression.controller, expression.output)) {
        // Updates every remembered address of the pedal, Mac and DIN alike, without creating any.
        if (std::optional<CCState>& entry = remembered(address)) {
            entry->value = value;
        }
    }
    // Only the bytes are returned; unlike the routed reset messages, this result carries no output
    // side.
    return controlChange(expression.channel, expression.controller, value);
}

std::optional<bool> ZI3MIDIMappingEngine::lightIsOn(std::int64_t switchIndex) const noexcept {
    // Control switches, unmapped indices and program changes have no light.
    if (m_preset.isControlSwitch(switchIndex)) {
        return std::nullopt;
    }
    const ZI3SwitchMapping* lampMapping = mapping(switchIndex);
    if (lampMapping == nullptr || lampMapping->type == ZI3MIDIAction::programChange) {
        return std::nullopt;
    }
    if (lampMapping->type == ZI3MIDIAction::note || lampMapping->behavior == ZI3SwitchBehavior::momentary) {
        return m_active.contains(switchIndex);
    }
    // A toggle control change shows what is on the wire at every one of its addresses.
    const AddressList lampAddresses = addresses(*lampMapping);
    if (lampAddresses.count == 0) {
        return false;
    }
    // Every address must hold the on value. With output both, a Mac entry at onValue 127 and no
    // DIN entry gives false.
    return std::all_of(lampAddresses.begin(), lampAddresses.end(), [&](const CCAddress& address) {
        const std::optional<CCState>& entry = remembered(address);
        return entry && entry->value == lampMapping->onValue;
    });
}

bool ZI3MIDIMappingEngine::isPressed(std::int64_t switchIndex) const noexcept {
    // Tracks the press itself, independent of whether the switch is lit or sent anything.
    return m_pressed.contains(switchIndex);
}

// Toggle reset and restore.

void ZI3MIDIMappingEngine::appendControlChangeResets(const ZI3SwitchMapping& mapping, AddressSet& emitted,
                                                     std::vector<ResetMessage>& result) const {
    // Adds one off message per address not yet emitted and marks it, so an address shared by
    // several switches goes out once per reset. The off value comes from the remembered entry,
    // which is the last writer's, and otherwise from this mapping.
    for (const CCAddress& address : addresses(mapping)) {
        if (emitted.test(address.slot())) {
            continue;
        }
        emitted.set(address.slot());
        const std::optional<CCState>& entry = remembered(address);
        const std::int64_t offValue = entry ? entry->offValue : mapping.offValue;
        result.push_back({controlChange(address.channel, address.number, offValue), routedOutput(address)});
    }
}

void ZI3MIDIMappingEngine::switchOffControlChangesAt(const AddressSet& addressSet) noexcept {
    // Walks the active preset's switches even when a reset or restore concerned another preset. A
    // control change switch with any address in the set loses its active and pressed state, so its
    // light then comes only from the new memory.
    for (const ZI3SwitchMapping& candidate : m_preset.switches) {
        if (!isControlChange(candidate)) {
            continue;
        }
        const AddressList candidateAddresses = addresses(candidate);
        const bool touched =
            std::any_of(candidateAddresses.begin(), candidateAddresses.end(),
                        [&](const CCAddress& address) { return addressSet.test(address.slot()); });
        if (touched) {
            m_active.erase(candidate.index);
            m_pressed.erase(candidate.index);
        }
    }
}

// Turns off everything the engine knows. It goes first through the active preset's switches in
// index order, then through every other remembered address in slot order, each address once. All
// messages are collected before any state is cleared.
std::vector<ZI3MIDIMappingEngine::ResetMessage> ZI3MIDIMappingEngine::resetRouted() {
    AddressSet emitted;
    std::vector<ResetMessage> result;
    for (const std::size_t position : switchesByIndex(m_preset)) {
        const ZI3SwitchMapping& candidate = m_preset.switches[position];
        if (m_preset.isControlSwitch(candidate.index) || candidate.type == ZI3MIDIAction::programChange) {
            continue;
        }
        if (candidate.type == ZI3MIDIAction::note) {
            if (m_active.contains(candidate.index)) {
                // Only notes that are currently sounding get an off message.
                result.push_back({switchMessage(candidate, false), routedOutput(candidate)});
            }
            continue;
        }
        // Every control change of the preset goes off, pressed or not, so that the receiver ends
        // in a known state whatever it heard last.
        appendControlChangeResets(candidate, emitted, result);
    }
    // Then what other presets left latched.
    for (std::size_t slot = 0; slot < CCAddress::slotCount; ++slot) {
        // Entries written by other presets go off at their own remembered off values.
        if (!m_rememberedCC[slot] || emitted.test(slot)) {
            continue;
        }
        emitted.set(slot);
        const CCAddress address = CCAddress::fromSlot(slot);
        result.push_back({controlChange(address.channel, address.number, m_rememberedCC[slot]->offValue),
                          routedOutput(address)});
    }

    // Clears every press, active switch, remembered address and the last pedal value.
    m_pressed.clear();
    m_active.clear();
    std::fill(m_rememberedCC.begin(), m_rememberedCC.end(), std::nullopt);
    m_lastExpressionValue.reset();
    return result;
}

std::vector<ZI3MIDIMappingEngine::ResetMessage>
ZI3MIDIMappingEngine::resetRouted(const ZI3MIDIPreset& target) {
    // Compared by id only, so a target carrying the active preset's id is treated as the active
    // one.
    const bool targetIsActive = target.id == m_preset.id;
    AddressSet emitted;
    std::vector<ResetMessage> result;
    // Decide everything first and change the state afterwards, so that running out of memory while
    // collecting the messages leaves the engine as it was.
    SwitchSet notesSwitchedOff;
    for (const std::size_t position : switchesByIndex(target)) {
        const ZI3SwitchMapping& candidate = target.switches[position];
        if (target.isControlSwitch(candidate.index)) {
            continue;
        }
        if (candidate.type == ZI3MIDIAction::note) {
            // Notes are the active preset's business: another preset's note numbers say nothing
            // about what is sounding now.
            if (targetIsActive && m_active.contains(candidate.index)) {
                result.push_back({switchMessage(candidate, false), routedOutput(candidate)});
                notesSwitchedOff.insert(candidate.index);
            }
            continue;
        }
        // Program changes are skipped, and notes are already handled above.
        if (isControlChange(candidate)) {
            appendControlChangeResets(candidate, emitted, result);
        }
    }

    // Only notes that actually got an off message lose their active and pressed state.
    for (std::int64_t index = 1; index <= static_cast<std::int64_t>(maximumSwitchesPerPreset); ++index) {
        if (notesSwitchedOff.contains(index)) {
            m_active.erase(index);
            m_pressed.erase(index);
        }
    }
    for (std::size_t slot = 0; slot < CCAddress::slotCount; ++slot) {
        // Only addresses this reset sent are forgotten; entries at other addresses stay, whoever
        // wrote them.
        if (emitted.test(slot)) {
            m_rememberedCC[slot].reset();
        }
    }
    switchOffControlChangesAt(emitted);
    return result;
}

std::vector<ZI3MIDIMappingEngine::ResetMessage>
ZI3MIDIMappingEngine::restoreDefaultsRouted(const std::optional<ZI3MIDIPreset>& target) {
    // Without a target, the active preset is restored and every remembered address also goes back
    // to its default.
    const ZI3MIDIPreset& source = target ? *target : m_preset;
    const bool sourceIsActive = source.id == m_preset.id;

    // The restored entries are built in a copy of the memory and only taken over at the end, so that
    // running out of memory on the way leaves the engine as it was.
    std::vector<std::optional<CCState>> restored(CCAddress::slotCount);
    AddressSet restoredSet;
    if (!target) {
        // Everything that any preset left latched returns to its saved default.
        for (std::size_t slot = 0; slot < CCAddress::slotCount; ++slot) {
            if (const std::optional<CCState>& entry = m_rememberedCC[slot]) {
                restored[slot] = *entry;
                restored[slot]->value = entry->initialValue;
                restoredSet.set(slot);
            }
        }
    }
    const SwitchOrder order = switchesByIndex(source);
    // Highest index first, so that the lowest index, written last, decides a shared address.
    for (auto position = order.end(); position != order.begin();) {
        const ZI3SwitchMapping& candidate = source.switches[*--position];
        if (source.isControlSwitch(candidate.index) || !isControlChange(candidate)) {
            continue;
        }
        const std::uint8_t value = restoredValue(candidate);
        for (const CCAddress& address : addresses(candidate)) {
            // Rebuilds the entry from the switch, replacing any copy from the first pass. It is
            // owned by the source and takes the restore value as both its current value and its
            // default.
            restored[address.slot()] = CCState{.value = value,
                                               .offValue = dataByte(candidate.offValue),
                                               .initialValue = value,
                                               .switchIndex = static_cast<std::uint8_t>(candidate.index),
                                               .owner = source.id};
            restoredSet.set(address.slot());
        }
    }

    std::vector<ResetMessage> result;
    // Emits one message per restored address, in slot order, each carrying its value and the side
    // taken from the slot.
    for (std::size_t slot = 0; slot < CCAddress::slotCount; ++slot) {
        if (restoredSet.test(slot)) {
            const CCAddress address = CCAddress::fromSlot(slot);
            result.push_back({controlChange(address.channel, address.number, restored[slot]->value),
                              routedOutput(address)});
        }
    }

    SwitchSet notesRestoredOn;
    SwitchSet notesVisited;
    // Notes are restored only for the active preset. A sounding note first gets an off message; if
    // it restores on, an on message follows, so one note can get both.
    if (sourceIsActive) {
        for (const ZI3SwitchMapping& candidate : m_preset.switches) {
            if (m_preset.isControlSwitch(candidate.index) || candidate.type != ZI3MIDIAction::note) {
                continue;
            }
            if (m_active.contains(candidate.index)) {
                result.push_back({switchMessage(candidate, false), routedOutput(candidate)});
            }
            notesVisited.insert(candidate.index);
            if (candidate.restoresOn()) {
                result.push_back({switchMessage(candidate, true), routedOutput(candidate)});
                notesRestoredOn.insert(candidate.index);
            }
        }
    }

    // From here on nothing allocates.
    for (std::size_t slot = 0; slot < CCAddress::slotCount; ++slot) {
        // Takes over only the slots built above and leaves other slots as they were.
        if (restoredSet.test(slot)) {
            m_rememberedCC[slot] = restored[slot];
        }
    }
    switchOffControlChangesAt(restoredSet);
    for (std::int64_t index = 1; index <= static_cast<std::int64_t>(maximumSwitchesPerPreset); ++index) {
        // Each visited note is cleared first and then marked active again if it restored on.
        // Pressed state is cleared for every visited note.
        if (notesVisited.contains(index)) {
            m_active.erase(index);
            m_pressed.erase(index);
        }
        if (notesRestoredOn.contains(index)) {
            m_active.insert(index);
        }
    }
    return result;
}

std::vector<ZI3MIDIMessage> ZI3MIDIMappingEngine::reset() {
    std::vector<ZI3MIDIMessage> messages;
    // Drops the routes and any repeat of the same bytes. A control change sent to both sides gives
    // one message, and first-seen order is kept.
    for (const ResetMessage& routed : resetRouted()) {
        if (std::find(messages.begin(), messages.end(), routed.bytes) == messages.end()) {
            messages.push_back(routed.bytes);
        }
    }
    return messages;
}

// Preset replacement, saved defaults and feedback.

std::vector<ZI3MIDIMessage> ZI3MIDIMappingEngine::replacePreset(const ZI3MIDIPreset& preset) {
    // The new preset is checked and copied before anything changes, so a failure here leaves the
    // engine as it was.
    preset.validate();
    ZI3MIDIPreset replacement = preset;

    std::vector<ZI3MIDIMessage> releases;
    releases.reserve(m_preset.switches.size());
    // Releases go out in index order. They cover active notes and momentary control changes; a
    // program change never reaches m_active.
    for (const std::size_t position : switchesByIndex(m_preset)) {
        const ZI3SwitchMapping& candidate = m_preset.switches[position];
        if (!m_active.contains(candidate.index)) {
            continue;
        }
        if (candidate.type == ZI3MIDIAction::note) {
            releases.push_back(switchMessage(candidate, false));
        } else if (isControlChange(candidate) && candidate.behavior == ZI3SwitchBehavior::momentary) {
            releases.push_back(switchMessage(candidate, false));
            // The off value is remembered only where the address is already known, because
            // remember skips new addresses for momentary switches.
            remember(candidate, false);
        }
        // A latched toggle control change stays on the wire and in memory.
    }

    m_preset = std::move(replacement);
    m_pressed.clear();
    m_active.clear();
    m_lastExpressionValue.reset();
    // Only entries owned by the new preset's id can match. Entries of other presets keep their
    // defaults.
    updateRememberedDefaults(std::span<const ZI3MIDIPreset>(&m_preset, 1));
    return releases;
}

// For each remembered address, finds the preset and switch that wrote it and copies that switch's
// current default and off value into the entry. The current value stays untouched.
void ZI3MIDIMappingEngine::updateRememberedDefaults(std::span<const ZI3MIDIPreset> presets) {
    for (std::size_t slot = 0; slot < CCAddress::slotCount; ++slot) {
        std::optional<CCState>& entry = m_rememberedCC[slot];
        if (!entry) {
            continue;
        }
        // The later of two presets with one id counts.
        const auto owner =
            std::find_if(presets.rbegin(), presets.rend(),
                         [&](const ZI3MIDIPreset& candidate) { return candidate.id == entry->owner; });
        // An unknown owner, or a writer index that has since become a control switch, leaves the
        // entry unchanged.
        if (owner == presets.rend() || owner->isControlSwitch(entry->switchIndex)) {
            continue;
        }
        const auto writer = std::find_if(
            owner->switches.begin(), owner->switches.end(),
            [&](const ZI3SwitchMapping& candidate) { return candidate.index == entry->switchIndex; });
        // The entry is kept as it is when its writer is gone or no longer sends a control change.
        if (writer == owner->switches.end() || !isControlChange(*writer)) {
            continue;
        }
        const AddressList writerAddresses = addresses(*writer);
        const CCAddress address = CCAddress::fromSlot(slot);
        // A writer that no longer routes to this slot's side, channel and number leaves the entry
        // unchanged.
        if (std::find(writerAddresses.begin(), writerAddresses.end(), address) == writerAddresses.end()) {
            continue;
        }
        // Only the saved defaults change; what is on the wire stays.
        entry->initialValue = restoredValue(*writer);
        entry->offValue = dataByte(writer->offValue);
    }
}

void ZI3MIDIMappingEngine::updateActiveDefaults(const ZI3MIDIPreset& preset) {
    preset.validate();

    // Clears the switch fields that may differ: names, colors and initialOn. The preset name is
    // handled by copying it into current.
    const auto withoutPresentation = [](ZI3MIDIPreset copy) {
        for (ZI3SwitchMapping& candidate : copy.switches) {
            candidate.name.reset();
            candidate.color.reset();
            candidate.initialOn.reset();
        }
        return copy;
    };
    ZI3MIDIPreset current = m_preset;
    current.name = preset.name;
    // Any other difference in the whole preset throws before the engine changes.
    if (!(withoutPresentation(std::move(current)) == withoutPresentation(preset))) {
        throw ZI3PresetError(
            "MIDI configuration changed; select the preset again before editing its initial state.");
    }

    ZI3MIDIPreset adopted = preset;
    const ZI3UUID oldID = m_preset.id;
    m_preset = std::move(adopted);
    // Entries owned by the old id move to the adopted id, because updateRememberedDefaults looks
    // up owners by id.
    for (std::optional<CCState>& entry : m_rememberedCC) {
        if (entry && entry->owner == oldID) {
            entry->owner = m_preset.id;
        }
    }
    updateRememberedDefaults(std::span<const ZI3MIDIPreset>(&m_preset, 1));
}

std::vector<std::int64_t> ZI3MIDIMappingEngine::receiveCCFeedback(std::uint32_t universalPacket) {
    // Message type 2 (MIDI 1.0 channel voice) in any group, a Control Change on any channel, and
    // both data bytes below 128.
    if ((universalPacket & 0xF0F08080u) != 0x20B00000u) {
        return {};
    }
    const std::int64_t channel = static_cast<std::int64_t>((universalPacket >> 16) & 0x0F) + 1;
    const std::int64_t number = (universalPacket >> 8) & 0x7F;
    const auto value = static_cast<std::uint8_t>(universalPacket & 0x7F);

    // Feedback arrives on the Mac side only, so switches that send only to MIDI OUT never match.
    struct Match {
        std::int64_t index;
        bool wasOn;
    };
    std::vector<Match> matches;
    // Only the first match in list order supplies the owner and defaults of a new entry.
    const ZI3SwitchMapping* firstMatch = nullptr;
    for (const ZI3SwitchMapping& candidate : m_preset.switches) {
        const ZI3MIDIOutput side = routedOutput(candidate);
        if (m_preset.isControlSwitch(candidate.index) || !isControlChange(candidate) ||
            candidate.behavior != ZI3SwitchBehavior::toggle || candidate.channel != channel ||
            candidate.number != number || side == ZI3MIDIOutput::din) {
            continue;
        }
        if (firstMatch == nullptr) {
            firstMatch = &candidate;
        }
        // Each light state is read before memory changes, for comparison afterwards.
        matches.push_back({candidate.index, lightIsOn(candidate.index).value_or(false)});
    }

    // Reserved before the memory changes, so that building the answer cannot fail afterwards.
    std::vector<std::int64_t> changed;
    changed.reserve(matches.size());

    // Only the Mac-side entry is written. A switch that sends to both sides therefore lights only
    // if its DIN entry already holds the on value.
    std::optional<CCState>& entry = remembered(CCAddress{.din = false, .channel = channel, .number = number});
    if (entry) {
        entry->value = value;
    } else if (firstMatch != nullptr) {
        entry = CCState{.value = value,
                        .offValue = dataByte(firstMatch->offValue),
                        .initialValue = restoredValue(*firstMatch),
                        .switchIndex = static_cast<std::uint8_t>(firstMatch->index),
                        .owner = m_preset.id};
    }

    for (const Match& match : matches) {
        // Returns the indices whose light differs from its state before the packet, in list order.
        if (lightIsOn(match.index).value_or(false) != match.wasOn) {
            changed.push_back(match.index);
        }
    }
    return changed;
}
