/*
 * Reads and writes the central model's preferences through a Preferences store, under the names in
 * OstrinPreferenceKeys. The preset id and the preset order are stored as strings, calibration and
 * presets as the UTF-8 bytes of their JSON, and flags as booleans. Typed readers go through text,
 * data or boolean, and a parse or decode exception makes the value absent rather than partial.
 */
#include "Model/ModelPreferences.h"

#include "JSON/JSONWriting.h"
#include "JSON/StrictJSON.h"
#include <exception>
#include <utility>

namespace {

// Converts by explicit length, so the key's view need not end in a null character.
QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

std::string_view view(const QByteArray& bytes) {
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

QByteArray bytesOf(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ModelPreferences::ModelPreferences(std::shared_ptr<Preferences> store) : m_store(std::move(store)) {}

// An absent value removes the key instead of storing an empty variant, so a later read finds
// nothing.
void ModelPreferences::persist(const std::optional<QVariant>& value, std::string_view key) {
    if (value) {
        m_store->setValue(keyText(key), *value);
    } else {
        m_store->remove(keyText(key));
    }
}

std::optional<QVariant> ModelPreferences::stored(std::string_view key) const {
    QVariant value = m_store->value(keyText(key));
    // Only an absent key is refused here; a stored null variant comes back as it is, unlike in
    // text and data.
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> ModelPreferences::text(std::string_view key) const {
    const QVariant value = m_store->value(keyText(key));
    // Absent keys, null values and values with no string form all read as absent, never as an
    // empty string.
    if (!value.isValid() || value.isNull() || !value.canConvert<QString>()) {
        return std::nullopt;
    }
    return value.toString().toStdString();
}

std::optional<QByteArray> ModelPreferences::data(std::string_view key) const {
    const QVariant value = m_store->value(keyText(key));
    if (!value.isValid() || value.isNull() || !value.canConvert<QByteArray>()) {
        return std::nullopt;
    }
    return value.toByteArray();
}

// An absent key gives an invalid variant, whose toBool is false; other stored types follow
// QVariant's own conversion.
bool ModelPreferences::boolean(std::string_view key) const {
    return m_store->value(keyText(key)).toBool();
}

std::optional<std::string> ModelPreferences::selectedPreset() const {
    return text(OstrinPreferenceKeys::selectedPreset);
}

void ModelPreferences::setSelectedPreset(const ZI3UUID& id) {
    persist(QVariant(QString::fromStdString(id.string())), OstrinPreferenceKeys::selectedPreset);
}

std::optional<std::vector<std::string>> ModelPreferences::presetOrder() const {
    const std::optional<std::string> stored = text(OstrinPreferenceKeys::presetOrder);
    if (!stored) {
        return std::nullopt;
    }
    // Example: the stored text ["A","B"] gives the order A, B. Text that is not a JSON array, or
    // any exception while reading an element, makes the whole order absent.
    try {
        const nlohmann::json document = zi3::parseJSON(*stored);
        const zi3::StrictJSONArray array = zi3::StrictJSONValue(document).array();
        std::vector<std::string> order;
        order.reserve(array.size());
        for (std::size_t index = 0; index < array.size(); ++index) {
            order.push_back(array[index].string());
        }
        return order;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ModelPreferences::setPresetOrder(const std::optional<std::vector<std::string>>& order) {
    if (!order) {
        persist(std::nullopt, OstrinPreferenceKeys::presetOrder);
        return;
    }
    // An empty list is stored as an empty array, not removed; only an absent order removes the
    // key.
    nlohmann::json array = nlohmann::json::array();
    for (const std::string& id : *order) {
        array.push_back(id);
    }
    persist(QVariant(QString::fromStdString(zi3::writeJSON(array))), OstrinPreferenceKeys::presetOrder);
}

std::optional<ZI3CalibrationSettings> ModelPreferences::calibration() const {
    const std::optional<QByteArray> stored = data(OstrinPreferenceKeys::calibration);
    if (!stored) {
        return std::nullopt;
    }
    // The stored bytes are parsed in place. Malformed JSON, or settings that fromJSON rejects,
    // read as absent.
    try {
        return ZI3CalibrationSettings::fromJSON(zi3::parseJSON(view(*stored)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ModelPreferences::setCalibration(const ZI3CalibrationSettings& settings) {
    persist(QVariant(bytesOf(zi3::writeJSON(settings.toJSON()))), OstrinPreferenceKeys::calibration);
}

std::optional<QByteArray> ModelPreferences::userPresets() const {
    return data(OstrinPreferenceKeys::userPresets);
}

void ModelPreferences::setUserPresets(const std::vector<ZI3MIDIPreset>& presets) {
    persist(QVariant(bytesOf(encodePresets(presets))), OstrinPreferenceKeys::userPresets);
}

std::optional<QByteArray> ModelPreferences::customPreset() const {
    return data(OstrinPreferenceKeys::customPreset);
}

std::optional<ZI3ResetTrigger> ModelPreferences::resetTrigger() const {
    const std::optional<QByteArray> stored = data(OstrinPreferenceKeys::resetTrigger);
    if (!stored) {
        return std::nullopt;
    }
    try {
        // Any exception while parsing or decoding makes the trigger absent.
        return ZI3ResetTrigger::fromJSON(zi3::parseJSON(view(*stored)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ModelPreferences::storageSetupV2() const {
    return boolean(OstrinPreferenceKeys::storageSetupV2);
}

void ModelPreferences::setStorageSetupV2(bool answered) {
    persist(QVariant(answered), OstrinPreferenceKeys::storageSetupV2);
}

bool ModelPreferences::documentsCopies() const {
    return boolean(OstrinPreferenceKeys::documentsCopies);
}

void ModelPreferences::setDocumentsCopies(bool enabled) {
    persist(QVariant(enabled), OstrinPreferenceKeys::documentsCopies);
}

std::string ModelPreferences::encodePresets(const std::vector<ZI3MIDIPreset>& presets) {
    nlohmann::json array = nlohmann::json::array();
    for (const ZI3MIDIPreset& preset : presets) {
        array.push_back(preset.toJSON());
    }
    return zi3::writeJSON(array);
}

// Unlike the readers above, this throws. A non-array, or any preset that fromJSON rejects, ends
// the whole decode, so one bad entry loses the whole list.
std::vector<ZI3MIDIPreset> ModelPreferences::decodePresets(std::string_view text) {
    const nlohmann::json document = zi3::parseJSON(text);
    const zi3::StrictJSONArray array = zi3::StrictJSONValue(document).array();
    std::vector<ZI3MIDIPreset> presets;
    presets.reserve(array.size());
    for (std::size_t index = 0; index < array.size(); ++index) {
        presets.push_back(ZI3MIDIPreset::fromJSON(array[index]));
    }
    return presets;
}
