#pragma once

#include "ModelTestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace modeltest {

// A connected model whose library holds the given presets, listed first in their order, with the
// controller reported connected so that the display shows preset codes. Requests of the start-up are
// forgotten.
class EditingModel : public ::testing::Test {
protected:
    void startWith(const std::vector<ZI3MIDIPreset>& presets) {
        if (!presets.empty()) {
            harness.storeUserPresets(presets);
            std::string order = "[";
            for (const ZI3MIDIPreset& preset : presets) {
                order += (order.size() > 1 ? ",\"" : "\"") + preset.id.string() + "\"";
            }
            harness.preferences->setValue("Ostrin_PresetOrder", QString::fromStdString(order + "]"));
        }
        harness.start();
        harness.connect();
        harness.client->emitTelemetry(ZI3TelemetryEvent::StateChanged{ZI3ConnectionState::connected(13)});
        harness.settle();
        harness.takeRequests();
    }

    OstrinViewModel& model() { return harness.model(); }

    // The requests sent since the last call, once the request queue has run.
    std::vector<std::string> requests() {
        harness.settle();
        return harness.takeRequests();
    }

    // The same, whole.
    std::vector<ZI3IPCRequest> fullRequests() {
        harness.settle();
        std::vector<ZI3IPCRequest> sent = harness.client->requests();
        harness.client->clearRequests();
        return sent;
    }

    // The user presets as the library last stored them.
    std::vector<ZI3MIDIPreset> storedUserPresets() const {
        const QByteArray stored = harness.preferences->value("Ostrin_UserPresets").toByteArray();
        return ModelPreferences::decodePresets(std::string_view(stored.constData(), stored.size()));
    }

    std::optional<std::string> storedText(const char* key) const {
        const QVariant value = harness.preferences->value(key);
        return value.isValid() ? std::optional(value.toString().toStdString()) : std::nullopt;
    }

    const ZI3MIDIPreset& named(const std::string& name) {
        for (const ZI3MIDIPreset& preset : model().availablePresets()) {
            if (preset.name == name) {
                return preset;
            }
        }
        throw std::runtime_error("no preset " + name);
    }

    void select(const std::string& name) {
        model().selectPreset(named(name));
        requests();
    }

    void deliver(const ZI3TelemetryEvent& event) {
        harness.client->emitTelemetry(event);
        harness.settle();
    }

    ModelHarness harness;
};

inline std::vector<std::string> names(const std::vector<ZI3MIDIPreset>& presets) {
    std::vector<std::string> result;
    for (const ZI3MIDIPreset& preset : presets) {
        result.push_back(preset.name);
    }
    return result;
}

inline const ZI3SwitchMapping* mappingAt(const ZI3MIDIPreset& preset, std::int64_t index) {
    for (const ZI3SwitchMapping& mapping : preset.switches) {
        if (mapping.index == index) {
            return &mapping;
        }
    }
    return nullptr;
}

// The built-in dynamic presets' ids held by static user presets, so that the dynamic group holds
// only a test's own presets.
inline std::vector<ZI3MIDIPreset> factoryDynamicsMadeStatic() {
    std::vector<ZI3MIDIPreset> presets{ZI3MIDIPreset::defaultDynamic(), ZI3MIDIPreset::defaultDynamic2()};
    for (ZI3MIDIPreset& preset : presets) {
        preset.prevSwitchIndex.reset();
        preset.nextSwitchIndex.reset();
    }
    return presets;
}

} // namespace modeltest
