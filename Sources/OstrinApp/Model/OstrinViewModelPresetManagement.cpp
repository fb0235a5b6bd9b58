#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"
#include "Model/PresetLookup.h"
#include "Text/UnicodeText.h"

#include <algorithm>
#include <utility>

// Creating, duplicating and deleting presets change which presets exist, not what one holds: they do
// not pass the editing rules, and in recovery mode they do nothing and say nothing.

void OstrinViewModel::addUserPreset(const ZI3MIDIPreset& preset) {
    std::vector<ZI3MIDIPreset> previousUserPresets = m_userPresets;
    std::vector<ZI3MIDIPreset> userPresets = m_userPresets;
    userPresets.push_back(preset);
    setUserPresets(std::move(userPresets));
    if (!saveUserPresets(SaveMode::background)) {
        setUserPresets(std::move(previousUserPresets));
        return;
    }
    setAvailablePresets(orderedPresets());
    selectPreset(preset);
}

void OstrinViewModel::createNewPreset(std::optional<std::string> name, ZI3PresetGroup group) {
    if (m_storageLocked) {
        return;
    }
    // The number counts the user presets of both groups.
    const std::string number = std::to_string(m_userPresets.size() + 1);
    ZI3MIDIPreset preset = ZI3MIDIPreset::customDefault();
    preset.id = m_services.identifiers->next();
    preset.name = name ? std::move(*name)
                       : std::string(group == ZI3PresetGroup::dynamic ? ModelText::newDynamicPreset
                                                                      : ModelText::newStaticPreset) +
                             number;
    if (group == ZI3PresetGroup::staticGroup) {
        // Switches 5 and 6 keep their control changes and send them once they are no longer PREV and
        // NEXT.
        preset.prevSwitchIndex.reset();
        preset.nextSwitchIndex.reset();
    }
    addUserPreset(preset);
}

void OstrinViewModel::duplicateCurrentPreset() {
    if (m_storageLocked) {
        return;
    }
    ZI3MIDIPreset copy = m_currentPreset;
    copy.id = m_services.identifiers->next();
    copy.name = std::string(ModelText::duplicatePrefix) + copy.name;
    addUserPreset(copy);
}

void OstrinViewModel::copyCurrentPresetToCustom() {
    duplicateCurrentPreset();
}

void OstrinViewModel::renameCurrentPreset(const std::string& name) {
    std::string trimmed = zi3::unicode::trimmingWhitespaceAndNewlines(name);
    if (trimmed.empty()) {
        return;
    }
    editPreset(std::nullopt, EditSync::resendPreset, SaveMode::background,
               [&](ZI3MIDIPreset& preset) { preset.name = trimmed; });
}

void OstrinViewModel::deleteCurrentPreset() {
    deletePreset(m_currentPreset.id);
}

void OstrinViewModel::deletePreset(const ZI3UUID& id) {
    if (m_storageLocked) {
        return;
    }
    const auto found = std::find_if(m_userPresets.begin(), m_userPresets.end(),
                                    [&](const ZI3MIDIPreset& preset) { return preset.id == id; });
    // A user preset in a built-in preset's place stands for it and is never deleted.
    if (found == m_userPresets.end() || containsID(factoryPresets(), id)) {
        return;
    }
    const bool wasCurrent = id == m_currentPreset.id;
    const ZI3PresetGroup group = presetGroup(*found);
    const auto groupList = [this, group] {
        return group == ZI3PresetGroup::staticGroup ? fullPresets() : navigationPresets();
    };
    const std::size_t position = positionOf(groupList(), id).value_or(0);

    std::vector<ZI3MIDIPreset> previousUserPresets = m_userPresets;
    std::vector<ZI3MIDIPreset> userPresets = m_userPresets;
    std::erase_if(userPresets, [&](const ZI3MIDIPreset& preset) { return preset.id == id; });
    setUserPresets(std::move(userPresets));
    if (!saveUserPresets(SaveMode::background)) {
        setUserPresets(std::move(previousUserPresets));
        return;
    }
    // The stored order keeps the deleted id; it simply matches no preset any more.
    setAvailablePresets(orderedPresets());
    if (!wasCurrent) {
        return;
    }
    // The preset that moved into the deleted one's place, or the new last one of its group.
    const std::vector<ZI3MIDIPreset> remaining = groupList();
    if (!remaining.empty()) {
        selectPreset(remaining[std::min(position, remaining.size() - 1)]);
    } else if (!m_availablePresets.empty()) {
        selectPreset(m_availablePresets.front());
    }
}

// Save Preset and the order.

bool OstrinViewModel::saveCurrentPreset() {
    // Only the toggles that send MIDI have saved states; PREV, NEXT and the reset switch do not.
    std::map<std::int64_t, bool> kept;
    for (const auto& [index, lightOn] : m_savableToggleStates) {
        if (m_currentPreset.isControlSwitch(index)) {
            continue;
        }
        const bool savable = std::any_of(m_currentPreset.switches.begin(), m_currentPreset.switches.end(),
                                         [index = index](const ZI3SwitchMapping& mapping) {
                                             return mapping.index == index &&
                                                    mapping.behavior == ZI3SwitchBehavior::toggle &&
                                                    mapping.type != ZI3MIDIAction::programChange;
                                         });
        if (savable) {
            kept.emplace(index, lightOn);
        }
    }
    const bool changed = std::any_of(m_currentPreset.switches.begin(), m_currentPreset.switches.end(),
                                     [&](const ZI3SwitchMapping& mapping) {
                                         const auto live = kept.find(mapping.index);
                                         return live != kept.end() && live->second != mapping.restoresOn();
                                     });
    if (!changed) {
        return saveUserPresets(SaveMode::waiting);
    }
    const bool stored =
        editPreset(std::nullopt, EditSync::displayOnly, SaveMode::waiting, [&](ZI3MIDIPreset& preset) {
            for (ZI3SwitchMapping& mapping : preset.switches) {
                if (const auto live = kept.find(mapping.index); live != kept.end()) {
                    mapping.initialOn = live->second ? std::optional(true) : std::nullopt;
                }
            }
        });
    if (!stored) {
        return false;
    }
    // The service's active preset is this one: its remembered toggle defaults follow.
    send(ZI3IPCRequest::UpdateToggleDefaults{m_currentPreset, true});
    return true;
}

void OstrinViewModel::movePreset(const ZI3UUID& id, std::int64_t offset) {
    if (m_storageLocked) {
        return;
    }
    // The current preset's group decides, whatever the moved preset's own group.
    std::vector<ZI3MIDIPreset> group = presetsInCurrentGroup();
    const std::optional<std::size_t> from = positionOf(group, id);
    if (!from) {
        return;
    }
    const std::int64_t to = static_cast<std::int64_t>(*from) + offset;
    if (to < 0 || to >= static_cast<std::int64_t>(group.size())) {
        return;
    }
    std::swap(group[*from], group[static_cast<std::size_t>(to)]);

    // The group's places in the whole list stay the group's; they take its presets in the new order.
    std::vector<std::string> order;
    order.reserve(m_availablePresets.size());
    auto next = group.begin();
    for (const ZI3MIDIPreset& preset : m_availablePresets) {
        if (containsID(group, preset.id) && next != group.end()) {
            order.push_back((next++)->id.string());
        } else {
            order.push_back(preset.id.string());
        }
    }
    const std::optional<std::vector<std::string>> previousOrder = m_preferences.presetOrder();
    m_preferences.setPresetOrder(order);
    if (!saveUserPresets(SaveMode::background)) {
        m_preferences.setPresetOrder(previousOrder);
        return;
    }
    setAvailablePresets(orderedPresets());
    updateHardwareDisplay();
}
