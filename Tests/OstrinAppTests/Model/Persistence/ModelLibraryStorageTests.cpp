/*
 * Covers how the library store behaves at start-up and on saves, in tests that each build a fresh
 * LibraryFixture. A test first seeds the library file, earlier preferences or blocking files, then
 * starts the model and checks two things. One is the model's texts and state: storageLocked,
 * storageError, documentsWarning and the presets. The other is the bytes and file names on disk.
 * Failures are injected through fixture.files.failWhen predicates, and finishSaves waits for the
 * background writer and reports its last result. The tests cover start-up, migration from earlier
 * preference keys, recovery on unreadable input, saves that fail or get superseded, and pausing
 * for an update. They also cover companion preset and backup folders, the choice of folders,
 * leftover cleanup, and how ModelText::errorText words an exception.
 */
#include "LibraryTestSupport.h"
#include "Model/ModelText.h"
#include "Preset/ZI3PresetError.h"
#include "Storage/FileError.h"
#include "Text/ZI3UUID.h"

#include "JSON/StrictJSON.h"
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace librarytest;

namespace {

QByteArray bytes(const std::string& text) {
    // Passes the length explicitly, so the whole string is copied without relying on a terminating
    // NUL.
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Fails only writes of the library file itself. The preset files, backups and legacy copy are
// still written.
bool failLibraryWrites(LibraryFileOperation operation, const std::filesystem::path& path) {
    return operation == LibraryFileOperation::write && path.filename() == "library.ostllib";
}

// Opening of the message left after a failed background save.
const std::string changesInMemory = "Changes are still in memory, but could not be saved: ";
// Opening of the Documents warning. The system's description of the failure follows it.
const std::string documentsText =
    "Presets are saved in app storage. Documents copies could not be updated. Check that the Documents "
    "folder is writable, then retry Save, or turn off copies in File > Preset Storage. ";

} // namespace

// With no library and no earlier preferences, start-up seeds the first factory preset as the only
// user preset. It writes the library, every factory preset file, the user preset files and a
// backup named for today.
TEST(ModelLibraryStorage, FirstStartOnAnEmptyRootWritesTheLibraryItsPresetFilesAndTodaysBackup) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start();

    EXPECT_FALSE(model.storageLocked());
    EXPECT_FALSE(model.storageError());
    EXPECT_FALSE(model.documentsWarning());
    EXPECT_EQ(ids(model.userPresets()), std::vector<std::string>{factoryIDs[0]});

    const OstrelDocument library = fixture.storedLibrary();
    EXPECT_EQ(library.kind(), OstrelFileKind::library);
    EXPECT_EQ(library.raw["data"]["name"], "Tambrook Library");
    EXPECT_EQ(ids(library.presets()), std::vector<std::string>{factoryIDs[0]});
    // No order preference existed, so appOrder is written as an empty array rather than being left
    // out.
    EXPECT_EQ(library.raw["data"]["appOrder"], nlohmann::json::array());

    EXPECT_EQ(fileNames(fixture.storageRoot() / "Presets" / "User"),
              std::vector<std::string>{"Default Dynamic.ostlpres"});
    EXPECT_EQ(fileNames(fixture.storageRoot() / "Presets" / "Factory"),
              (std::vector<std::string>{"Default Dynamic 2.ostlpres", "Default Dynamic.ostlpres",
                                        "Default Static 2.ostlpres", "Default Static.ostlpres"}));
    EXPECT_EQ(fileNames(fixture.storageRoot() / "Backups"), std::vector<std::string>{todaysBackupName()});
    // Nothing came from the preferences, so there is nothing to keep beside the library; the first write
    // replaced nothing.
    EXPECT_EQ(fileNames(fixture.libraryFolder()), std::vector<std::string>{"library.ostllib"});
    // Copies in Documents only once the user asks for them.
    EXPECT_FALSE(std::filesystem::exists(fixture.documentsRoot()));
    EXPECT_TRUE(fixture.finishSaves());
}

TEST(ModelLibraryStorage, PresetsOfEarlierVersionsMoveIntoTheLibraryAndTheirBytesAreKeptBesideIt) {
    // Has no NEXT switch and PREV on button 6. Migration must assign NEXT, and the expected values
    // below show button 5 and a warning.
    ZI3MIDIPreset noNext = dynamicPreset("No Next", 1);
    noNext.nextSwitchIndex.reset();
    noNext.prevSwitchIndex = 6;
    const ZI3MIDIPreset other = staticPreset("Other", 2);
    // Spaced unlike the encoder, so that a copy made by encoding again would show.
    const std::string array = "[ " + ModelPreferences::encodePresets({noNext, other}).substr(1);
    // encodePresets gives "[{…}]". Dropping the first character leaves "{…}]", and the next line
    // drops the "]" too, leaving the single preset object that Ostrin_CustomPreset held.
    const std::string single = ModelPreferences::encodePresets({other}).substr(1);
    const std::string custom = single.substr(0, single.size() - 1);

    struct Case {
        const char* what;
        std::optional<std::string> userPresets;
        std::optional<std::string> customPreset;
        std::vector<std::string> expectedNames;
        std::string legacyBytes;
    };
    // When both keys are present, only the list is moved. The legacy copy then holds the list's
    // bytes unchanged, spacing included.
    const Case cases[] = {
        {"the list", array, std::nullopt, {"No Next", "Other"}, array},
        {"both: only the list", array, custom, {"No Next", "Other"}, array},
        {"the single preset", std::nullopt, custom, {"Other"}, custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        if (c.userPresets) {
            fixture.harness.preferences->setValue("Ostrin_UserPresets", bytes(*c.userPresets));
        }
        if (c.customPreset) {
            fixture.harness.preferences->setValue("Ostrin_CustomPreset", bytes(*c.customPreset));
        }
        OstrinViewModel& model = fixture.start();

        EXPECT_FALSE(model.storageLocked());
        EXPECT_EQ(names(model.userPresets()), c.expectedNames);
        EXPECT_EQ(names(fixture.storedLibrary().presets()), c.expectedNames);
        // The legacy copy keeps the preference bytes exactly, not a re-encoding of them.
        EXPECT_EQ(contents(fixture.libraryFolder() / "legacy-userdefaults.json"), c.legacyBytes);
        // The preferences keep what they held.
        if (c.userPresets) {
            EXPECT_EQ(fixture.harness.preferences->value("Ostrin_UserPresets").toByteArray(),
                      bytes(*c.userPresets));
        }
        if (c.customPreset) {
            EXPECT_EQ(fixture.harness.preferences->value("Ostrin_CustomPreset").toByteArray(),
                      bytes(*c.customPreset));
        }
        // Only the list cases hold noNext, so only they produce the NEXT assignment and its
        // warning.
        if (c.userPresets) {
            EXPECT_EQ(model.userPresets().front().nextSwitchIndex, 5);
            EXPECT_EQ(model.navigationWarning(),
                      "A saved Dynamic preset had no NEXT button. NEXT was assigned to button 5.");
        }
    }
}

// When the earlier presets cannot be parsed, or their copy cannot be written, storage is locked.
// No library is written and the preference keeps its bytes.
TEST(ModelLibraryStorage, PresetsOfEarlierVersionsThatCannotBeMovedLeaveEverythingAsItWas) {
    const std::string valid = ModelPreferences::encodePresets({staticPreset("Kept", 1)});
    struct Case {
        const char* what;
        std::string stored;
        // Something in the way of the copy kept beside the library.
        bool legacyCopyBlocked;
    };
    const Case cases[] = {
        {"not JSON", "[{", false},
        {"not a preset", R"([{"name":"x"}])", false},
        {"the copy cannot be written", valid, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        fixture.harness.preferences->setValue("Ostrin_UserPresets", bytes(c.stored));
        if (c.legacyCopyBlocked) {
            // A directory at the copy's path makes writing the file fail while the presets still
            // parse.
            std::filesystem::create_directories(fixture.libraryFolder() / "legacy-userdefaults.json");
        }
        OstrinViewModel& model = fixture.start();

        EXPECT_TRUE(model.storageLocked());
        ASSERT_TRUE(model.storageError());
        EXPECT_EQ(
            model.storageError()->rfind("Saved presets could not be read. They have not been replaced: ", 0),
            0u)
            << *model.storageError();
        EXPECT_TRUE(model.userPresets().empty());
        // With no user presets, only the four factory presets are available.
        EXPECT_EQ(model.availablePresets().size(), 4u);
        EXPECT_FALSE(std::filesystem::exists(fixture.libraryFile()));
        EXPECT_EQ(fixture.harness.preferences->value("Ostrin_UserPresets").toByteArray(), bytes(c.stored));
    }
}

// Loading copies the library's appOrder into Ostrin_PresetOrder only when it is an array whose
// entries are all strings. Otherwise the document's own preset order is used. In neither case is
// the library rewritten.
TEST(ModelLibraryStorage, LoadingTakesTheApplicationsOrderWhenTheLibraryHasOneAndWritesNothing) {
    const ZI3MIDIPreset first = dynamicPreset("First", 1);
    const ZI3MIDIPreset second = staticPreset("Second", 2);
    struct Case {
        const char* what;
        std::optional<nlohmann::json> appOrder;
        std::vector<std::string> expectedOrder;
    };
    // An order may name factory presets too: the first case mixes a factory id between the two
    // user ids.
    const Case cases[] = {
        {"an order of texts",
         nlohmann::json::array({second.id.string(), factoryIDs[2], first.id.string()}),
         {second.id.string(), factoryIDs[2], first.id.string()}},
        {"an empty order", nlohmann::json::array(), {}},
        {"none: the document's order", std::nullopt, {first.id.string(), second.id.string()}},
        {"not all texts",
         nlohmann::json::array({second.id.string(), 3}),
         {first.id.string(), second.id.string()}},
        {"not an array", "x", {first.id.string(), second.id.string()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        nlohmann::json base = nlohmann::json::object();
        if (c.appOrder) {
            // Only cases with an order get the key, so "none" tests a library without appOrder at
            // all.
            base["data"]["appOrder"] = *c.appOrder;
        }
        const std::string stored = fixture.storeLibrary({first, second}, base);
        OstrinViewModel& model = fixture.start();

        EXPECT_FALSE(model.storageLocked());
        EXPECT_EQ(names(model.userPresets()), (std::vector<std::string>{"First", "Second"}));
        EXPECT_EQ(fixture.harness.preferences->value("Ostrin_PresetOrder").toString().toStdString(),
                  nlohmann::json(c.expectedOrder).dump());
        // The user's own first preset is active, whatever the order.
        EXPECT_EQ(model.currentPreset().name, "First");
        EXPECT_EQ(contents(fixture.libraryFile()), stored);
        EXPECT_EQ(fileNames(fixture.libraryFolder()), std::vector<std::string>{"library.ostllib"});
        // Loading an existing library writes no companion preset files.
        EXPECT_FALSE(std::filesystem::exists(fixture.storageRoot() / "Presets"));
    }
}

TEST(ModelLibraryStorage, AnUnreadableLibraryPutsTheModelIntoRecoveryAndKeepsTheFile) {
    const std::string libraryNotLoaded =
        "Library could not be loaded. Original files are safe. Use Restore Library or Retry Access in File: ";
    // Forty opening brackets followed by forty closing ones form valid JSON, so this case fails on
    // nesting depth alone.
    std::string deep;
    for (int level = 0; level < 40; ++level) {
        deep += "[";
    }
    for (int level = 0; level < 40; ++level) {
        deep += "]";
    }
    struct Case {
        const char* what;
        std::string bytes;
        bool failReads;
        // The exact text, or empty when only the prefix is fixed (the JSON parser's own wording).
        std::string expectedText;
    };
    const Case cases[] = {
        {"not JSON", "{", false, ""},
        {"a preset document", storage_testing::presetDocument(staticPreset("P", 1)).encoded(), false,
         libraryNotLoaded + "Expected a library document."},
        {"nested too deeply", deep, false, ""},
        {"unreadable", storage_testing::library({staticPreset("P", 1)}).encoded(), true,
         libraryNotLoaded + ioErrorText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        writeFile(fixture.libraryFile(), c.bytes);
        if (c.failReads) {
            // The file holds a valid library, but reading it fails, so the error text is the I/O
            // text rather than a parse error.
            fixture.files.failWhen([](LibraryFileOperation operation, const std::filesystem::path& path) {
                return operation == LibraryFileOperation::read && path.filename() == "library.ostllib";
            });
        }
        OstrinViewModel& model = fixture.start();

        EXPECT_TRUE(model.storageLocked());
        ASSERT_TRUE(model.storageError());
        // Parse failures carry the JSON parser's own wording after the fixed prefix. Only the
        // prefix, and that something follows it, are checked.
        if (c.expectedText.empty()) {
            EXPECT_EQ(model.storageError()->rfind(libraryNotLoaded, 0), 0u) << *model.storageError();
            EXPECT_GT(model.storageError()->size(), libraryNotLoaded.size());
        } else {
            EXPECT_EQ(model.storageError(), c.expectedText);
        }
        EXPECT_TRUE(model.userPresets().empty());
        EXPECT_EQ(ids(model.availablePresets()), factoryIDs);
        EXPECT_EQ(model.currentPreset().name, "Default Dynamic");

        // Nothing is written while the library is in recovery.
        const std::optional<std::string> error = model.storageError();
        // Both save modes refuse while storage is locked, and refusing does not change the
        // recovery text.
        EXPECT_FALSE(model.saveUserPresets(SaveMode::waiting));
        EXPECT_FALSE(model.saveUserPresets(SaveMode::background));
        EXPECT_EQ(model.storageError(), error);
        EXPECT_TRUE(fixture.finishSaves());
        // Recovery never touches the file: the bytes, the folder's file names and the absent
        // Presets and Backups folders all stay as they were.
        EXPECT_EQ(contents(fixture.libraryFile()), c.bytes);
        EXPECT_EQ(fileNames(fixture.libraryFolder()), std::vector<std::string>{"library.ostllib"});
        EXPECT_FALSE(std::filesystem::exists(fixture.storageRoot() / "Presets"));
        EXPECT_FALSE(std::filesystem::exists(fixture.storageRoot() / "Backups"));
    }
}

TEST(ModelLibraryStorage, AnOversizedLibraryIsRefusedWithTheSizeLimitText) {
    LibraryFixture fixture;
    writeFile(fixture.libraryFile(), "");
    // resize_file pads the empty file with zero bytes to one byte more than ten million. The
    // reported error is the size text, not a parse error of those bytes.
    std::filesystem::resize_file(fixture.libraryFile(), 10'000'001);
    OstrinViewModel& model = fixture.start();

    EXPECT_TRUE(model.storageLocked());
    EXPECT_EQ(model.storageError(),
              "Library could not be loaded. Original files are safe. Use Restore Library or "
              "Retry Access in File: File exceeds the 10 MB limit.");
    // The oversized file is left at its size.
    EXPECT_EQ(std::filesystem::file_size(fixture.libraryFile()), 10'000'001u);
}

TEST(ModelLibraryStorage, KeysThisVersionDoesNotKnowSurviveASave) {
    LibraryFixture fixture;
    const ZI3MIDIPreset first = dynamicPreset("First", 1);
    const ZI3MIDIPreset second = dynamicPreset("Second", 2);
    OstrelDocument source = storage_testing::library({first, second});
    source.raw["vendorTop"] = {{"kept", true}};
    source.raw["data"]["vendorData"] = "data";
    source.raw["data"]["presets"][0]["vendorPreset"] = 7;
    // Unknown keys are set at three levels: the document's top, its data object and the first
    // preset's object.
    writeFile(fixture.libraryFile(), OstrelDocument(source.encoded()).encoded());
    OstrinViewModel& model = fixture.start();
    ASSERT_FALSE(model.storageLocked());

    // The order goes through the preference, and the waiting save then writes it into appOrder.
    model.persistPreference(
        QString::fromStdString(nlohmann::json({second.id.string(), first.id.string()}).dump()),
        "Ostrin_PresetOrder");
    ASSERT_TRUE(model.saveUserPresets(SaveMode::waiting));

    const OstrelDocument saved = fixture.storedLibrary();
    EXPECT_EQ(saved.raw["vendorTop"], (nlohmann::json{{"kept", true}}));
    EXPECT_EQ(saved.raw["data"]["vendorData"], "data");
    EXPECT_EQ(saved.raw["data"]["presets"][0]["vendorPreset"], 7);
    // The saved document keeps the source's documentId rather than getting a new one.
    EXPECT_EQ(saved.raw["documentId"], source.raw["documentId"]);
    EXPECT_EQ(saved.raw["data"]["appOrder"], nlohmann::json({second.id.string(), first.id.string()}));
    // The bytes it replaced are kept.
    EXPECT_TRUE(std::filesystem::exists(fixture.libraryFolder() / "library.previous.ostllib"));

    // An edit of that preset, saved in the background, keeps its object's keys too.
    ASSERT_EQ(model.currentPreset().id, first.id);
    // The current preset is the one that carries vendorPreset, so this background save rewrites
    // that preset's object.
    model.setDefaultChannel(9);
    ASSERT_TRUE(fixture.finishSaves());
    const OstrelDocument edited = fixture.storedLibrary();
    ASSERT_EQ(edited.presets()[0].id, first.id);
    EXPECT_EQ(edited.presets()[0].defaultChannel, 9);
    EXPECT_EQ(edited.raw["data"]["presets"][0]["vendorPreset"], 7);
    EXPECT_EQ(edited.raw["vendorTop"], (nlohmann::json{{"kept", true}}));
}

// A background save that fails and is then superseded by a successful one leaves no error behind.
TEST(ModelLibraryStorage, ABackgroundSaveThatFailsBeforeANewerOneSucceedsShowsNothing) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start();
    ASSERT_TRUE(fixture.finishSaves());

    // The first background write fails; the test waits until it has, so the failure is real.
    Gate firstAttempted;
    // Counts library writes. It is shared with the predicate and atomic, because the test thread
    // reads it while the background writer may call the predicate.
    auto attempts = std::make_shared<std::atomic<int>>(0);
    fixture.files.failWhen(
        [attempts, &firstAttempted](LibraryFileOperation operation, const std::filesystem::path& path) {
            if (!failLibraryWrites(operation, path)) {
                return false;
            }
            // Only the first library write fails; every later one succeeds.
            if (++*attempts == 1) {
                firstAttempted.open();
                return true;
            }
            return false;
        });
    model.persistPreference(QString::fromStdString(nlohmann::json({factoryIDs[3]}).dump()),
                            "Ostrin_PresetOrder");
    ASSERT_TRUE(model.saveUserPresets(SaveMode::background));
    // Waits until the first write has really failed before queuing the second save, so the failure
    // happens before the newer save, not after it.
    ASSERT_TRUE(firstAttempted.wait());
    model.persistPreference(QString::fromStdString(nlohmann::json({factoryIDs[2]}).dump()),
                            "Ostrin_PresetOrder");
    ASSERT_TRUE(model.saveUserPresets(SaveMode::background));

    EXPECT_TRUE(fixture.finishSaves());
    // Exactly two library writes: the failed one and the newer one. Nothing else retried the
    // first.
    EXPECT_EQ(attempts->load(), 2);
    EXPECT_FALSE(model.storageError());
    // The stored order is the newer one, factoryIDs[2].
    EXPECT_EQ(fixture.storedLibrary().raw["data"]["appOrder"], nlohmann::json({factoryIDs[2]}));
}

TEST(ModelLibraryStorage, AFailedBackgroundSaveKeepsTheChangeSaysSoAndHoldsQuittingAndUpdates) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start();
    ASSERT_TRUE(fixture.finishSaves());
    const std::string stored = *contents(fixture.libraryFile());

    fixture.files.failWhen(failLibraryWrites);
    model.persistPreference(QString::fromStdString(nlohmann::json({factoryIDs[3]}).dump()),
                            "Ostrin_PresetOrder");
    // A background save returns true when it is queued, even though its write then fails.
    EXPECT_TRUE(model.saveUserPresets(SaveMode::background));
    EXPECT_FALSE(fixture.finishSaves());
    EXPECT_EQ(model.storageError(), changesInMemory + ioErrorText + ". Retry Save before quitting.");
    EXPECT_FALSE(model.documentsWarning());
    EXPECT_EQ(contents(fixture.libraryFile()), stored);

    // An update waits for a write that succeeds.
    std::optional<bool> mayInstall;
    // The answer comes through the callback once the model has decided. runUntil pumps events
    // until it arrives.
    model.pauseForUpdate([&mayInstall](bool answer) { mayInstall = answer; });
    fixture.harness.runUntil([&mayInstall] { return mayInstall.has_value(); });
    // false means the update may not install, and the session is not suspended, because a failed
    // background write is still pending.
    EXPECT_EQ(mayInstall, false);
    EXPECT_EQ(model.appError(), "Update postponed: unsaved changes remain. Retry Save before updating.");
    EXPECT_FALSE(model.sessionSuspended());

    // Retry Save: a waiting save that succeeds clears the text and lets quitting go on.
    fixture.files.failNothing();
    // A successful waiting save clears the message and the failed result, so finishSaves then
    // reports success.
    EXPECT_TRUE(model.saveUserPresets(SaveMode::waiting));
    EXPECT_FALSE(model.storageError());
    EXPECT_TRUE(fixture.finishSaves());
    EXPECT_EQ(fixture.storedLibrary().raw["data"]["appOrder"], nlohmann::json({factoryIDs[3]}));
}

TEST(ModelLibraryStorage, AFailedWaitingSaveSaysSoAndKeepsTheLibraryFile) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start();
    const std::string stored = *contents(fixture.libraryFile());
    fixture.files.failWhen(failLibraryWrites);
    model.persistPreference(QString::fromStdString(nlohmann::json({factoryIDs[3]}).dump()),
                            "Ostrin_PresetOrder");

    // A waiting save reports the failure directly: it returns false and sets the plain save text,
    // not the in-memory text.
    EXPECT_FALSE(model.saveUserPresets(SaveMode::waiting));
    EXPECT_EQ(model.storageError(), "Could not save presets: " + ioErrorText);
    EXPECT_EQ(contents(fixture.libraryFile()), stored);
    // A failed waiting write leaves the writer's last result as it was.
    EXPECT_TRUE(fixture.finishSaves());
}

// Granting an update first copies the library into exactly one file whose name starts with
// before-import-, with the current bytes.
TEST(ModelLibraryStorage, APauseForAnUpdateCopiesTheLibraryFirst) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start();
    const std::string stored = *contents(fixture.libraryFile());

    std::optional<bool> mayInstall;
    model.pauseForUpdate([&mayInstall](bool answer) { mayInstall = answer; });
    fixture.harness.runUntil([&mayInstall] { return mayInstall.has_value(); });
    EXPECT_EQ(mayInstall, true);
    EXPECT_TRUE(model.sessionSuspended());
    std::vector<std::string> copies;
    for (const std::string& name : fileNames(fixture.libraryFolder())) {
        if (name.rfind("before-import-", 0) == 0) {
            copies.push_back(name);
            EXPECT_EQ(contents(fixture.libraryFolder() / name), stored);
        }
    }
    EXPECT_EQ(copies.size(), 1u);
}

// Each case puts a regular file where a companion folder must be created. A failure under the
// storage root shows in storageError; a failure under Documents shows in documentsWarning. Either
// way, the library itself is still written.
TEST(ModelLibraryStorage, CompanionFilesThatFailShowTheirOwnTextAndTheLibraryIsStillSaved) {
    struct Case {
        const char* what;
        // A regular file where this folder must be made.
        std::filesystem::path blocked;
        bool storageText;
        bool documentsText;
    };
    const Case cases[] = {
        {"storage root presets", "Storage/Presets", true, false},
        {"storage root backups", "Storage/Backups", true, false},
        {"documents presets", "Documents/Presets", false, true},
        {"documents backups", "Documents/Backups", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        // fixture.folder / c.blocked is the blocking file; "Storage" and "Documents" are relative
        // to the fixture folder.
        writeFile(fixture.folder / c.blocked, "in the way");
        OstrinViewModel& model = fixture.start();
        // The result is ignored: with a storage-root folder blocked, the start-up writes may
        // already have failed.
        fixture.finishSaves();

        // The storage choice saves at once, with the copies in Documents.
        model.configurePresetStorage(true);
        EXPECT_TRUE(model.documentsCopiesEnabled());
        EXPECT_TRUE(fixture.harness.preferences->value("Ostrel_DocumentsCopies").toBool());
        // Choosing the storage also records that the choice has been made, alongside the copies
        // setting.
        EXPECT_TRUE(fixture.harness.preferences->value("Ostrel_StorageSetupV2").toBool());
        EXPECT_TRUE(std::filesystem::exists(fixture.libraryFile()));

        // Each failure affects only its own text: storage-root failures never set
        // documentsWarning, and Documents failures never set storageError.
        if (c.storageText) {
            ASSERT_TRUE(model.storageError());
            EXPECT_EQ(
                model.storageError()->rfind(
                    "Presets saved in app storage; local preset copies or backup could not be updated: ", 0),
                0u);
        } else {
            EXPECT_FALSE(model.storageError());
        }
        if (c.documentsText) {
            ASSERT_TRUE(model.documentsWarning());
            EXPECT_EQ(model.documentsWarning()->rfind(documentsText, 0), 0u);
            EXPECT_GT(model.documentsWarning()->size(), documentsText.size());
        } else {
            EXPECT_FALSE(model.documentsWarning());
        }
        // Documents copies are written whatever happened under the storage root.
        if (!c.documentsText) {
            EXPECT_EQ(fileNames(fixture.documentsRoot() / "Presets" / "User"),
                      std::vector<std::string>{"Default Dynamic.ostlpres"});
            EXPECT_EQ(fileNames(fixture.documentsRoot() / "Backups"),
                      std::vector<std::string>{todaysBackupName()});
        }
        // The blocking file is left alone.
        EXPECT_EQ(contents(fixture.folder / c.blocked), "in the way");
        EXPECT_TRUE(fixture.finishSaves());
    }
}

TEST(ModelLibraryStorage, TheStorageChoiceWithoutCopiesClearsAnEarlierDocumentsWarning) {
    LibraryFixture fixture;
    // Blocks the Documents Presets folder, so turning copies on raises a warning.
    writeFile(fixture.documentsRoot() / "Presets", "in the way");
    OstrinViewModel& model = fixture.start();
    model.configurePresetStorage(true);
    ASSERT_TRUE(model.documentsWarning());

    // Turning copies off clears the Documents warning. The setup flag stays true, because a choice
    // has still been made.
    model.configurePresetStorage(false);
    EXPECT_FALSE(model.documentsCopiesEnabled());
    EXPECT_FALSE(model.documentsWarning());
    EXPECT_FALSE(model.storageError());
    EXPECT_FALSE(fixture.harness.preferences->value("Ostrel_DocumentsCopies").toBool());
    EXPECT_TRUE(fixture.harness.preferences->value("Ostrel_StorageSetupV2").toBool());

    // The answer counts at the next start.
    OstrinViewModel& again = fixture.start();
    EXPECT_FALSE(again.documentsCopiesEnabled());
}

// Where presetFolder points depends on the options. With a storage root it is that root. With only
// a library URL it is the URL's folder. With neither it is the standard Storage folder under the
// fixture's data folder.
TEST(ModelLibraryStorage, ThePresetFolderIsTheStorageRootElseTheLibrarysFolderElseTheStandardRoot) {
    LibraryFixture fixture;
    struct Case {
        const char* what;
        OstrinModelOptions options;
        std::filesystem::path expected;
    };
    // Options without a storage root, with only a library URL set.
    OstrinModelOptions withLibraryFile = ModelHarness::options();
    withLibraryFile.libraryURL = fixture.folder / "Elsewhere" / "mine.ostllib";
    const Case cases[] = {
        {"a storage root", fixture.options(), fixture.storageRoot()},
        {"a library file only", withLibraryFile, fixture.folder / "Elsewhere"},
        {"no library store", ModelHarness::options(), fixture.folder / "data" / "Ostrel" / "Storage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fixture.start(c.options).presetFolder(), c.expected);
    }
}

TEST(ModelLibraryStorage, StartingOverTheStandardFoldersTakesOverAnEarlierLibrary) {
    LibraryFixture fixture;
    // The earlier location sits under data/Ostrel/Library. The standard library now lives under
    // data/Ostrel/Storage/Library.
    const std::filesystem::path earlier = fixture.folder / "data" / "Ostrel" / "Library" / "library.ostllib";
    const std::filesystem::path standard =
        fixture.folder / "data" / "Ostrel" / "Storage" / "Library" / "library.ostllib";
    const std::string earlierBytes = storage_testing::library({dynamicPreset("Earlier", 1)}).encoded();
    writeFile(earlier, earlierBytes);

    // No library URL and no storage root are given, so the model uses the standard folders.
    OstrinModelOptions options;
    options.socketPath = "/tmp/ostrin-model-test.sock";
    options.libraryFiles = fixture.files.files();
    OstrinViewModel& model = fixture.start(options);

    EXPECT_FALSE(model.storageLocked());
    EXPECT_EQ(model.snapshotRoot(), fixture.folder / "data" / "Ostrel" / "Storage");
    EXPECT_EQ(model.documentsRoot(), fixture.folder / "home-documents" / "Ostrel");
    EXPECT_EQ(names(model.userPresets()), std::vector<std::string>{"Earlier"});
    // The earlier library is copied byte for byte, and the earlier file stays in place.
    EXPECT_EQ(contents(standard), earlierBytes);
    EXPECT_EQ(contents(earlier), earlierBytes);
    // The model connects when told to.
    EXPECT_EQ(fixture.harness.client->socketPath(), "/tmp/ostrin-model-test.sock");
}

// An earlier file that is a setlist rather than a library is not copied. Storage is locked with a
// corrupt-file text, and no Storage folder is created.
TEST(ModelLibraryStorage, AnEarlierLibraryThatIsASetlistPutsTheModelIntoRecovery) {
    LibraryFixture fixture;
    const std::filesystem::path earlier = fixture.folder / "data" / "Ostrel" / "Library" / "library.ostllib";
    const std::string setlist =
        OstrelDocument::make(OstrelFileKind::setlist, "Set", {dynamicPreset("Song", 1)}, {}, std::nullopt)
            .encoded();
    writeFile(earlier, setlist);

    OstrinModelOptions options;
    options.socketPath = "/tmp/ostrin-model-test.sock";
    options.libraryFiles = fixture.files.files();
    OstrinViewModel& model = fixture.start(options);

    EXPECT_TRUE(model.storageLocked());
    EXPECT_EQ(model.storageError(), "Could not copy the earlier app library. Original data is safe: " +
                                        std::string(FileError(FileErrorKind::corruptFile, earlier).what()));
    EXPECT_TRUE(model.userPresets().empty());
    EXPECT_EQ(ids(model.availablePresets()), factoryIDs);
    EXPECT_EQ(contents(earlier), setlist);
    EXPECT_FALSE(std::filesystem::exists(fixture.folder / "data" / "Ostrel" / "Storage"));
}

TEST(ModelLibraryStorage, ALibraryGivenElsewhereIsNotFilledFromTheEarlierLocation) {
    LibraryFixture fixture;
    // A library exists at the earlier location, but with a library URL given it is not read. The
    // URL's library is seeded with the first factory preset instead.
    writeFile(fixture.folder / "data" / "Ostrel" / "Library" / "library.ostllib",
              storage_testing::library({dynamicPreset("Earlier", 1)}).encoded());
    OstrinModelOptions options = ModelHarness::options();
    options.libraryURL = fixture.folder / "Elsewhere" / "mine.ostllib";
    options.libraryFiles = fixture.files.files();
    OstrinViewModel& model = fixture.start(options);

    // With a library URL and no storage root, there is no snapshot root.
    EXPECT_FALSE(model.snapshotRoot());
    EXPECT_EQ(ids(model.userPresets()), std::vector<std::string>{factoryIDs[0]});
    // Without a storage root only the library file is written.
    EXPECT_EQ(fileNames(fixture.folder / "Elsewhere"), std::vector<std::string>{"mine.ostllib"});
}

TEST(ModelText, AnErrorsTextIsItsOwnMessageOrTheSystemsDescription) {
    struct Case {
        const char* what;
        std::exception_ptr error;
        std::string expected;
    };
    // Captures the real exception that nlohmann::json throws for truncated input, so the expected
    // text is the parser's own.
    const auto parseError = [] {
        try {
            [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse("{");
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    }();
    // what() of that exception is the text errorText must return unchanged.
    std::string parseText;
    try {
        std::rethrow_exception(parseError);
    } catch (const std::exception& error) {
        parseText = error.what();
    }
    // For system_error and filesystem_error, the expected text is the error code's description
    // alone; the path given to the exception does not appear in it.
    const Case cases[] = {
        {"the preset error's message", std::make_exception_ptr(ZI3PresetError("Invalid preset order.")),
         "Invalid preset order."},
        {"the file error's description",
         std::make_exception_ptr(FileError(FileErrorKind::noSuchFile, "/a/b.ostllib")),
         "The file \u201Cb.ostllib\u201D could not be opened because it does not exist."},
        {"the system's description, without the path",
         std::make_exception_ptr(std::system_error(ENOENT, std::generic_category(), "/secret/path")),
         "No such file or directory"},
        {"a filesystem error",
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "create_directories", "/x", std::make_error_code(std::errc::not_a_directory))),
         "Not a directory"},
        {"the JSON parser's own text", parseError, parseText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // Each stored exception is rethrown and caught as std::exception, the type errorText
            // receives.
            std::rethrow_exception(c.error);
        } catch (const std::exception& error) {
            EXPECT_EQ(ModelText::errorText(error), c.expected);
        }
    }
}

// A crash during a write leaves its temporary file behind. The next start removes such leftovers of
// a minute or more from every folder the store writes, before its first write; from the Documents
// copies only while they are kept, and never from a folder the user exported to.
TEST(ModelLibraryStorage, StartUpRemovesLeftoversOfEarlierWritesWhereTheStoreWritesOnly) {
    // Creates a .write-<uuid>.tmp file and sets both its access and modification times to two
    // minutes ago, so it counts as a leftover of a minute or more.
    const auto plantLeftover = [](const std::filesystem::path& folder) {
        const std::filesystem::path path = folder / (".write-" + ZI3UUID::random().string() + ".tmp");
        writeFile(path, "torn");
        const auto twoMinutesAgo = std::chrono::system_clock::now() - std::chrono::minutes(2);
        // Zero-initialised, so tv_nsec is 0. times[0] is the access time and times[1] the
        // modification time.
        timespec times[2]{};
        times[0].tv_sec = static_cast<time_t>(
            std::chrono::duration_cast<std::chrono::seconds>(twoMinutesAgo.time_since_epoch()).count());
        times[1] = times[0];
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    };
    // Runs once with Documents copies off and once with them on. Only the Documents folders'
    // expectations change between the two runs.
    for (const bool documentsCopies : {false, true}) {
        SCOPED_TRACE(documentsCopies ? "with Documents copies" : "without Documents copies");
        LibraryFixture fixture;
        // The two preferences are set as configurePresetStorage leaves them, so start-up takes the
        // copies choice as already made.
        fixture.harness.preferences->setValue("Ostrel_DocumentsCopies", documentsCopies);
        fixture.harness.preferences->setValue("Ostrel_StorageSetupV2", true);
        const struct {
            std::filesystem::path folder;
            bool removed;
        } folders[] = {
            {fixture.libraryFolder(), true},
            {fixture.libraryFolder() / "Recovery", true},
            {fixture.storageRoot() / "Presets" / "User", true},
            {fixture.storageRoot() / "Presets" / "Factory", true},
            {fixture.storageRoot() / "Backups", true},
            {fixture.documentsRoot() / "Presets" / "User", documentsCopies},
            {fixture.documentsRoot() / "Presets" / "Factory", documentsCopies},
            {fixture.documentsRoot() / "Backups", documentsCopies},
            {fixture.storageRoot(), false},
            {fixture.folder / "Exports", false},
        };
        std::vector<std::filesystem::path> leftovers;
        for (const auto& entry : folders) {
            leftovers.push_back(plantLeftover(entry.folder));
        }

        fixture.start();
        EXPECT_TRUE(fixture.finishSaves());
        for (std::size_t index = 0; index < leftovers.size(); ++index) {
            // A leftover must be gone exactly where its folder is marked removed, and still there
            // everywhere else.
            EXPECT_EQ(std::filesystem::exists(leftovers[index]), !folders[index].removed) << leftovers[index];
        }
    }
}
