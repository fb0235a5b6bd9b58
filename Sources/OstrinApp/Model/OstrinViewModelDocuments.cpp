/*
 * Merges Ostrel documents into the model's library and builds documents for export. Small helpers
 * read the stored library envelope only after checking its JSON shape, so malformed parts count as
 * absent rather than throwing. Export picks presets by kind and a base envelope: an explicit one,
 * the whole library, or the latest matching import record. It then carries over each preset's
 * stored JSON object. Import works on copies until the merged library has been normalised, re-read
 * from its encoded bytes and written. Only then do user presets, the order preference, the save,
 * the list and the current preset follow, in that order.
 */
#include "Model/ModelText.h"
#include "Model/OstrinViewModel.h"
#include "Preset/ZI3PresetError.h"
#include "Storage/OstrelImportHistory.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

// The array under the key, when every element is an object; anything else counts as no elements.
const nlohmann::json* objectArray(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        return nullptr;
    }
    const bool allObjects = std::all_of(found->begin(), found->end(),
                                        [](const nlohmann::json& element) { return element.is_object(); });
    // All or nothing: a single non-object element makes the whole array count as absent, so
    // callers never walk a mixed array.
    return allObjects ? &*found : nullptr;
}

const nlohmann::json* dataObject(const nlohmann::json& envelope) {
    if (!envelope.is_object()) {
        return nullptr;
    }
    const auto found = envelope.find("data");
    return found != envelope.end() && found->is_object() ? &*found : nullptr;
}

// A preset matches only through a string "id" equal to the given text; a missing or non-string id
// never matches.
bool holdsPreset(const nlohmann::json& record, const std::string& id) {
    const nlohmann::json* data = dataObject(record);
    const nlohmann::json* presets = data ? objectArray(*data, "presets") : nullptr;
    if (!presets) {
        return false;
    }
    return std::any_of(presets->begin(), presets->end(), [&](const nlohmann::json& preset) {
        const auto presetID = preset.find("id");
        return presetID != preset.end() && presetID->is_string() && presetID->get<std::string>() == id;
    });
}

std::vector<ZI3MIDIPreset>::iterator findPreset(std::vector<ZI3MIDIPreset>& presets, const ZI3UUID& id) {
    return std::find_if(presets.begin(), presets.end(),
                        [&](const ZI3MIDIPreset& preset) { return preset.id == id; });
}

} // namespace

// Without a library base, its "data" object or a clean "importedDocuments" array, there is no
// base. For a preset export, a record must also list the current preset's id. So an older preset
// record holding it is chosen over a newer one that does not.
std::optional<nlohmann::json> OstrinViewModel::importRecordBase(OstrelFileKind kind) const {
    const nlohmann::json* data = m_libraryBase ? dataObject(*m_libraryBase) : nullptr;
    const nlohmann::json* records = data ? objectArray(*data, "importedDocuments") : nullptr;
    if (!records) {
        return std::nullopt;
    }
    const std::string currentID = m_currentPreset.id.string();
    // The latest record of the kind wins.
    for (auto record = records->rbegin(); record != records->rend(); ++record) {
        const auto recordKind = record->find("kind");
        if (recordKind == record->end() || !recordKind->is_string() ||
            recordKind->get<std::string>() != zi3::rawValue(kind)) {
            continue;
        }
        if (kind == OstrelFileKind::preset && !holdsPreset(*record, currentID)) {
            continue;
        }
        return *record;
    }
    return std::nullopt;
}

OstrelDocument OstrinViewModel::exportDocument(OstrelFileKind kind,
                                               const std::optional<nlohmann::json>& base) const {
    std::vector<ZI3MIDIPreset> presets;
    // A setlist takes only presets with PREV/NEXT navigation, in the displayed order; a library
    // takes every listed preset, factory ones included unless a user preset shadows them.
    switch (kind) {
    case OstrelFileKind::preset:
        presets.push_back(m_currentPreset);
        break;
    case OstrelFileKind::setlist:
        for (const ZI3MIDIPreset& preset : orderedPresets()) {
            if (preset.hasPresetNavigation()) {
                presets.push_back(preset);
            }
        }
        break;
    case OstrelFileKind::library:
        presets = orderedPresets();
        break;
    }

    // A caller's base wins; a library otherwise falls back to the whole stored envelope, other
    // kinds to an import record, which may be none.
    std::optional<nlohmann::json> documentBase = base;
    if (!documentBase) {
        documentBase = kind == OstrelFileKind::library ? m_libraryBase : importRecordBase(kind);
    }

    // The preset objects of the document being replaced carry keys of their own; they win over those
    // read from the library.
    std::map<ZI3UUID, nlohmann::json> originals = m_portablePresets;
    const nlohmann::json* baseData = documentBase ? dataObject(*documentBase) : nullptr;
    // Objects with no string id, no "controls" key or an unparsable id are skipped. A later object
    // with the same id replaces an earlier one.
    if (const nlohmann::json* basePresets = baseData ? objectArray(*baseData, "presets") : nullptr) {
        for (const nlohmann::json& object : *basePresets) {
            const auto id = object.find("id");
            if (id == object.end() || !id->is_string() || !object.contains("controls")) {
                continue;
            }
            if (const std::optional<ZI3UUID> parsed = ZI3UUID::fromString(id->get<std::string>())) {
                originals[*parsed] = object;
            }
        }
    }

    const std::string name =
        kind == OstrelFileKind::preset
            ? m_currentPreset.name
            : std::string(ModelText::exportedDocumentNamePrefix) + std::string(zi3::rawValue(kind));
    return OstrelDocument::make(kind, name, presets, originals, documentBase);
}

std::vector<ZI3UUID> OstrinViewModel::importDocument(const OstrelDocument& document, bool replaceExisting) {
    if (m_storageLocked) {
        // The refusal is thrown before any copy is made, so the caller gets the text and nothing
        // changes.
        throw ZI3PresetError(std::string(ModelText::importInRecovery));
    }
    // Everything is worked out on copies; the model changes only once the merged library is written.
    std::vector<ZI3MIDIPreset> merged = m_userPresets;
    std::map<ZI3UUID, nlohmann::json> originals = m_portablePresets;
    std::map<ZI3UUID, ZI3UUID> idMap;

    const std::vector<nlohmann::json> objects = document.presetObjects();
    for (std::size_t index = 0; index < document.presets().size(); ++index) {
        const ZI3MIDIPreset& imported = document.presets()[index];
        // A document with fewer objects than presets gets an empty object for the rest; in the
        // changed branch it then holds only the new "id".
        nlohmann::json object = index < objects.size() ? objects[index] : nlohmann::json::object();
        // The search runs over the displayed list, so a factory preset's id counts as existing
        // too.
        const auto existing =
            std::find_if(m_availablePresets.begin(), m_availablePresets.end(),
                         [&](const ZI3MIDIPreset& preset) { return preset.id == imported.id; });

        if (existing != m_availablePresets.end() && OstrelDocument::sameSettings(*existing, imported)) {
            // Unchanged: nothing to add, unless it was a factory preset, which the user list takes on.
            idMap[imported.id] = existing->id;
            originals[existing->id] = std::move(object);
            if (findPreset(merged, existing->id) == merged.end()) {
                merged.push_back(calibrated(imported));
            }
            continue;
        }

        ZI3MIDIPreset copy = imported;
        // Without replacement, a clash keeps both: the import gets a fresh id and the copy suffix.
        // With replacement it keeps its id and overwrites the stored user preset or is appended.
        if (existing != m_availablePresets.end() && !replaceExisting) {
            copy.id = m_services.identifiers->next();
            copy.name += ModelText::importedCopySuffix;
        }
        // Every imported id is mapped in both branches; the order and the import history below
        // read only through this map.
        idMap[imported.id] = copy.id;
        if (const auto place = findPreset(merged, copy.id); place != merged.end()) {
            *place = calibrated(copy);
        } else {
            // A changed factory preset, imported in its place, shadows it from now on.
            merged.push_back(calibrated(copy));
        }
        object["id"] = copy.id.string();
        originals[copy.id] = std::move(object);
    }

    // Imported presets come first, in the document's order, then the rest in their shown order.
    // Example: document order [B, A] with A replaced in place and shown list [F, A] gives [B, A,
    // F]. Document ids that matched no preset are dropped.
    std::vector<ZI3UUID> importedIDs;
    for (const ZI3UUID& id : document.order()) {
        if (const auto mapped = idMap.find(id); mapped != idMap.end()) {
            importedIDs.push_back(mapped->second);
        }
    }
    std::vector<std::string> order;
    order.reserve(importedIDs.size() + m_availablePresets.size());
    for (const ZI3UUID& id : importedIDs) {
        order.push_back(id.string());
    }
    for (const ZI3MIDIPreset& preset : m_availablePresets) {
        if (std::find(importedIDs.begin(), importedIDs.end(), preset.id) == importedIDs.end()) {
            order.push_back(preset.id.string());
        }
    }

    // Only user presets are live here; the history is trimmed against them before the import's own
    // record is added.
    std::set<ZI3UUID> liveIDs;
    for (const ZI3MIDIPreset& preset : merged) {
        liveIDs.insert(preset.id);
    }
    std::optional<nlohmann::json> base;
    if (m_libraryBase) {
        base = OstrelImportHistory::normalize(*m_libraryBase, liveIDs, std::nullopt, {});
    }
    // A library import also brings its own envelope keys onto the trimmed base.
    if (document.kind() == OstrelFileKind::library) {
        base =
            OstrelImportHistory::mergeLibraryEnvelope(document.raw, base.value_or(nlohmann::json::object()));
    }
    OstrelDocument library = OstrelDocument::make(
        OstrelFileKind::library, std::string(ModelText::libraryDocumentName), merged, originals, base);
    nlohmann::json appOrder = nlohmann::json::array();
    for (const std::string& id : order) {
        appOrder.push_back(id);
    }
    // The order is set before the final normalise, which also receives the document and the id map
    // to record this import.
    library.raw["data"]["appOrder"] = std::move(appOrder);
    library.raw = OstrelImportHistory::normalize(library.raw, liveIDs, document.raw, idMap);
    // What is stored is what the reader makes of the merged library's bytes.
    const OstrelDocument verified(library.encoded());

    if (m_libraryStore) {
        // The backup is taken before the write, inside the same persistence job.
        m_persistence->sync(RecordWrite::yes, [&verified, store = *m_libraryStore] {
            store.backupBeforeImport();
            store.write(verified);
        });
    }

    ++m_persistenceRevision;
    setUserPresets(std::move(merged));
    m_portablePresets = std::move(originals);
    // Later exports build on the stored form of the library, not on the copy made above.
    m_libraryBase = verified.raw;
    m_preferences.setPresetOrder(order);
    // The import is on disk already; a failure of this save shows its own text and takes nothing back.
    saveUserPresets(SaveMode::waiting);
    setAvailablePresets(orderedPresets());

    // Only a changed stored version of the current preset is sent again; otherwise only the
    // display is refreshed, also when the current preset is no longer listed.
    const auto current =
        std::find_if(m_availablePresets.begin(), m_availablePresets.end(),
                     [&](const ZI3MIDIPreset& preset) { return preset.id == m_currentPreset.id; });
    if (current != m_availablePresets.end() && !(*current == m_currentPreset)) {
        selectPreset(*current);
    } else {
        updateHardwareDisplay();
    }
    // The ids under which the imported presets now live, in the document's order.
    return importedIDs;
}
