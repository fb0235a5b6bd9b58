/*
 * Tests for the list of imported documents that a library keeps under `data.importedDocuments`.
 * `normalize` rewrites that list into a normal form: records are keyed, replaced and sorted by
 * kind, reduced to preset ids, filtered to live presets after remapping, and removed when empty or
 * invalid. It can also add one imported document and flatten that document's own list.
 * `mergeLibraryEnvelope` copies an imported library's extra keys onto the target. `needsMigration`
 * reports whether a stored list differs from this normal form. The JSON builders below produce the
 * stored form and the reduced form that the tests compare against.
 */
#include "Storage/OstrelImportHistory.h"
#include "StorageTestSupport.h"

#include <gtest/gtest.h>

using nlohmann::json;
using storage_testing::library;
using storage_testing::preset;

namespace {

const ZI3UUID idA = *ZI3UUID::fromString("1A000000-0000-4000-8000-000000000001");
const ZI3UUID idB = *ZI3UUID::fromString("2B000000-0000-4000-8000-000000000002");
const ZI3UUID idC = *ZI3UUID::fromString("3C000000-0000-4000-8000-000000000003");
const ZI3UUID foreignID = *ZI3UUID::fromString("9F000000-0000-4000-8000-000000000009");

// The envelope of a document of the kind naming the preset ids, with a name and one key of its own.
json envelope(const json& kind, const std::vector<std::string>& ids, const std::string& name = "Imported") {
    // Each preset entry carries an id and a name; the same ids also fill `order` and `appOrder`.
    json presets = json::array();
    for (const std::string& id : ids) {
        presets.push_back({{"id", id}, {"name", "P"}});
    }
    json document = {{"format", "org.kestrova.ostrel"},
                     {"schemaMajor", 1},
                     {"documentId", "D0C00000-0000-4000-8000-00000000000D"},
                     {"vendorNote", name},
                     {"data", {{"name", name}, {"presets", presets}, {"order", ids}, {"appOrder", ids}}}};
    if (!kind.is_null()) {
        document["kind"] = kind;
    }
    return document;
}

// The reduced form of such a document in the list.
json reducedRecord(const std::string& kind, const std::vector<std::string>& ids,
                   const std::string& name = "Imported") {
    json presets = json::array();
    for (const std::string& id : ids) {
        presets.push_back({{"id", id}});
    }
    // The reduced record keeps the envelope's top-level keys but replaces `data` with the name,
    // id-only preset entries and the order, without `appOrder`.
    json record = envelope(kind, {}, name);
    record["data"] = {{"name", name}, {"presets", presets}, {"order", ids}};
    return record;
}

// A null history leaves the `importedDocuments` key out altogether.
json libraryWithHistory(const json& history) {
    json target = {{"format", "org.kestrova.ostrel"}, {"kind", "library"}, {"data", {{"name", "Mine"}}}};
    if (!history.is_null()) {
        target["data"]["importedDocuments"] = history;
    }
    return target;
}

// Returns null when the result has no list, so a test can tell an absent list from an empty one.
json history(const json& envelope) {
    return envelope["data"].value("importedDocuments", json());
}

const std::set<ZI3UUID> allLive{idA, idB, idC};

} // namespace

TEST(OstrelImportHistory, ALibraryWithoutRecordsNormalisesToItself) {
    const json target = libraryWithHistory(json());
    EXPECT_EQ(OstrelImportHistory::normalize(target, allLive, std::nullopt, {}), target);
    // Even an empty object comes back with an empty `data` object added.
    EXPECT_EQ(OstrelImportHistory::normalize(json::object(), allLive, std::nullopt, {}),
              json({{"data", json::object()}}))
        << "the data object is written even when there was none";
}

TEST(OstrelImportHistory, RecordsAreKeyedSortedAndReducedToLivePresets) {
    const json result = OstrelImportHistory::normalize(
        libraryWithHistory(json::array({envelope("setlist", {idA.string(), idC.string()}, "Set"),
                                        envelope("preset", {idB.string()}, "Solo"),
                                        envelope("library", {idA.string(), idB.string()}, "Old")})),
        allLive, std::nullopt, {});
    // The output is sorted by kind (library, preset, setlist) whatever the input order. Each
    // record is reduced, and the target's own `data` keys stay.
    EXPECT_EQ(history(result), json::array({reducedRecord("library", {idA.string(), idB.string()}, "Old"),
                                            reducedRecord("preset", {idB.string()}, "Solo"),
                                            reducedRecord("setlist", {idA.string(), idC.string()}, "Set")}));
    EXPECT_EQ(result["data"]["name"], "Mine");
}

TEST(OstrelImportHistory, ANewRecordReplacesTheOneOfTheSameKey) {
    const struct {
        const char* shows;
        json stored;
        json adding;
        json expected;
    } cases[] = {
        {"a second setlist replaces the first", json::array({envelope("setlist", {idA.string()}, "First")}),
         envelope("setlist", {idB.string()}, "Second"),
         json::array({reducedRecord("setlist", {idB.string()}, "Second")})},
        {"a second library replaces the first", json::array({envelope("library", {idA.string()}, "First")}),
         envelope("library", {idB.string()}, "Second"),
         json::array({reducedRecord("library", {idB.string()}, "Second")})},
        {"a preset replaces the record of the same preset only",
         json::array(
             {envelope("preset", {idA.string()}, "First"), envelope("preset", {idB.string()}, "Other")}),
         envelope("preset", {idA.string()}, "Second"),
         json::array({reducedRecord("preset", {idA.string()}, "Second"),
                      reducedRecord("preset", {idB.string()}, "Other")})},
    };
    for (const auto& row : cases) {
        const json result =
            OstrelImportHistory::normalize(libraryWithHistory(row.stored), allLive, row.adding, {});
        EXPECT_EQ(history(result), row.expected) << row.shows;
    }
}

TEST(OstrelImportHistory, RecordsOfDeletedPresetsGoButSetlistsAndLibrariesStay) {
    const json result = OstrelImportHistory::normalize(
        libraryWithHistory(json::array({envelope("preset", {idA.string()}, "Solo"),
                                        envelope("setlist", {idA.string()}, "Set"),
                                        envelope("library", {idA.string()}, "Old")})),
        {idB}, std::nullopt, {});
    // With idA no longer live, the preset record becomes empty and is dropped, while the setlist
    // and library records stay with empty lists.
    EXPECT_EQ(history(result),
              json::array({reducedRecord("library", {}, "Old"), reducedRecord("setlist", {}, "Set")}));
}

TEST(OstrelImportHistory, AnImportedLibrarysOwnRecordsAreFlattenedIntoTheList) {
    json imported = envelope("library", {foreignID.string()}, "Band");
    imported["data"]["importedDocuments"] = json::array(
        {envelope("setlist", {idB.string()}, "Their set"), envelope("preset", {idC.string()}, "Their solo")});
    // The imported library's id foreignID is remapped to idA. Its own setlist and preset records
    // join the target's list as separate records, sorted with the rest.
    const json result =
        OstrelImportHistory::normalize(libraryWithHistory(json()), allLive, imported, {{foreignID, idA}});
    EXPECT_EQ(history(result), json::array({reducedRecord("library", {idA.string()}, "Band"),
                                            reducedRecord("preset", {idC.string()}, "Their solo"),
                                            reducedRecord("setlist", {idB.string()}, "Their set")}));
}

TEST(OstrelImportHistory, RecordsOfNoKnownKindAreDropped) {
    // Kinds must match exactly: wrong case, null, numbers and arrays all count as unknown, and the
    // list they leave empty is removed.
    for (const json& kind : {json("Preset"), json(), json(1), json::array({"preset"})}) {
        const json result = OstrelImportHistory::normalize(
            libraryWithHistory(json::array({envelope(kind, {idA.string()})})), allLive, std::nullopt, {});
        EXPECT_FALSE(result["data"].contains("importedDocuments")) << kind.dump();
    }
}

TEST(OstrelImportHistory, IdsAreParsedRemappedThenTestedAgainstTheLiveSet) {
    json imported = envelope("setlist", {});
    imported["data"]["presets"] = json::array({
        {{"id", "not-a-uuid"}},
        {{"id", 7}},
        json::object(),
        {{"id", "1a000000-0000-4000-8000-000000000001"}}, // lower case: stored upper-case
        {{"id", foreignID.string()}},                     // the imported id of preset B
        {{"id", idB.string()}},                           // an imported id that no preset has in the library
    });
    // The unparsable and missing ids drop out. The lower-case id is parsed as idA. foreignID maps
    // to idB, which is live. idB itself maps to idC, which is not live, so it drops out. The order
    // is rebuilt from the presets because the document's own order is empty.
    const json result = OstrelImportHistory::normalize(libraryWithHistory(json()), {idA, idB}, imported,
                                                       {{foreignID, idB}, {idB, idC}});
    EXPECT_EQ(history(result)[0]["data"]["order"], json::array({idA.string(), idB.string()}));
}

TEST(OstrelImportHistory, AListWithAnElementThatIsNoObjectCountsAsEmpty) {
    const json result = OstrelImportHistory::normalize(
        libraryWithHistory(json::array({envelope("setlist", {idA.string()}), "stray"})), allLive,
        std::nullopt, {});
    // A single element that is not an object makes the whole list invalid, and the key is removed.
    EXPECT_FALSE(result["data"].contains("importedDocuments"));
}

TEST(OstrelImportHistory, MergeCarriesTheImportedLibrarysOtherKeys) {
    json imported = envelope("library", {idA.string()}, "Band");
    imported["schemaMinor"] = 3;
    imported["createdBy"] = "Other 2.0";
    imported["data"]["theme"] = "dark";
    json target = libraryWithHistory(json::array());
    target["vendorNote"] = "mine";
    target["data"]["theme"] = "light";

    const json merged = OstrelImportHistory::mergeLibraryEnvelope(imported, target);
    // Top-level keys other than the header keys come from the imported library, so its
    // `vendorNote` replaces the target's.
    EXPECT_EQ(merged["vendorNote"], "Band");
    EXPECT_EQ(merged["schemaMinor"], 3);
    EXPECT_FALSE(merged.contains("createdBy")) << "header keys stay the target's";
    EXPECT_FALSE(merged.contains("documentId"));
    // Extra `data` keys also come from the imported library, but the target keeps its name and its
    // own list, and the imported presets are not copied.
    EXPECT_EQ(merged["data"]["theme"], "dark");
    EXPECT_EQ(merged["data"]["name"], "Mine");
    EXPECT_EQ(merged["data"]["importedDocuments"], json::array());
    EXPECT_FALSE(merged["data"].contains("presets"));
}

TEST(OstrelImportHistory, MergeTakesTheLargerWholeSchemaMinor) {
    const struct {
        json imported;
        json target;
        std::int64_t expected;
    } cases[] = {
        {3, json(), 3}, {json(), json(), 0}, {3.0, 1, 3}, {2.5, json(), 0},
        {2.5, 1, 1},    {true, json(), 0},   {"4", 2, 2}, {-1, json(), 0},
    };
    for (const auto& row : cases) {
        json imported = envelope("library", {});
        json target = libraryWithHistory(json());
        if (!row.imported.is_null()) {
            imported["schemaMinor"] = row.imported;
        }
        if (!row.target.is_null()) {
            target["schemaMinor"] = row.target;
        }
        const json merged = OstrelImportHistory::mergeLibraryEnvelope(imported, target);
        EXPECT_EQ(merged["schemaMinor"], row.expected)
            << row.imported.dump() << " into " << row.target.dump();
        // The result is always stored as an integer, even when the winning value was the float
        // 3.0.
        EXPECT_TRUE(merged["schemaMinor"].is_number_integer());
    }
}

TEST(OstrelImportHistory, NeedsMigrationWhenTheListIsNotInNormalForm) {
    const ZI3MIDIPreset kept = preset("Kept", idA);
    const struct {
        const char* shows;
        json history;
        bool needsMigration;
    } cases[] = {
        {"no list", json(), false},
        {"an empty list", json::array(), true},
        {"a list in normal form", json::array({reducedRecord("setlist", {idA.string()})}), false},
        {"an id of a deleted preset", json::array({reducedRecord("setlist", {idA.string(), idB.string()})}),
         true},
        {"an appOrder left in a record", json::array({envelope("setlist", {idA.string()})}), true},
        {"records out of order",
         json::array({reducedRecord("setlist", {idA.string()}), reducedRecord("library", {idA.string()})}),
         true},
    };
    for (const auto& row : cases) {
        json base = libraryWithHistory(row.history);
        const OstrelDocument document = library({kept}, base);
        EXPECT_EQ(OstrelImportHistory::needsMigration(document), row.needsMigration) << row.shows;
    }
}
