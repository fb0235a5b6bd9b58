#pragma once

#include "MIDI/ZI3MIDIMessage.h"
#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetEnums.h"
#include "Protocol/ZI3Event.h"
#include "Text/ZI3UUID.h"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Turns controller events into the MIDI messages and lamp states of the active preset, and keeps
// the memory that makes latching switches work. The memory of control-change values belongs to
// MIDI addresses, not to switches: two switches that send the same controller on the same channel
// and output share one state, and a lamp follows the value on the wire whichever switch put it
// there.
//
// A plain value without threads, locks or I/O. Copying an engine copies its whole state; the
// service takes such a copy before a toggle reset and puts it back when publishing fails. The
// per-event operations (message, lightIsOn, isPressed) never allocate.
class ZI3MIDIMappingEngine {
public:
    // One message of a toggle reset or restore and the single output it must go to.
    struct ResetMessage {
        ZI3MIDIMessage bytes;
        ZI3MIDIOutput output = ZI3MIDIOutput::mac;
        friend bool operator==(const ResetMessage&, const ResetMessage&) = default;
    };

    // Validates the preset; its ZI3PresetError reaches the caller unchanged and no engine exists.
    explicit ZI3MIDIMappingEngine(ZI3MIDIPreset preset);

    // The active preset; only the engine's own operations replace it.
    const ZI3MIDIPreset& preset() const noexcept { return m_preset; }

    // The message for one controller event, or nothing when the event sends nothing. Where the
    // message goes is decided by the caller with the preset's output().
    std::optional<ZI3MIDIMessage> message(const ZI3Event& event) noexcept;

    // Whether the lamp of a switch is lit; nothing when the engine has no lamp state for it
    // (control switches, program changes, switches without a mapping).
    std::optional<bool> lightIsOn(std::int64_t switchIndex) const noexcept;

    // Whether a press of the switch was accepted and its release has not come yet.
    bool isPressed(std::int64_t switchIndex) const noexcept;

    // The full reset: every control change of the preset and every remembered address to its off
    // value, every sounding note off; afterwards the engine is as if newly built with its preset.
    std::vector<ResetMessage> resetRouted();

    // Switches the control changes of one preset off and forgets their addresses; held notes only
    // when the target is the active preset.
    std::vector<ResetMessage> resetRouted(const ZI3MIDIPreset& target);

    // Returns toggles to their saved defaults: every remembered address and the active preset when
    // no target is given, else only the target's control changes (and its notes when it is the
    // active preset).
    std::vector<ResetMessage>
    restoreDefaultsRouted(const std::optional<ZI3MIDIPreset>& target = std::nullopt);

    // The full reset as plain messages, without routing and without repeats.
    std::vector<ZI3MIDIMessage> reset();

    // Makes the preset active and returns the messages that release what the old preset held on,
    // to be routed by the old preset. Latched control changes stay latched. Throws the preset's
    // validation error and then changes nothing.
    std::vector<ZI3MIDIMessage> replacePreset(const ZI3MIDIPreset& preset);

    // Refreshes the saved defaults (restore value and off value) of the remembered addresses that
    // the given presets' switches last wrote; when two presets share an id the later one counts.
    void updateRememberedDefaults(std::span<const ZI3MIDIPreset> presets);

    // Takes over an edited version of the active preset that differs only in names, colours,
    // initial states and id. Throws the validation error, or "MIDI configuration changed; select
    // the preset again before editing its initial state."; after a throw nothing has changed.
    void updateActiveDefaults(const ZI3MIDIPreset& preset);

    // Applies one incoming MIDI 1.0 control change, given as a 32-bit universal MIDI packet word,
    // to the matching toggles of the Mac side; returns the indices of the switches whose lamp
    // changed.
    std::vector<std::int64_t> receiveCCFeedback(std::uint32_t universalPacket);

private:
    // One control-change address on one output. Every address a validated preset can name (two
    // sides, 16 channels, 128 controllers) has a fixed slot, so the memory below never allocates
    // after construction and slot order is the address order of resets and restores.
    struct CCAddress {
        bool din = false;
        std::int64_t channel = 1;
        std::int64_t number = 0;

        static constexpr std::size_t slotCount = std::size_t{2} * 16 * 128;
        std::size_t slot() const noexcept;
        static CCAddress fromSlot(std::size_t slot) noexcept;
        friend bool operator==(const CCAddress&, const CCAddress&) = default;
    };

    // What is known of one address. Values are MIDI data bytes and switch indices 1 to 9, so each
    // fits in a byte and the whole memory of 4096 addresses stays small enough to copy.
    struct CCState {
        std::uint8_t value = 0;        // last value sent to or received at the address
        std::uint8_t offValue = 0;     // what a reset sends
        std::uint8_t initialValue = 0; // what a restore sends: the saved toggle default
        std::uint8_t switchIndex = 0;  // the switch that last wrote the entry
        ZI3UUID owner;                 // id of the preset of that switch
    };

    // Switch indices 1 to 9 as bits; no index outside that range is ever inserted, since only
    // switches with a mapping of a validated preset enter the sets.
    class SwitchSet {
    public:
        bool contains(std::int64_t index) const noexcept;
        bool insert(std::int64_t index) noexcept; // false when already there
        bool erase(std::int64_t index) noexcept;  // false when not there
        void clear() noexcept { m_bits = 0; }

    private:
        std::uint16_t m_bits = 0;
    };

    // Up to two addresses (Mac first, then DIN) reached by one control change.
    struct AddressList {
        CCAddress items[2];
        std::size_t count = 0;
        const CCAddress* begin() const noexcept { return items; }
        const CCAddress* end() const noexcept { return items + count; }
    };

    static AddressList addresses(std::int64_t channel, std::int64_t number,
                                 const std::optional<ZI3MIDIOutput>& output) noexcept;
    static AddressList addresses(const ZI3SwitchMapping& mapping) noexcept;
    static ZI3MIDIMessage switchMessage(const ZI3SwitchMapping& mapping, bool on) noexcept;
    static ZI3MIDIMessage controlChange(std::int64_t channel, std::int64_t number,
                                        std::int64_t value) noexcept;
    static ZI3MIDIOutput routedOutput(const ZI3SwitchMapping& mapping) noexcept;
    static ZI3MIDIOutput routedOutput(const CCAddress& address) noexcept;
    static std::uint8_t restoredValue(const ZI3SwitchMapping& mapping) noexcept;

    const ZI3SwitchMapping* mapping(std::int64_t switchIndex) const noexcept;
    void remember(const ZI3SwitchMapping& mapping, bool on) noexcept;
    std::optional<ZI3MIDIMessage> switchPressed(std::int64_t index) noexcept;
    std::optional<ZI3MIDIMessage> switchReleased(std::int64_t index) noexcept;
    std::optional<ZI3MIDIMessage> analogChanged(const ZI3AnalogChanged& event) noexcept;
    using AddressSet = std::bitset<CCAddress::slotCount>;
    void appendControlChangeResets(const ZI3SwitchMapping& mapping, AddressSet& emitted,
                                   std::vector<ResetMessage>& result) const;
    void switchOffControlChangesAt(const AddressSet& addressSet) noexcept;

    const std::optional<CCState>& remembered(const CCAddress& address) const noexcept {
        return m_rememberedCC[address.slot()];
    }
    std::optional<CCState>& remembered(const CCAddress& address) noexcept {
        return m_rememberedCC[address.slot()];
    }

    ZI3MIDIPreset m_preset;
    SwitchSet m_pressed; // switches whose press was accepted and whose release has not come
    SwitchSet m_active;  // switches that are on; toggle control changes take their lamp from m_rememberedCC
    std::optional<std::uint8_t> m_lastExpressionValue;  // MIDI value of the last pedal message
    std::vector<std::optional<CCState>> m_rememberedCC; // one slot per address, see CCAddress
};
