#pragma once

#include "Documents/OstrelDocument.h"
#include "Text/ZI3UUID.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

// The records of the documents imported into a library, kept under "data"."importedDocuments" of the
// library's top-level object (its envelope). A record is the envelope of the imported document,
// reduced to the presets still in the library, named by their ids in the library:
// "data"."presets" holds one {"id": "<UUID>"} per preset and "data"."order" the same ids; the
// record's own "importedDocuments" and "appOrder" are gone. Every other key travels on unchanged, so
// that an export can give an imported document's other keys back.
//
// The list holds at most one record per key: "library" for a library, "setlist" for a setlist and
// "preset:<UUID>" for each preset of a preset document; it is sorted by key in code-point order.
//
// Pure functions; none fails, and a value of an unexpected JSON type counts as absent.
namespace OstrelImportHistory {

// The envelope with its list rebuilt: the stored records first, then the document being imported
// (`adding`, its ids translated through `remapping` from its own ids to the library's), nested lists
// flattened into the one list, ids outside `liveIDs` dropped, later records replacing earlier ones of
// the same key, and the list removed when it would be empty. The "data" object is written even when
// the envelope had none.
nlohmann::json normalize(const nlohmann::json& envelope, const std::set<ZI3UUID>& liveIDs,
                         const std::optional<nlohmann::json>& adding,
                         const std::map<ZI3UUID, ZI3UUID>& remapping);

// The target envelope with the imported library's other keys merged in: its top-level keys except
// the document header and "data", the larger "schemaMinor" of the two (an integer; anything else
// counts as 0), and the keys of its "data" except the presets, the order, the import records and
// the name.
nlohmann::json mergeLibraryEnvelope(const nlohmann::json& imported, const nlohmann::json& target);

// True when the document's list is not as normalize() would leave it, with the document's own presets
// as the live ones. Numbers compare by value and the order of keys does not count.
bool needsMigration(const OstrelDocument& document);

} // namespace OstrelImportHistory
