/*
 * Tests how the view model imports preset, setlist and library documents into the user's library,
 * and how it exports them again. Each test starts a LibraryFixture, builds an input with the local
 * document helper, and calls importDocument or exportDocument. It then checks the model's user and
 * available presets, the stored library file, the importedDocuments records in it and the
 * preferences. Imports are expected to put their presets first in the order, keep a before-import
 * copy of the library, and change nothing when the library cannot be made or written. Exports are
 * checked for which envelope they take: unknown keys and documentId from a given base, or from the
 * matching import record.
 */
#include "LibraryTestSupport.h"
#include "Model/ModelText.h"

#include <gtest/gtest.h>

using namespace librarytest;

namespace {

// A document of the kind with the presets, its "order" reversed when asked, read back.
OstrelDocument document(OstrelFileKind kind, const std::vector<ZI3MIDIPreset>& presets,
                        bool reversedOrder = false, const std::function<void(nlohmann::json&)>& change = {}) {
    // The raw JSON is edited after make and then encoded and parsed again on return, so the caller
    // gets the document as a reader would see it, with the order and any extra keys as part of the
    // file.
    OstrelDocument made = OstrelDocument::make(kind, "Exchanged", presets, {}, std::nullopt);
    if (reversedOrder) {
        // Only data.order is reversed, not the presets array: for {first, second} the order lists
        // second, then first.
        nlohmann::json& order = made.raw["data"]["order"];
        std::reverse(order.begin(), order.end());
    }
    if (change) {
        change(made.raw);
    }
    return OstrelDocument(made.encoded());
}

ZI3MIDIPreset changed(ZI3MIDIPreset preset) {
    // Flips the channel between 3 and 4, so the result always differs from the input: 3 becomes 4,
    // and any other channel becomes 3. The id stays, so importing the result conflicts with the
    // preset it came from.
    preset.defaultChannel = preset.defaultChannel == 3 ? 4 : 3;
    return preset;
}

// The rfind with position 0 is a starts-with test, so only names that begin with the prefix count.
std::vector<std::string> beforeImportCopies(const LibraryFixture& fixture) {
    std::vector<std::string> found;
    for (const std::string& name : fileNames(fixture.libraryFolder())) {
        if (name.rfind("before-import-", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// Linear search by id; returns nullptr when no preset has it.
const ZI3MIDIPreset* findByID(const std::vector<ZI3MIDIPreset>& presets, const ZI3UUID& id) {
    for (const ZI3MIDIPreset& preset : presets) {
        if (preset.id == id) {
            return &preset;
        }
    }
    return nullptr;
}

std::string storedOrder(LibraryFixture& fixture) {
    // The order the model persisted under the Ostrin_PresetOrder preference, as text, so it can be
    // compared with a JSON dump of ids.
    return fixture.harness.preferences->value("Ostrin_PresetOrder").toString().toStdString();
}

} // namespace

// The incoming preset shares Mine's id but not its channel. As a copy it gets a new id and the
// name "Mine Imported" after the existing presets. When replacing, it overwrites Mine in place and
// keeps the id. Fresh conflicts with nothing, so it is appended under its own id in both cases.
TEST(ModelDocumentImport, AConflictingPresetIsImportedAsACopyOrReplacesTheOneWithItsID) {
    const ZI3MIDIPreset mine = dynamicPreset("Mine", 1);
    const ZI3MIDIPreset other = staticPreset("Other", 2);
    const ZI3MIDIPreset fresh = dynamicPreset("Fresh", 3);
    // expectedNames is the user preset list after the import; keepsID says whether the conflicting
    // preset came back under Mine's id.
    struct Case {
        const char* what;
        bool replaceExisting;
        std::vector<std::string> expectedNames;
        bool keepsID;
    };
    const Case cases[] = {
        {"as copies", false, {"Mine", "Other", "Mine Imported", "Fresh"}, false},
        {"replacing", true, {"Mine", "Other", "Fresh"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        // storeLibrary returns the bytes it wrote, which the before-import copy must match
        // exactly.
        const std::string before = fixture.storeLibrary({mine, other});
        OstrinViewModel& model = fixture.start();

        const ZI3MIDIPreset theirs = changed(mine);
        const OstrelDocument setlist = document(OstrelFileKind::setlist, {theirs, fresh});
        // The returned ids are those the presets ended with, in the document's order.
        const std::vector<ZI3UUID> imported = model.importDocument(setlist, c.replaceExisting);

        EXPECT_EQ(names(model.userPresets()), c.expectedNames);
        ASSERT_EQ(imported.size(), 2u);
        const ZI3MIDIPreset* importedMine = findByID(model.userPresets(), imported[0]);
        ASSERT_NE(importedMine, nullptr);
        EXPECT_EQ(importedMine->defaultChannel, theirs.defaultChannel);
        // The first returned id equals Mine's only when replacing, since a copy is given a new id.
        EXPECT_EQ(imported[0] == mine.id, c.keepsID);
        EXPECT_EQ(imported[1], fresh.id);
        if (!c.keepsID) {
            // The user's own preset stays as it was.
            EXPECT_EQ(model.userPresets()[0].defaultChannel, mine.defaultChannel);
        }
        // The imported presets lead the order.
        EXPECT_EQ(ids(model.availablePresets())[0], imported[0].string());
        EXPECT_EQ(ids(model.availablePresets())[1], imported[1].string());

        // Written: the library before the import is kept, and the import is recorded.
        const OstrelDocument library = fixture.storedLibrary();
        // The written library holds the same presets, in the same order, as the model.
        EXPECT_EQ(names(library.presets()), c.expectedNames);
        const std::vector<std::string> copies = beforeImportCopies(fixture);
        // One import gives exactly one before-import copy, and it holds the library as it was
        // stored before the import.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(contents(fixture.libraryFolder() / copies.front()), before);
        // The record keeps the file's kind and documentId. Its data.order lists the ids after the
        // import, so after a copy it names the new id, not Mine's.
        const nlohmann::json& records = library.raw["data"]["importedDocuments"];
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["kind"], "setlist");
        EXPECT_EQ(records[0]["documentId"], setlist.raw["documentId"]);
        EXPECT_EQ(records[0]["data"]["order"], nlohmann::json(texts(imported)));
        // The library's appOrder leads with the imported presets, as the displayed order does.
        EXPECT_EQ(library.raw["data"]["appOrder"][0], imported[0].string());
        EXPECT_FALSE(model.storageError());
        // Every background save started by the import must finish successfully.
        EXPECT_TRUE(fixture.finishSaves());
    }
}

// Replacing adds a user preset under the factory id that hides the factory entry. A copy is added
// under a new id next to it. Worked numbers: the start library's one user preset already hides one
// of the four factory presets, so the list has 4 entries; a shadowing import keeps it at 4, while
// a copy makes 5.
TEST(ModelDocumentImport, AChangedFactoryPresetIsAddedUnderItsIDOrAsACopy) {
    struct Case {
        const char* what;
        bool replaceExisting;
        std::string expectedName;
        bool factoryShadowed;
    };
    const Case cases[] = {
        {"replacing: it shadows the factory preset", true, "Default Static", true},
        {"as a copy", false, "Default Static Imported", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        OstrinViewModel& model = fixture.start();
        // defaultStatic carries the factory id, and changed moves its channel, so the import sees
        // a conflict with a factory preset.
        const ZI3MIDIPreset theirs = changed(ZI3MIDIPreset::defaultStatic());

        const std::vector<ZI3UUID> imported =
            model.importDocument(document(OstrelFileKind::preset, {theirs}), c.replaceExisting);
        ASSERT_EQ(imported.size(), 1u);
        // Only replacing keeps the factory id; a copy gets a new one.
        EXPECT_EQ(imported[0] == theirs.id, c.replaceExisting);
        ASSERT_EQ(model.userPresets().size(), 2u);
        EXPECT_EQ(model.userPresets()[1].name, c.expectedName);
        EXPECT_EQ(model.userPresets()[1].id, imported[0]);
        // In the list, one preset with the factory id: the imported one when it shadows the factory one.
        std::size_t withFactoryID = 0;
        // Exactly one entry may carry the factory id. Its channel shows whether it is the imported
        // preset or the factory one.
        for (const ZI3MIDIPreset& preset : model.availablePresets()) {
            if (preset.id == theirs.id) {
                ++withFactoryID;
                EXPECT_EQ(preset.defaultChannel == theirs.defaultChannel, c.factoryShadowed);
            }
        }
        EXPECT_EQ(withFactoryID, 1u);
        EXPECT_EQ(model.availablePresets().size(), c.factoryShadowed ? 4u : 5u);
    }
}

// Presets identical to stored ones are neither copied nor replaced, but the import still reorders
// the list and is recorded.
TEST(ModelDocumentImport, AnUnchangedImportAddsNothingButPutsItsPresetsFirstAndIsRecorded) {
    LibraryFixture fixture;
    const ZI3MIDIPreset first = dynamicPreset("First", 1);
    const ZI3MIDIPreset second = dynamicPreset("Second", 2);
    fixture.storeLibrary({first, second});
    OstrinViewModel& model = fixture.start();
    const std::vector<ZI3MIDIPreset> before = model.userPresets();

    // Its order lists the second preset first; so do the returned ids.
    const std::vector<ZI3UUID> imported =
        model.importDocument(document(OstrelFileKind::setlist, {first, second}, true), false);
    EXPECT_EQ(texts(imported), (std::vector<std::string>{second.id.string(), first.id.string()}));
    EXPECT_EQ(model.userPresets(), before);
    // The two user presets lead the list in the import's order, followed by the four factory
    // presets.
    EXPECT_EQ(names(model.availablePresets()),
              (std::vector<std::string>{"Second", "First", "Default Dynamic", "Default Dynamic 2",
                                        "Default Static", "Default Static 2"}));
    // The order preference holds the whole displayed order as a JSON array of id strings.
    EXPECT_EQ(storedOrder(fixture), nlohmann::json(ids(model.availablePresets())).dump());
    EXPECT_EQ(fixture.storedLibrary().raw["data"]["importedDocuments"][0]["kind"], "setlist");

    // An unchanged factory preset joins the user presets under its own id.
    const std::vector<ZI3UUID> factory =
        model.importDocument(document(OstrelFileKind::preset, {ZI3MIDIPreset::defaultStatic2()}), false);
    // Even unchanged, a factory preset is copied into the user presets under its factory id. It
    // then hides the factory entry, so the list stays at 6 (2 user + 4 factory) and that preset
    // moves to the front.
    EXPECT_EQ(texts(factory), std::vector<std::string>{factoryIDs[3]});
    EXPECT_EQ(ids(model.userPresets()).back(), factoryIDs[3]);
    EXPECT_EQ(model.availablePresets().size(), 6u);
    EXPECT_EQ(ids(model.availablePresets()).front(), factoryIDs[3]);
}

// Keys the reader does not model must survive at three levels: the envelope top, data, and the
// preset object. An id written in lower case must still match.
TEST(ModelDocumentImport, KeysThisVersionDoesNotKnowTravelOnThroughImportAndExport) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start();
    const ZI3MIDIPreset theirs = dynamicPreset("Theirs", 1);
    const OstrelDocument presetFile =
        document(OstrelFileKind::preset, {theirs}, false, [&theirs](nlohmann::json& raw) {
            raw["vendorTop"] = "top";
            raw["data"]["vendorData"] = "data";
            raw["data"]["presets"][0]["vendorPreset"] = {{"deep", 1}};
            // Written in lower case by another program.
            std::string lower = theirs.id.string();
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            // The id in the preset and the id in data.order are changed together, so the order
            // still names the preset.
            raw["data"]["presets"][0]["id"] = lower;
            raw["data"]["order"][0] = lower;
        });
    const std::vector<ZI3UUID> imported = model.importDocument(presetFile, false);
    // The returned id is in the form string() gives, not the lower case the file used.
    ASSERT_EQ(texts(imported), std::vector<std::string>{theirs.id.string()});

    // In the library: the preset object's own keys, and its id in upper case.
    const OstrelDocument library = fixture.storedLibrary();
    // presetObjects gives the raw JSON objects, where unknown keys are still visible.
    const nlohmann::json object = library.presetObjects().back();
    EXPECT_EQ(object["vendorPreset"], (nlohmann::json{{"deep", 1}}));
    EXPECT_EQ(object["id"], theirs.id.string());

    // The preset exported after its import takes the imported file's envelope again.
    model.selectPreset(model.userPresets().back());
    // With no base, the model looks for the import record of the file this preset came from and
    // takes that envelope.
    const OstrelDocument exported = model.exportDocument(OstrelFileKind::preset, std::nullopt);
    EXPECT_EQ(exported.raw["vendorTop"], "top");
    EXPECT_EQ(exported.raw["data"]["vendorData"], "data");
    EXPECT_EQ(exported.raw["documentId"], presetFile.raw["documentId"]);
    // data.name is the preset's own name, not the name the imported file was made with
    // ("Exchanged").
    EXPECT_EQ(exported.raw["data"]["name"], "Theirs");
    EXPECT_EQ(exported.presetObjects().front()["vendorPreset"], (nlohmann::json{{"deep", 1}}));

    // A preset never imported has no envelope to take.
    model.selectPreset(model.availablePresets().back());
    const OstrelDocument plain = model.exportDocument(OstrelFileKind::preset, std::nullopt);
    EXPECT_FALSE(plain.raw.contains("vendorTop"));
    // With no envelope to take, the export gets a documentId of its own.
    EXPECT_NE(plain.raw["documentId"], presetFile.raw["documentId"]);

    // The whole library keeps the library's envelope; keys survive a later save too.
    const OstrelDocument exportedLibrary = model.exportDocument(OstrelFileKind::library, std::nullopt);
    EXPECT_EQ(exportedLibrary.raw["documentId"], library.raw["documentId"]);
    // The name is the library's own text, not taken from any import.
    EXPECT_EQ(exportedLibrary.raw["data"]["name"], "Tambrook library");
    // A waiting save writes at once and reports success. The preset object written must still
    // carry its unknown key.
    ASSERT_TRUE(model.saveUserPresets(SaveMode::waiting));
    EXPECT_EQ(fixture.storedLibrary().presetObjects().back()["vendorPreset"], (nlohmann::json{{"deep", 1}}));
}

// A base passed in wins over any import record: its top keys, documentId and preset objects with
// matching ids are used.
TEST(ModelDocumentExport, AGivenBaseWinsAndItsPresetObjectsKeepTheirKeys) {
    LibraryFixture fixture;
    const ZI3MIDIPreset first = dynamicPreset("First", 1);
    fixture.storeLibrary({first});
    OstrinViewModel& model = fixture.start();

    OstrelDocument existing = document(OstrelFileKind::setlist, {first});
    existing.raw["vendorTop"] = 1;
    existing.raw["data"]["presets"][0]["vendorPreset"] = "kept";
    // The raw JSON of an existing setlist is passed as the base.
    const OstrelDocument exported = model.exportDocument(OstrelFileKind::setlist, existing.raw);
    EXPECT_EQ(exported.raw["vendorTop"], 1);
    EXPECT_EQ(exported.raw["documentId"], existing.raw["documentId"]);
    // The name comes from the model, not from the base document.
    EXPECT_EQ(exported.raw["data"]["name"], "Tambrook setlist");
    // The Dynamic presets in the user's order, which the library gave.
    EXPECT_EQ(names(exported.presets()),
              (std::vector<std::string>{"First", "Default Dynamic", "Default Dynamic 2"}));
    // The preset object matched by id keeps the base's extra key.
    EXPECT_EQ(exported.presetObjects()[0]["vendorPreset"], "kept");
}

// Two static user presets take the ids of the two factory Dynamic presets and hide them. That
// leaves no Dynamic preset to navigate, which the assertion below confirms.
TEST(ModelDocumentExport, ASetlistWithoutDynamicPresetsFailsWithTheReadersText) {
    LibraryFixture fixture;
    // Static user presets in place of the two factory Dynamic presets.
    ZI3MIDIPreset first = staticPreset("Static One", 1);
    first.id = ZI3MIDIPreset::defaultDynamic().id;
    ZI3MIDIPreset second = staticPreset("Static Two", 2);
    second.id = ZI3MIDIPreset::defaultDynamic2().id;
    fixture.storeLibrary({first, second});
    OstrinViewModel& model = fixture.start();
    ASSERT_EQ(model.navigationPresets().size(), 0u);

    // The export throws instead of returning an empty setlist, and the text is the one a reader of
    // setlists gives.
    try {
        model.exportDocument(OstrelFileKind::setlist, std::nullopt);
        ADD_FAILURE() << "an empty setlist was made";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "A setlist must contain Dynamic presets with NEXT assigned.");
    }
}

// Two ways an import can fail after it was accepted. In one, the merged library would be too big:
// storeFullLibrary fills it so that one more preset passes 10 MB. In the other, the library write
// is refused. Either way the model, preferences and file must stay as they were.
TEST(ModelDocumentImport, AnImportWhoseLibraryCannotBeMadeOrWrittenChangesNothing) {
    struct Case {
        const char* what;
        bool fullLibrary;
        bool failWrites;
        std::string expected;
    };
    const Case cases[] = {
        {"the library would pass the size limit of a document", true, false, "File exceeds the 10 MB limit."},
        {"the library cannot be written", false, true, ioErrorText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        const std::vector<ZI3MIDIPreset> presets =
            c.fullLibrary ? fixture.storeFullLibrary() : std::vector<ZI3MIDIPreset>{dynamicPreset("P", 1)};
        if (!c.fullLibrary) {
            // The stored appOrder lists the user presets and then the factory ids, which is the
            // order the model itself holds.
            nlohmann::json base;
            base["data"]["appOrder"] = ids(presets);
            for (const std::string& id : factoryIDs) {
                base["data"]["appOrder"].push_back(id);
            }
            fixture.storeLibrary(presets, base);
        }
        // Without a storage root, so that saves write no file per preset.
        OstrinModelOptions options = fixture.options();
        // The library is reached through libraryURL alone.
        options.storageRootURL.reset();
        options.libraryURL = fixture.libraryFile();
        OstrinViewModel& model = fixture.start(options);
        ASSERT_EQ(model.userPresets().size(), presets.size());
        // readFile returns the bytes as an optional, so a missing file can be compared too.
        const std::optional<std::string> before = OstrelLibraryFiles::readFile(fixture.libraryFile());
        const std::vector<ZI3MIDIPreset> userBefore = model.userPresets();
        const std::vector<ZI3MIDIPreset> availableBefore = model.availablePresets();
        const std::string orderBefore = storedOrder(fixture);
        const ZI3MIDIPreset currentBefore = model.currentPreset();
        if (c.failWrites) {
            // Only writes of the library file are refused; reads and other files go through.
            fixture.files.failWhen([](LibraryFileOperation operation, const std::filesystem::path& path) {
                return operation == LibraryFileOperation::write && path.filename() == "library.ostllib";
            });
        }

        try {
            model.importDocument(document(OstrelFileKind::preset, {dynamicPreset("New", 9000)}), false);
            ADD_FAILURE() << "the import went through";
        } catch (const std::exception& error) {
            // errorText turns the exception into the text the user would see.
            EXPECT_EQ(ModelText::errorText(error), c.expected);
        }
        // Nothing the import touched in memory may remain: user presets, list, current preset and
        // stored order all match.
        EXPECT_EQ(model.userPresets(), userBefore);
        EXPECT_EQ(model.availablePresets(), availableBefore);
        EXPECT_EQ(model.currentPreset(), currentBefore);
        EXPECT_EQ(storedOrder(fixture), orderBefore);
        EXPECT_TRUE(OstrelLibraryFiles::readFile(fixture.libraryFile()) == before);
        // A later save finds the library as it was, with no trace of the import, and so writes nothing.
        fixture.files.failNothing();
        ASSERT_TRUE(model.saveUserPresets(SaveMode::waiting));
        EXPECT_TRUE(OstrelLibraryFiles::readFile(fixture.libraryFile()) == before);
        // The copy before the import is made only for a library that could be made.
        EXPECT_EQ(beforeImportCopies(fixture).size(), c.fullLibrary ? 0u : 1u);
    }
}

// The import itself succeeds, but the save that follows it cannot read the library back. The
// import must stay in memory, and the model must report the save error.
TEST(ModelDocumentImport, AnImportWhoseFollowingSaveFailsStaysAndSaysWhy) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start();
    // Once the import's library has landed, the library file can no longer be read.
    auto landed = std::make_shared<std::atomic<bool>>(false);
    // afterEach runs after each file operation and marks the moment the library file was written.
    fixture.files.afterEach([landed](LibraryFileOperation operation, const std::filesystem::path& path) {
        if (operation == LibraryFileOperation::write && path.filename() == "library.ostllib") {
            *landed = true;
        }
    });
    // Reads of the library fail only once the flag is set, so the import's own write lands.
    fixture.files.failWhen([landed](LibraryFileOperation operation, const std::filesystem::path& path) {
        return *landed && operation == LibraryFileOperation::read && path.filename() == "library.ostllib";
    });

    const ZI3MIDIPreset theirs = dynamicPreset("Theirs", 1);
    const std::vector<ZI3UUID> imported =
        model.importDocument(document(OstrelFileKind::preset, {theirs}), false);
    EXPECT_EQ(texts(imported), std::vector<std::string>{theirs.id.string()});
    EXPECT_EQ(names(model.userPresets()), (std::vector<std::string>{"Default Dynamic", "Theirs"}));
    EXPECT_EQ(model.storageError(), "Could not save presets: " + ioErrorText);
    // With failures lifted, the file is shown to hold the import.
    fixture.files.failNothing();
    EXPECT_EQ(names(fixture.storedLibrary().presets()),
              (std::vector<std::string>{"Default Dynamic", "Theirs"}));
}

// A library import adopts the imported file's unknown keys and its schemaMinor. The library's own
// name and documentId stay, and the import is recorded with kind "library".
TEST(ModelDocumentImport, ALibraryImportMergesTheImportedEnvelope) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start();
    const OstrelDocument imported =
        document(OstrelFileKind::library, {dynamicPreset("Theirs", 1)}, false, [](nlohmann::json& raw) {
            raw["vendorTop"] = "top";
            raw["schemaMinor"] = 3;
            raw["data"]["vendorData"] = "data";
        });
    model.importDocument(imported, false);
    const OstrelDocument library = fixture.storedLibrary();
    EXPECT_EQ(library.raw["vendorTop"], "top");
    EXPECT_EQ(library.raw["schemaMinor"], 3);
    EXPECT_EQ(library.raw["data"]["vendorData"], "data");
    EXPECT_EQ(library.raw["data"]["name"], "Tambrook Library");
    EXPECT_NE(library.raw["documentId"], imported.raw["documentId"]);
    EXPECT_EQ(library.raw["data"]["importedDocuments"][0]["kind"], "library");
}

// Replacing the current preset sends the service the whole preset and then the display. Adding
// another preset sends only a display update.
TEST(ModelDocumentImport, TheServiceGetsAChangedCurrentPresetElseOnlyTheDisplay) {
    struct Case {
        const char* what;
        bool replaceCurrent;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the current preset replaced", true, {"setPreset", "setDisplay D01"}},
        {"another preset added", false, {"setDisplay D02"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        const ZI3MIDIPreset mine = dynamicPreset("Mine", 1);
        fixture.storeLibrary({mine});
        OstrinViewModel& model = fixture.start();
        // Requests made while connecting are taken first, so only the import's requests are
        // compared.
        fixture.harness.connect();
        fixture.harness.takeRequests();

        // The preset to import either shares Mine's id with another channel, or is a new preset.
        const ZI3MIDIPreset theirs = c.replaceCurrent ? changed(mine) : dynamicPreset("Theirs", 2);
        model.importDocument(document(OstrelFileKind::preset, {theirs}), true);
        // settle lets queued requests reach the harness before they are taken.
        fixture.harness.settle();
        EXPECT_EQ(fixture.harness.takeRequests(), c.expected);
        // The current preset takes the imported channel only when it was replaced.
        EXPECT_EQ(model.currentPreset().defaultChannel,
                  c.replaceCurrent ? theirs.defaultChannel : mine.defaultChannel);
    }
}

// With ModelHarness::options() there is no library store. The merged presets are encoded into the
// Ostrin_UserPresets preference instead.
TEST(ModelDocumentImport, WithoutALibraryStoreTheMergedPresetsGoToThePreferences) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start(ModelHarness::options());
    model.importDocument(document(OstrelFileKind::preset, {dynamicPreset("Theirs", 1)}), false);
    EXPECT_EQ(names(model.userPresets()), (std::vector<std::string>{"Default Dynamic", "Theirs"}));
    const QByteArray stored = fixture.harness.preferences->value("Ostrin_UserPresets").toByteArray();
    // decodePresets reads the stored bytes back, so the names can be compared.
    EXPECT_EQ(names(ModelPreferences::decodePresets(std::string_view(stored.constData(), stored.size()))),
              (std::vector<std::string>{"Default Dynamic", "Theirs"}));
}

// Three import records: one with kind "Preset" in the wrong case, one with a number as kind, and a
// proper preset record for Other. Only a record of the exact kind that names the exported preset
// gives an envelope.
TEST(ModelDocumentExport, ImportRecordsOfAnUnknownKindOrOfOtherPresetsGiveNoEnvelope) {
    LibraryFixture fixture;
    const ZI3MIDIPreset current = dynamicPreset("Current", 1);
    const ZI3MIDIPreset other = dynamicPreset("Other", 2);
    nlohmann::json base;
    base["data"]["importedDocuments"] = nlohmann::json::array({
        {{"kind", "Preset"},
         {"vendorTop", "capital"},
         {"data", {{"presets", {{{"id", current.id.string()}}}}}}},
        {{"kind", 7}, {"vendorTop", "number"}, {"data", {{"presets", {{{"id", current.id.string()}}}}}}},
        {{"kind", "preset"}, {"vendorTop", "other"}, {"data", {{"presets", {{{"id", other.id.string()}}}}}}},
    });
    fixture.storeLibrary({current, other}, base);
    OstrinViewModel& model = fixture.start();
    ASSERT_EQ(model.currentPreset().name, "Current");

    // The current preset is named only by the two malformed records, so neither export takes a
    // vendorTop key. No record has the setlist kind.
    EXPECT_FALSE(model.exportDocument(OstrelFileKind::preset, std::nullopt).raw.contains("vendorTop"));
    EXPECT_FALSE(model.exportDocument(OstrelFileKind::setlist, std::nullopt).raw.contains("vendorTop"));
    // Selecting Other makes its valid record apply.
    model.selectPreset(model.userPresets()[1]);
    EXPECT_EQ(model.exportDocument(OstrelFileKind::preset, std::nullopt).raw["vendorTop"], "other");
}
