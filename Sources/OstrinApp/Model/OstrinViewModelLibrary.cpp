#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"

#include <algorithm>
#include <set>
#include <utility>

std::vector<ZI3MIDIPreset> OstrinViewModel::orderedPresets() const {
    std::set<ZI3UUID> userIDs;
    for (const ZI3MIDIPreset& preset : m_userPresets) {
        userIDs.insert(preset.id);
    }
    // A user preset with a factory preset's id stands in for that factory preset.
    std::vector<ZI3MIDIPreset> presets;
    for (const ZI3MIDIPreset& preset : factoryPresets()) {
        if (!userIDs.contains(preset.id)) {
            presets.push_back(preset);
        }
    }
    presets.insert(presets.end(), m_userPresets.begin(), m_userPresets.end());

    const std::vector<std::string> order = m_preferences.presetOrder().value_or(std::vector<std::string>());
    std::vector<std::pair<std::size_t, ZI3MIDIPreset>> keyed;
    keyed.reserve(presets.size());
    for (std::size_t index = 0; index < presets.size(); ++index) {
        // Listed presets take their first place in the stored order; the others follow in list order.
        const auto listed = std::find(order.begin(), order.end(), presets[index].id.string());
        const std::size_t key =
            listed != order.end() ? static_cast<std::size_t>(listed - order.begin()) : order.size() + index;
        keyed.emplace_back(key, std::move(presets[index]));
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });
    std::vector<ZI3MIDIPreset> ordered;
    ordered.reserve(keyed.size());
    for (auto& [key, preset] : keyed) {
        ordered.push_back(std::move(preset));
    }
    return ordered;
}

ZI3MIDIPreset OstrinViewModel::repairLegacyNavigation(ZI3MIDIPreset preset) {
    if (!preset.prevSwitchIndex || preset.nextSwitchIndex) {
        return preset;
    }
    const std::int64_t next = *preset.prevSwitchIndex == 6 ? 5 : 6;
    preset.nextSwitchIndex = next;
    setNavigationWarning(std::string(ModelText::nextAssigned) + std::to_string(next) + ".");
    return preset;
}

void OstrinViewModel::finishPendingSaves(std::function<void(bool)> completion) {
    // The completion is the caller's; it runs whether or not the model still exists by then.
    m_persistence->finish(
        [executor = m_services.executor, completion = std::move(completion)](bool succeeded) {
            executor->post([completion, succeeded] { completion(succeeded); });
        });
}
