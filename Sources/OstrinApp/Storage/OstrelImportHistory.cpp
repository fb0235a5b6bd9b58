/*
 * Maintains the importedDocuments history in the JSON data of a library envelope. normalize()
 * flattens stored and newly added import records, nested ones included, through collect().
 * collect() cuts each record's preset list down to ids still in the library and stores the record
 * under a key, so later records replace earlier ones, and normalize() writes the records back
 * sorted by key. mergeLibraryEnvelope() copies non-header keys of an imported envelope over a
 * target. needsMigration() reports whether normalizing a document's raw JSON would change it.
 */
#include "Storage/OstrelImportHistory.h"

#include "JSON/StrictJSON.h"
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using nlohmann::json;

namespace OstrelImportHistory {

namespace {

using RecordMap = std::map<std::string, json>; // std::string orders by bytes: code points for UTF-8

// Returns a copy; the result is an empty object when the value is not an object, or the key is
// absent or not an object.
json objectOrEmpty(const json& object, std::string_view key) {
    if (object.is_object()) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_object()) {
            return *found;
        }
    }
    return json::object();
}

// The elements of an array made only of objects; none for anything else.
std::vector<const json*> objectElements(const json& object, std::string_view key) {
    std::vector<const json*> elements;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        return elements;
    }
    for (const json& element : *found) {
        // One non-object element discards the whole array, not just that element.
        if (!element.is_object()) {
            return {};
        }
        elements.push_back(&element);
    }
    return elements;
}

void collect(const json& record, const std::set<ZI3UUID>& liveIDs,
             const std::map<ZI3UUID, ZI3UUID>& remapping, RecordMap& records) {
    json data = objectOrEmpty(record, "data");
    // A nested list goes in first, so the record that carried it replaces what it names.
    for (const json* nested : objectElements(data, "importedDocuments")) {
        collect(*nested, liveIDs, remapping, records);
    }

    const auto kindValue = record.is_object() ? record.find("kind") : record.end();
    if (!record.is_object() || kindValue == record.end() || !kindValue->is_string()) {
        return;
    }
    const std::string kind = kindValue->get<std::string>();
    // Only these three kinds are kept; any other kind, or a missing or non-string kind, drops the
    // record.
    if (kind != "preset" && kind != "setlist" && kind != "library") {
        return;
    }

    std::vector<ZI3UUID> ids;
    for (const json* preset : objectElements(data, "presets")) {
        const auto idValue = preset->find("id");
        const std::string text =
            idValue != preset->end() && idValue->is_string() ? idValue->get<std::string>() : "";
        // Ids that do not parse are skipped. Remapping comes before the liveness check, so a
        // remapped id counts only when its new value is live.
        std::optional<ZI3UUID> id = ZI3UUID::fromString(text);
        if (!id) {
            continue;
        }
        if (const auto renamed = remapping.find(*id); renamed != remapping.end()) {
            id = renamed->second;
        }
        if (liveIDs.contains(*id)) {
            ids.push_back(*id);
        }
    }

    json presets = json::array();
    json order = json::array();
    for (const ZI3UUID& id : ids) {
        // Each kept preset is cut down to its id, and the same ids in the same order form the
        // order list.
        presets.push_back(json{{"id", id.string()}});
        order.push_back(id.string());
    }
    // The nested list has already been flattened into records, so it is removed here along with
    // appOrder.
    data.erase("importedDocuments");
    data.erase("appOrder");
    data["presets"] = std::move(presets);
    data["order"] = std::move(order);
    json reduced = record;
    reduced["data"] = std::move(data);

    // Setlist and library records each have one slot, so the last one collected wins. A preset
    // record is stored once for each kept id under "preset:<id>", and one with no live ids
    // disappears.
    if (kind != "preset") {
        records[kind] = std::move(reduced);
        return;
    }
    for (const ZI3UUID& id : ids) {
        records["preset:" + id.string()] = reduced;
    }
}

std::int64_t schemaMinor(const json& envelope) {
    if (!envelope.is_object()) {
        return 0;
    }
    const auto found = envelope.find("schemaMinor");
    if (found == envelope.end()) {
        return 0;
    }
    try {
        // A schemaMinor that the strict decoder rejects as an int64 counts as 0, like a missing
        // one.
        return zi3::StrictJSONValue(*found).integer<std::int64_t>();
    } catch (const ZI3DecodingError&) {
        return 0;
    }
}

} // namespace

json normalize(const json& envelope, const std::set<ZI3UUID>& liveIDs, const std::optional<json>& adding,
               const std::map<ZI3UUID, ZI3UUID>& remapping) {
    json result = envelope.is_object() ? envelope : json::object();
    json data = objectOrEmpty(result, "data");

    RecordMap records;
    // Stored records already name the library's ids.
    for (const json* stored : objectElements(data, "importedDocuments")) {
        // Stored records get no remapping; only the added record is remapped.
        collect(*stored, liveIDs, {}, records);
    }
    if (adding) {
        collect(*adding, liveIDs, remapping, records);
    }

    // With no records left the key is removed rather than kept as an empty array.
    if (records.empty()) {
        data.erase("importedDocuments");
    } else {
        json list = json::array();
        // std::map iterates in key order, so the list runs "library", then the "preset:" entries
        // by id, then "setlist".
        for (auto& [key, record] : records) {
            list.push_back(std::move(record));
        }
        data["importedDocuments"] = std::move(list);
    }
    result["data"] = std::move(data);
    return result;
}

json mergeLibraryEnvelope(const json& imported, const json& target) {
    static constexpr std::array<std::string_view, 8> headerKeys{
        "data",      "format",      "kind",        "documentId",
        "createdBy", "schemaMajor", "schemaMinor", "requiredCapabilities"};
    static constexpr std::array<std::string_view, 5> libraryDataKeys{"presets", "order", "appOrder",
                                                                     "importedDocuments", "name"};
    const auto isOneOf = [](const auto& keys, const std::string& key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };

    // The target is the base: top-level keys of the imported envelope are copied over it, except
    // header keys, which keep the target's values.
    json result = target.is_object() ? target : json::object();
    if (imported.is_object()) {
        for (const auto& [key, value] : imported.items()) {
            if (!isOneOf(headerKeys, key)) {
                result[key] = value;
            }
        }
    }
    // Example: a target at 2 and an import at 5 give 5; a missing or invalid value counts as 0.
    result["schemaMinor"] = std::max(schemaMinor(target), schemaMinor(imported));

    // Data follows the same rule: the target keeps its presets, order, appOrder, import history
    // and name, and every other imported data key overwrites its own.
    json data = objectOrEmpty(target, "data");
    const json importedData = objectOrEmpty(imported, "data");
    for (const auto& [key, value] : importedData.items()) {
        if (!isOneOf(libraryDataKeys, key)) {
            data[key] = value;
        }
    }
    result["data"] = std::move(data);
    return result;
}

bool needsMigration(const OstrelDocument& document) {
    // A document needs migration exactly when normalize, with the document's own preset ids as the
    // live set and nothing added, would change its raw JSON.
    std::set<ZI3UUID> ids;
    for (const ZI3MIDIPreset& preset : document.presets()) {
        ids.insert(preset.id);
    }
    // nlohmann's equality is deep, compares integers and floating-point numbers by value and keeps
    // object keys sorted, so key order cannot differ.
    return normalize(document.raw, ids, std::nullopt, {}) != document.raw;
}

} // namespace OstrelImportHistory
