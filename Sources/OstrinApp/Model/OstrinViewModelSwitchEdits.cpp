/*
 * Edits to the current preset's foot switches, pedal mapping, default channel and PREV, NEXT and
 * reset roles, plus the labels and clipboard that the switch screens read. Each edit runs through
 * editPreset with a lambda that changes the preset it is handed. Most edits resend the preset to
 * the service, while names and colours only redisplay. Switches are looked up by index, and the
 * first mapping with that index wins. Pasting, copying or resetting a switch removes any role it
 * held, and several edits return early when the requested state already holds.
 */
#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"
#include "Text/UnicodeText.h"

#include <algorithm>
#include <utility>

namespace {

// Switch indices run from 1 through 9 inclusive, and the toe switch is the last of them.
constexpr std::int64_t firstSwitch = 1;
constexpr std::int64_t toeSwitch = 9;
// User-perceived characters of a switch name; the lamp label has room for no more.
constexpr std::size_t switchNameLimit = 32;

bool isSwitchIndex(std::int64_t index) {
    return index >= firstSwitch && index <= toeSwitch;
}

// The mapping of a switch is the first one with its index.
const ZI3SwitchMapping* mappingOf(const ZI3MIDIPreset& preset, std::int64_t index) {
    // This is a linear search: when two mappings share an index, only the first is ever read or
    // changed through this helper.
    const auto found = std::find_if(preset.switches.begin(), preset.switches.end(),
                                    [&](const ZI3SwitchMapping& mapping) { return mapping.index == index; });
    return found == preset.switches.end() ? nullptr : &*found;
}

// The mutable overload reuses the const search, and the cast only gives back the constness the
// caller already had.
ZI3SwitchMapping* mappingOf(ZI3MIDIPreset& preset, std::int64_t index) {
    return const_cast<ZI3SwitchMapping*>(mappingOf(std::as_const(preset), index));
}

// An existing mapping is overwritten in place and keeps its position in the vector; a switch
// without one gets the mapping appended at the end.
void replaceOrAppend(ZI3MIDIPreset& preset, ZI3SwitchMapping mapping) {
    if (ZI3SwitchMapping* existing = mappingOf(preset, mapping.index)) {
        *existing = std::move(mapping);
    } else {
        preset.switches.push_back(std::move(mapping));
    }
}

// A switch that takes a mapping gives up its PREV, NEXT or reset role.
void freeRole(ZI3MIDIPreset& preset, std::int64_t index) {
    for (std::optional<std::int64_t>* role :
         {&preset.prevSwitchIndex, &preset.nextSwitchIndex, &preset.resetSwitchIndex}) {
        // An optional compared with a plain index is true only when the role is set and equal to
        // it, so unset roles stay unset.
        if (*role == index) {
            role->reset();
        }
    }
}

// Example: switch 4 on a preset whose default channel is 10 gets a momentary CC mapping on channel
// 10 with number 23 (4 + 19).
ZI3SwitchMapping defaultMapping(std::int64_t index, std::int64_t channel) {
    return ZI3SwitchMapping(index, ZI3MIDIAction::cc, ZI3SwitchBehavior::momentary, channel, index + 19, 127,
                            0);
}

// The preset's mapping of the switch, made the default one first when it has none.
ZI3SwitchMapping& mappingOrDefault(ZI3MIDIPreset& preset, std::int64_t index) {
    if (ZI3SwitchMapping* existing = mappingOf(preset, index)) {
        return *existing;
    }
    // push_back may reallocate, so the returned reference is good only until the switches grow
    // again.
    preset.switches.push_back(defaultMapping(index, preset.defaultChannel));
    return preset.switches.back();
}

// The computer's own output is the one a switch or the pedal takes without an output of its own.
std::optional<ZI3MIDIOutput> storedOutput(ZI3MIDIOutput output) {
    // Example: mac is stored as no output (nullopt), and any other output is stored as itself.
    return output == ZI3MIDIOutput::mac ? std::nullopt : std::optional(output);
}

} // namespace

// Labels.

std::string OstrinViewModel::switchName(std::int64_t index) const {
    // A name that is empty or only whitespace counts as absent and falls through to the role or
    // number label; a real name is returned as stored, untrimmed.
    if (const ZI3SwitchMapping* mapping = mappingOf(m_currentPreset, index);
        mapping && mapping->name && !zi3::unicode::trimmingWhitespaceAndNewlines(*mapping->name).empty()) {
        return *mapping->name;
    }
    // Roles are checked reset first, then PREV, then NEXT, so a switch holding several roles shows
    // the first of these.
    if (m_currentPreset.resetSwitchIndex == index) {
        return std::string(ModelText::resetSwitchName);
    }
    if (m_currentPreset.prevSwitchIndex == index) {
        return std::string(ModelText::prevSwitchName);
    }
    if (m_currentPreset.nextSwitchIndex == index) {
        return std::string(ModelText::nextSwitchName);
    }
    // Example: switch 3 with no name and no role gives buttonLabel followed by "3".
    return std::string(ModelText::buttonLabel) + std::to_string(index);
}

std::string OstrinViewModel::copyDestinationLabel(const ZI3MIDIPreset& preset, std::int64_t index) const {
    // Switch 9 shows the toe switch text in place of its digit; every other switch shows its
    // number.
    std::string label = index == toeSwitch ? std::string(ModelText::toeSwitchNumber) : std::to_string(index);
    label += ModelText::destinationSeparator;
    // The role decides before the name: a copy onto that switch takes the role away.
    if (preset.resetSwitchIndex == index) {
        label += ModelText::resetSwitchDestination;
    } else if (preset.nextSwitchIndex == index) {
        label += ModelText::nextSwitchName;
    } else if (preset.prevSwitchIndex == index) {
        label += ModelText::prevSwitchName;
    } else if (const ZI3SwitchMapping* mapping = mappingOf(preset, index); mapping && mapping->name) {
        label += *mapping->name;
    } else {
        label += ModelText::buttonLabel;
        label += std::to_string(index);
    }
    return label;
}

// The clipboard.

void OstrinViewModel::copySwitch(std::int64_t index) {
    // PREV, NEXT and the reset switch send no MIDI of their own; copying them keeps the clipboard.
    if (m_currentPreset.isControlSwitch(index)) {
        return;
    }
    // A switch without a mapping empties the clipboard rather than leaving the previous copy in
    // it.
    const ZI3SwitchMapping* mapping = mappingOf(m_currentPreset, index);
    setCopiedSwitch(mapping ? std::optional(*mapping) : std::nullopt);
}

void OstrinViewModel::pasteSwitch(std::int64_t index, bool includeName) {
    // Nothing happens without a copied mapping, or when the index lies outside 1 to 9.
    if (!m_copiedSwitch || !isSwitchIndex(index)) {
        return;
    }
    ZI3SwitchMapping pasted = *m_copiedSwitch;
    // The copy is given the destination index so that replaceOrAppend writes it onto the
    // destination switch, not back onto its source.
    pasted.index = index;
    editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background, [&](ZI3MIDIPreset& preset) {
        // Without the name, the destination keeps the name it already had, or none. Because pasted
        // is captured by reference, this change is what gets stored.
        if (!includeName) {
            const ZI3SwitchMapping* target = mappingOf(preset, index);
            pasted.name = target ? target->name : std::nullopt;
        }
        replaceOrAppend(preset, pasted);
        // Freeing the role makes the pasted mapping the switch's active behaviour, so a former
        // PREV, NEXT or reset switch sends MIDI again.
        freeRole(preset, index);
    });
}

void OstrinViewModel::copySwitchTo(std::int64_t sourceIndex, const ZI3UUID& presetID,
                                   std::int64_t targetIndex) {
    // A source that holds PREV, NEXT or reset in the current preset is not copied, matching
    // copySwitch.
    if (m_currentPreset.resetSwitchIndex == sourceIndex || m_currentPreset.prevSwitchIndex == sourceIndex ||
        m_currentPreset.nextSwitchIndex == sourceIndex) {
        return;
    }
    const ZI3SwitchMapping* source = mappingOf(m_currentPreset, sourceIndex);
    // Only an existing mapping is copied; a switch still on its defaults has nothing to copy.
    if (source == nullptr) {
        return;
    }
    const auto chosen = std::find_if(m_availablePresets.begin(), m_availablePresets.end(),
                                     [&](const ZI3MIDIPreset& preset) { return preset.id == presetID; });
    // The target preset must be among the available presets and the target index must be in range.
    // Copying a switch onto itself in the current preset does nothing.
    if (chosen == m_availablePresets.end() || !isSwitchIndex(targetIndex) ||
        (chosen->id == m_currentPreset.id && targetIndex == sourceIndex)) {
        return;
    }
    ZI3SwitchMapping copied = *source;
    copied.index = targetIndex;
    // The target always keeps its own name.
    const ZI3SwitchMapping* target = mappingOf(*chosen, targetIndex);
    copied.name = target ? target->name : std::nullopt;
    // The target is passed as a copy, so the edit does not work through the iterator into
    // m_availablePresets.
    const ZI3MIDIPreset targetPreset = *chosen;
    editPreset(targetPreset, EditSync::resendPreset, SaveMode::background, [&](ZI3MIDIPreset& preset) {
        replaceOrAppend(preset, copied);
        freeRole(preset, targetIndex);
    });
}

// One switch.

void OstrinViewModel::resetSwitch(std::int64_t index) {
    if (!isSwitchIndex(index)) {
        return;
    }
    editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background, [&](ZI3MIDIPreset& preset) {
        // The default is built from the preset's default channel as it stands when the edit runs.
        replaceOrAppend(preset, defaultMapping(index, preset.defaultChannel));
        freeRole(preset, index);
    });
}

void OstrinViewModel::renameSwitch(std::int64_t index, const std::string& name) {
    // Trimming comes before the cut, so leading spaces do not use up the 32-character limit.
    const std::string trimmed =
        zi3::unicode::prefixCharacters(zi3::unicode::trimmingWhitespaceAndNewlines(name), switchNameLimit);
    // A switch without a mapping has no name to set, yet the edit still runs: it validates, saves and
    // turns a built-in preset into a copy, as every edit does.
    editPreset(std::nullopt, EditSync::displayOnly, SaveMode::background, [&](ZI3MIDIPreset& preset) {
        if (ZI3SwitchMapping* mapping = mappingOf(preset, index)) {
            // A name that trims to empty clears the name, and switchName then falls back to the
            // role or number label.
            mapping->name = trimmed.empty() ? std::nullopt : std::optional(trimmed);
        }
    });
}

void OstrinViewModel::updateSwitchColor(std::int64_t index, std::optional<ZI3SwitchColor> color) {
    // Out-of-range indices are ignored. PREV and NEXT resolve to yellow no matter what is stored,
    // so their colour is never set.
    if (!isSwitchIndex(index) || m_currentPreset.prevSwitchIndex == index ||
        m_currentPreset.nextSwitchIndex == index) {
        return;
    }
    // Yellow marks PREV and NEXT in a dynamic preset.
    if (m_currentPreset.hasPresetNavigation() && color == ZI3SwitchColor::yellow) {
        return;
    }
    const ZI3SwitchMapping* mapping = mappingOf(m_currentPreset, index);
    // An unchanged colour returns early. Example: a switch without a mapping asked for no colour
    // stops here, while the same switch asked for a colour gets a default mapping that carries it.
    if (mapping ? mapping->color == color : !color) {
        return;
    }
    editPreset(std::nullopt, EditSync::displayOnly, SaveMode::background,
               [&](ZI3MIDIPreset& preset) { mappingOrDefault(preset, index).color = color; });
}

void OstrinViewModel::updateSwitch(std::int64_t index, const ZI3SwitchUpdate& update,
                                   std::optional<ZI3MIDIOutput> output) {
    // The index is left to the preset's validation, which names it in its refusal.
    editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background, [&](ZI3MIDIPreset& preset) {
        // Creating the default first gives the output loop and preset.updateSwitch a mapping to
        // work on, even for a switch that had none.
        mappingOrDefault(preset, index);
        if (output) {
            // Every mapping with this index gets the output, duplicates included, whereas
            // mappingOf reaches only the first.
            for (ZI3SwitchMapping& mapping : preset.switches) {
                if (mapping.index == index) {
                    mapping.output = storedOutput(*output);
                }
            }
        }
        preset.updateSwitch(index, update);
    });
}

void OstrinViewModel::updateCurrentSwitch(const ZI3SwitchUpdate& update) {
    // This edits the selected switch, which a hardware press sets whenever the model is not
    // editing.
    updateSwitch(m_selectedSwitchIndex, update);
}

void OstrinViewModel::updateCustomSwitch(std::int64_t index, std::optional<ZI3MIDIAction> type,
                                         std::optional<ZI3SwitchBehavior> behavior,
                                         std::optional<std::int64_t> channel,
                                         std::optional<std::int64_t> number) {
    updateSwitch(index,
                 ZI3SwitchUpdate{.type = type, .behavior = behavior, .channel = channel, .number = number});
}

// Channels and roles.

void OstrinViewModel::setDefaultChannel(std::int64_t channel) {
    editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background,
               [&](ZI3MIDIPreset& preset) { preset.defaultChannel = channel; });
}

void OstrinViewModel::applyChannelToAllSwitches(std::int64_t channel) {
    editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background,
               [&](ZI3MIDIPreset& preset) { preset.applyChannelToAllSwitches(channel); });
}

void OstrinViewModel::setResetOnToeSwitch(bool enabled) {
    // Enabling asks for the reset role on switch 9; disabling clears the role from whichever
    // switch held it.
    const std::optional<std::int64_t> requested = enabled ? std::optional(toeSwitch) : std::nullopt;
    // An unchanged request returns before any edit, so nothing is resent or saved.
    if (m_currentPreset.resetSwitchIndex == requested) {
        return;
    }
    editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background,
               [&](ZI3MIDIPreset& preset) { preset.resetSwitchIndex = requested; });
}

void OstrinViewModel::setNavigationSwitches(std::optional<std::int64_t> prevIndex,
                                            std::optional<std::int64_t> nextIndex) {
    if (m_currentPreset.prevSwitchIndex == prevIndex && m_currentPreset.nextSwitchIndex == nextIndex) {
        return;
    }
    // The switches' mappings stay: they send again once the role is gone.
    editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background, [&](ZI3MIDIPreset& preset) {
        preset.prevSwitchIndex = prevIndex;
        preset.nextSwitchIndex = nextIndex;
    });
}

// The pedal.

void OstrinViewModel::updateExpression(const ExpressionUpdate& update) {
    // The inversion belongs to the global calibration, which the edit gives the preset's mapping.
    const ZI3CalibrationSettings previousCalibration = m_calibration;
    if (update.inverted) {
        ZI3CalibrationSettings settings = m_calibration;
        settings.inverted = *update.inverted;
        setCalibration(settings);
    }
    const bool stored =
        editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background, [&](ZI3MIDIPreset& preset) {
            if (!preset.expression) {
                // A preset without a pedal mapping gets one on its default channel before any
                // field is set.
                preset.expression = ZI3ExpressionMapping(preset.defaultChannel, 11, 40, 613, false);
            }
            if (update.output) {
                preset.expression->output = storedOutput(*update.output);
            }
            if (update.channel) {
                preset.expression->channel = *update.channel;
            }
            if (update.controller) {
                preset.expression->controller = *update.controller;
            }
        });
    // Only a stored edit writes the calibration to preferences. A refused edit restores the
    // previous calibration, which also undoes the inversion set above.
    if (stored) {
        m_preferences.setCalibration(m_calibration);
    } else {
        setCalibration(previousCalibration);
    }
}
