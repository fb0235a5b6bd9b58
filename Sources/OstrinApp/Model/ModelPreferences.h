#pragma once

#include "Link/ZI3CalibrationSettings.h"
#include "MIDI/ZI3ResetTrigger.h"
#include "Model/Preferences.h"
#include "Preset/ZI3MIDIPreset.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The keys under which the central model keeps its preferences.
namespace OstrinPreferenceKeys {
// Text: the selected preset's id, upper-case.
inline constexpr std::string_view selectedPreset = "Ostrin_SelectedPreset";
// Text: a JSON array of preset ids in library order.
inline constexpr std::string_view presetOrder = "Ostrin_PresetOrder";
// Data: the JSON form of the pedal calibration.
inline constexpr std::string_view calibration = "Ostrin_Calibration";
// Data: a JSON array of presets; the library of a model without a library store.
inline constexpr std::string_view userPresets = "Ostrin_UserPresets";
// Data: one preset, the single custom preset of earlier versions; read, never written.
inline constexpr std::string_view customPreset = "Ostrin_CustomPreset";
// Data: the JSON form of the toggle-reset trigger; read, never written.
inline constexpr std::string_view resetTrigger = "Ostrel_ResetTrigger";
// Boolean: the question where to keep preset copies has been answered.
inline constexpr std::string_view storageSetupV2 = "Ostrel_StorageSetupV2";
// Boolean: keep preset files and backups under the Documents folder too.
inline constexpr std::string_view documentsCopies = "Ostrel_DocumentsCopies";
} // namespace OstrinPreferenceKeys

// The central model's preferences by key, in their stored forms. Every reader converts the stored
// value to the form it needs, whatever type the store gives back, and takes a value that does not
// convert or decode as absent. Main thread only.
class ModelPreferences {
public:
    explicit ModelPreferences(std::shared_ptr<Preferences> store);

    // Stores the value under the key, or removes the key when there is no value.
    void persist(const std::optional<QVariant>& value, std::string_view key);
    // The value as the store gives it back; nothing when the key is absent.
    std::optional<QVariant> stored(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::optional<QByteArray> data(std::string_view key) const;
    // False when absent.
    bool boolean(std::string_view key) const;

    std::optional<std::string> selectedPreset() const;
    void setSelectedPreset(const ZI3UUID& id);

    std::optional<std::vector<std::string>> presetOrder() const;
    // Absent removes the key.
    void setPresetOrder(const std::optional<std::vector<std::string>>& order);

    std::optional<ZI3CalibrationSettings> calibration() const;
    void setCalibration(const ZI3CalibrationSettings& settings);

    std::optional<QByteArray> userPresets() const;
    void setUserPresets(const std::vector<ZI3MIDIPreset>& presets);

    std::optional<QByteArray> customPreset() const;

    // Decoded, not range-checked.
    std::optional<ZI3ResetTrigger> resetTrigger() const;

    bool storageSetupV2() const;
    void setStorageSetupV2(bool answered);
    bool documentsCopies() const;
    void setDocumentsCopies(bool enabled);

    // The compact JSON text of a list of presets, their strict form.
    static std::string encodePresets(const std::vector<ZI3MIDIPreset>& presets);
    // Reads a JSON array of presets strictly, validating each; throws the reader's or the preset's
    // error.
    static std::vector<ZI3MIDIPreset> decodePresets(std::string_view text);

private:
    std::shared_ptr<Preferences> m_store;
};
