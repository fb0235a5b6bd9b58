/*
 * Tests how the view model behaves when the library file cannot be loaded or cannot be written:
 * recovery mode, retrying access, restoring a backup and taking an earlier library. A library file
 * holding "{" starts the model in storageLocked recovery mode. failABackgroundWrite instead leaves
 * edits in memory after a refused write. The tests check the error texts, that refused actions
 * leave the library file and folder untouched, and which archives appear in the Recovery folder
 * under each prefix after a restore. They also check which preset is current afterwards and what
 * the service is sent.
 */
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace librarytest;

namespace {

// The text a retry gives when a failed write left edits only in memory.
const std::string unsavedChangesRemain =
    "Unsaved changes remain. Retry Save or restore a backup; recovery will preserve those edits separately.";

// Predicate for failWhen: true only for writes of library.ostllib.
bool failLibraryWrites(LibraryFileOperation operation, const std::filesystem::path& path) {
    return operation == LibraryFileOperation::write && path.filename() == "library.ostllib";
}

// The names in the Recovery folder that start with the prefix.
std::vector<std::string> archives(const LibraryFixture& fixture, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& name : fileNames(fixture.libraryFolder() / "Recovery")) {
        // The test is a starts-with on prefix plus a dash. So prefix "before-restore" does not
        // pick up names starting "unsaved-before-restore-".
        if (name.rfind(prefix + "-", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// rfind at position 0 is a starts-with test on the library folder's names.
std::vector<std::string> beforeImportCopies(const LibraryFixture& fixture) {
    std::vector<std::string> found;
    for (const std::string& name : fileNames(fixture.libraryFolder())) {
        if (name.rfind("before-import-", 0) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// Makes the last library write fail: a background save whose write is refused.
void failABackgroundWrite(LibraryFixture& fixture) {
    // Writes are refused first. Then the order preference is changed so a save has something to
    // write. The background save is accepted, and its result shows up only in finishSaves, which
    // must report failure. Failures are lifted at the end so later steps can touch files.
    fixture.files.failWhen(failLibraryWrites);
    // The new order lists only factoryIDs[3], so the unsaved library would lead with that preset.
    fixture.model().persistPreference(QString::fromStdString(nlohmann::json({factoryIDs[3]}).dump()),
                                      "Ostrin_PresetOrder");
    ASSERT_TRUE(fixture.model().saveUserPresets(SaveMode::background));
    ASSERT_FALSE(fixture.finishSaves());
    fixture.files.failNothing();
}

} // namespace

// "{" cannot be parsed as a library, so the model starts locked.
TEST(ModelLibraryRecovery, RecoveryModeRefusesImportsAndTheEarlierLibraryAndKeepsTheFile) {
    LibraryFixture fixture;
    writeFile(fixture.libraryFile(), "{");
    OstrinViewModel& model = fixture.start();
    ASSERT_TRUE(model.storageLocked());

    const OstrelDocument document = storage_testing::presetDocument(dynamicPreset("New", 1));
    try {
        model.importDocument(document, false);
        ADD_FAILURE() << "the import went through";
    } catch (const std::exception& error) {
        // Recovery mode refuses a document import before anything is written.
        EXPECT_STREQ(error.what(), "Library is in recovery mode. Restore a valid library before importing.");
    }
    const std::filesystem::path earlier = fixture.folder / "earlier.ostllib";
    writeFile(earlier, storage_testing::library({dynamicPreset("Earlier", 2)}).encoded());
    try {
        // importEarlierLibrary is refused too, with the text it gives outside the first question.
        model.importEarlierLibrary(earlier);
        ADD_FAILURE() << "the earlier library was taken";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Use File > Open to import an additional library.");
    }
    // No presets are loaded, and the folder holds only the original file: no before-import copy
    // was made.
    EXPECT_TRUE(model.userPresets().empty());
    EXPECT_EQ(contents(fixture.libraryFile()), "{");
    EXPECT_EQ(fileNames(fixture.libraryFolder()), std::vector<std::string>{"library.ostllib"});
    // recoveryOriginal returns the unreadable bytes as they are on disk.
    EXPECT_EQ(model.recoveryOriginal(), "{");
}

// The file is mended behind the model's back, and then access is retried.
TEST(ModelLibraryRecovery, ARetryAfterTheFileWasMendedLeavesRecoveryAndWritesNothing) {
    LibraryFixture fixture;
    writeFile(fixture.libraryFile(), "{");
    OstrinViewModel& model = fixture.start();
    ASSERT_TRUE(model.storageLocked());

    const ZI3MIDIPreset first = dynamicPreset("First", 1);
    const ZI3MIDIPreset second = staticPreset("Second", 2);
    nlohmann::json base;
    // appOrder puts Second before First, which the list must follow after the retry.
    base["data"]["appOrder"] = {second.id.string(), first.id.string()};
    const std::string mended = fixture.storeLibrary({first, second}, base);
    model.retryLibraryAccess();

    EXPECT_FALSE(model.storageLocked());
    EXPECT_FALSE(model.storageError());
    EXPECT_EQ(names(model.userPresets()), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(names(model.availablePresets()).front(), "Second");
    // The preset that was current (the factory Default Dynamic) is still there and stays selected.
    EXPECT_EQ(model.currentPreset().name, "Default Dynamic");
    // The retry only reads: the file keeps the mended bytes, and the folder gains no copies.
    EXPECT_EQ(contents(fixture.libraryFile()), mended);
    EXPECT_EQ(fileNames(fixture.libraryFolder()), std::vector<std::string>{"library.ostllib"});
    // Saving works again.
    EXPECT_TRUE(model.saveUserPresets(SaveMode::waiting));
}

// In normal mode a retry reloads from disk. The current preset (Second, selected by index 1) stays
// if the new library still has it. Otherwise the first user preset becomes current.
TEST(ModelLibraryRecovery, ARetryThatSucceedsInNormalModeReloadsAndKeepsTheCurrentPresetWhenItExists) {
    struct Case {
        const char* what;
        bool currentStays;
        std::string expected;
    };
    const Case cases[] = {
        {"still in the library", true, "Second"},
        {"gone: the first user preset", false, "First"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        const ZI3MIDIPreset first = dynamicPreset("First", 1);
        const ZI3MIDIPreset second = dynamicPreset("Second", 2);
        fixture.storeLibrary({first, second});
        OstrinViewModel& model = fixture.start();
        model.selectPreset(model.userPresets()[1]);

        // On disk the library becomes First and Third, plus Second in the first case.
        std::vector<ZI3MIDIPreset> onDisk{first, dynamicPreset("Third", 3)};
        if (c.currentStays) {
            onDisk.push_back(second);
        }
        fixture.storeLibrary(onDisk);
        model.retryLibraryAccess();
        EXPECT_FALSE(model.storageError());
        EXPECT_EQ(model.userPresets().size(), onDisk.size());
        EXPECT_EQ(model.currentPreset().name, c.expected);
    }
}

// A retry from recovery that still cannot load keeps the lock and sets a reason. An empty expected
// text stands for the case where the file is still unreadable. There the message only has to
// differ from the one the start gave.
TEST(ModelLibraryRecovery, ARetryThatFailsKeepsRecoveryModeAndSaysWhy) {
    struct Case {
        const char* what;
        std::optional<std::string> fileBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"the file is missing", std::nullopt,
         "The library is missing. Choose Restore Library to recover a backup."},
        {"a preset document", storage_testing::presetDocument(staticPreset("P", 1)).encoded(),
         "Expected a library document."},
        {"still unreadable", "{", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        writeFile(fixture.libraryFile(), "{");
        OstrinViewModel& model = fixture.start();
        ASSERT_TRUE(model.storageLocked());
        // The file is removed and then rewritten only when the case has bytes, so the first case
        // leaves no file.
        std::filesystem::remove(fixture.libraryFile());
        if (c.fileBytes) {
            writeFile(fixture.libraryFile(), *c.fileBytes);
        }

        model.retryLibraryAccess();
        EXPECT_TRUE(model.storageLocked());
        ASSERT_TRUE(model.storageError());
        if (!c.expected.empty()) {
            EXPECT_EQ(model.storageError(), c.expected);
        } else {
            EXPECT_FALSE(model.storageError()->starts_with("Library could not be loaded"));
        }
        EXPECT_TRUE(model.userPresets().empty());
        // contents returns an optional, so a missing file compares equal to the nullopt case.
        EXPECT_EQ(contents(fixture.libraryFile()), c.fileBytes);
    }
}

// After a failed write the edits exist only in memory, so a retry that reloads from disk would
// lose them and is refused.
TEST(ModelLibraryRecovery, ARetryAfterAFailedWriteIsRefusedSoThatTheEditsInMemoryStay) {
    LibraryFixture fixture;
    fixture.storeLibrary({dynamicPreset("First", 1)});
    OstrinViewModel& model = fixture.start();
    failABackgroundWrite(fixture);
    const std::vector<ZI3MIDIPreset> before = model.userPresets();

    model.retryLibraryAccess();
    EXPECT_EQ(model.storageError(), unsavedChangesRemain);
    EXPECT_EQ(model.userPresets(), before);
    // The order preference still holds the value the failed save was meant to write.
    EXPECT_EQ(fixture.harness.preferences->value("Ostrin_PresetOrder").toString().toStdString(),
              nlohmann::json({factoryIDs[3]}).dump());
}

// With no library store, reading the original throws, a retry only sets the error, and a restore
// is refused.
TEST(ModelLibraryRecovery, WithoutALibraryStoreThereIsNothingToReadOrRestore) {
    LibraryFixture fixture;
    OstrinViewModel& model = fixture.start(ModelHarness::options());
    // The inner try checks the text and rethrows, so EXPECT_THROW still sees the exception.
    EXPECT_THROW(
        {
            try {
                model.recoveryOriginal();
            } catch (const std::exception& error) {
                EXPECT_STREQ(error.what(), "No library storage is configured.");
                throw;
            }
        },
        std::exception);
    model.retryLibraryAccess();
    EXPECT_EQ(model.storageError(), "No library storage is configured.");
    try {
        // A restore without a store gives the same text as choosing a wrong backup.
        model.restoreLibrary(storage_testing::library({dynamicPreset("Backup", 1)}), std::nullopt);
        ADD_FAILURE() << "restored without a store";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Choose a Tambrook library backup.");
    }
}

// recoveryOriginal's bytes are passed back to the restore, which goes ahead only if the file still
// holds them.
TEST(ModelLibraryRecovery, ARestoreFromRecoveryReplacesTheFileKeepsWhatItReplacedAndWritesTheCopies) {
    LibraryFixture fixture;
    writeFile(fixture.libraryFile(), "{");
    OstrinViewModel& model = fixture.start();
    const std::optional<std::string> expected = model.recoveryOriginal();
    ASSERT_EQ(expected, "{");

    const OstrelDocument backup =
        storage_testing::library({dynamicPreset("Backed Up", 1), staticPreset("Also", 2)});
    model.restoreLibrary(backup, expected);

    EXPECT_FALSE(model.storageLocked());
    EXPECT_FALSE(model.storageError());
    EXPECT_FALSE(model.documentsWarning());
    EXPECT_EQ(names(model.userPresets()), (std::vector<std::string>{"Backed Up", "Also"}));
    EXPECT_EQ(contents(fixture.libraryFile()), backup.encoded());
    // The replaced file is kept in the Recovery folder under the before-restore prefix, with its
    // bytes unchanged.
    const std::vector<std::string> replaced = archives(fixture, "before-restore");
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(contents(fixture.libraryFolder() / "Recovery" / replaced.front()), "{");
    // A restore after writes that all succeeded keeps no in-memory copy.
    EXPECT_TRUE(archives(fixture, "unsaved-before-restore").empty());
    EXPECT_TRUE(archives(fixture, "restored-history-original").empty());
    // After the restore, one file per user preset is written, named after the preset, together
    // with the four factory presets and one backup for today.
    EXPECT_EQ(fileNames(fixture.storageRoot() / "Presets" / "User"),
              (std::vector<std::string>{"Also.ostlpres", "Backed Up.ostlpres"}));
    EXPECT_EQ(fileNames(fixture.storageRoot() / "Presets" / "Factory").size(), 4u);
    EXPECT_EQ(fileNames(fixture.storageRoot() / "Backups"), std::vector<std::string>{todaysBackupName()});
    // Saving works again.
    EXPECT_TRUE(model.saveUserPresets(SaveMode::waiting));
}

// A restore after a failed write first archives the in-memory library under
// unsaved-before-restore.
TEST(ModelLibraryRecovery, ARestoreAfterAFailedWriteKeepsTheUnsavedLibraryInAnArchive) {
    LibraryFixture fixture;
    fixture.storeLibrary({dynamicPreset("First", 1)});
    OstrinViewModel& model = fixture.start();
    failABackgroundWrite(fixture);
    const std::optional<std::string> expected = model.recoveryOriginal();

    model.restoreLibrary(storage_testing::library({dynamicPreset("Backed Up", 2)}), expected);
    const std::vector<std::string> unsaved = archives(fixture, "unsaved-before-restore");
    ASSERT_EQ(unsaved.size(), 1u);
    // The archive parses as a library document.
    const OstrelDocument kept(*contents(fixture.libraryFolder() / "Recovery" / unsaved.front()));
    EXPECT_EQ(kept.kind(), OstrelFileKind::library);
    // The library as it was in memory, in the order the failed save meant to write.
    EXPECT_EQ(ids(kept.presets()).front(), factoryIDs[3]);
    EXPECT_EQ(kept.presets().size(), 5u);
    EXPECT_EQ(names(model.userPresets()), std::vector<std::string>{"Backed Up"});
    // The restore counts as a successful write.
    EXPECT_TRUE(fixture.finishSaves());
}

// The backup carries two import records: one for Kept, and one for an id no preset in the backup
// has. Only the record whose presets exist survives, rewritten with a data.order. The backup as
// given is archived under restored-history-original.
TEST(ModelLibraryRecovery, ARestoredBackupGetsItsImportRecordsInTodaysFormAndItsOriginalIsArchived) {
    LibraryFixture fixture;
    fixture.storeLibrary({dynamicPreset("First", 1)});
    OstrinViewModel& model = fixture.start();

    const ZI3MIDIPreset kept = dynamicPreset("Kept", 2);
    nlohmann::json base;
    base["data"]["importedDocuments"] = nlohmann::json::array({
        {{"kind", "preset"}, {"data", {{"presets", {{{"id", kept.id.string()}}}}}}},
        {{"kind", "preset"}, {"data", {{"presets", {{{"id", presetID(99).string()}}}}}}},
    });
    const OstrelDocument backup = storage_testing::library({kept}, base);
    model.restoreLibrary(backup, model.recoveryOriginal());

    const std::vector<std::string> original = archives(fixture, "restored-history-original");
    ASSERT_EQ(original.size(), 1u);
    EXPECT_EQ(contents(fixture.libraryFolder() / "Recovery" / original.front()), backup.encoded());
    const nlohmann::json records = fixture.storedLibrary().raw["data"]["importedDocuments"];
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["data"]["order"], nlohmann::json({kept.id.string()}));
}

// A restore is refused when the file differs from the reviewed bytes. Here "{ " against "{" shows
// that even one added byte counts.
TEST(ModelLibraryRecovery, ARestoreRefusedByTheStoreChangesNothing) {
    LibraryFixture fixture;
    writeFile(fixture.libraryFile(), "{");
    OstrinViewModel& model = fixture.start();
    const std::optional<std::string> reviewed = model.recoveryOriginal();
    // Someone changes the file after the backup was reviewed.
    writeFile(fixture.libraryFile(), "{ ");

    try {
        model.restoreLibrary(storage_testing::library({dynamicPreset("Backup", 1)}), reviewed);
        ADD_FAILURE() << "restored over a changed file";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "The library changed. Review the backup again before restoring.");
    }
    EXPECT_TRUE(model.storageLocked());
    // The state stays as recovery left it: locked, with the load error and no presets.
    EXPECT_TRUE(model.storageError()->starts_with("Library could not be loaded."));
    EXPECT_TRUE(model.userPresets().empty());
    EXPECT_EQ(contents(fixture.libraryFile()), "{ ");

    try {
        // The bytes now match, but a preset document is refused as a backup and the file is kept.
        model.restoreLibrary(storage_testing::presetDocument(dynamicPreset("P", 2)), std::string("{ "));
        ADD_FAILURE() << "restored a preset document";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Choose a Tambrook library backup.");
    }
    EXPECT_EQ(contents(fixture.libraryFile()), "{ ");
    EXPECT_TRUE(model.storageLocked());
}

// The current preset after a restore is the former one if the backup has it, otherwise the first
// user preset, otherwise the first entry of the list. Each case also stores the choice and sends
// the service the preset.
TEST(ModelLibraryRecovery, ARestoreSelectsTheFormerPresetElseTheFirstUserPresetElseTheFirstOfTheList) {
    const ZI3MIDIPreset current = dynamicPreset("Current", 1);
    const ZI3MIDIPreset other = dynamicPreset("Other", 2);
    ZI3MIDIPreset staticFactory = ZI3MIDIPreset::defaultStatic2();
    struct Case {
        const char* what;
        std::vector<ZI3MIDIPreset> backup;
        std::string expected;
    };
    const Case cases[] = {
        {"the former preset is in the backup", {other, current}, "Current"},
        {"it is not: the first user preset", {other}, "Other"},
        {"no user presets: the first of the list", {}, "Default Dynamic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LibraryFixture fixture;
        fixture.storeLibrary({current});
        OstrinViewModel& model = fixture.start();
        ASSERT_EQ(model.currentPreset().name, "Current");
        fixture.harness.connect();
        fixture.harness.takeRequests();

        model.restoreLibrary(storage_testing::library(c.backup), model.recoveryOriginal());
        EXPECT_EQ(model.currentPreset().name, c.expected);
        // The selection is persisted under Ostrin_SelectedPreset as the id string.
        EXPECT_EQ(fixture.harness.preferences->value("Ostrin_SelectedPreset").toString().toStdString(),
                  model.currentPreset().id.string());
        fixture.harness.settle();
        const std::vector<std::string> requests = fixture.harness.takeRequests();
        ASSERT_FALSE(requests.empty());
        // The first request after the restore sends the whole preset.
        EXPECT_EQ(requests.front(), "setPreset");
    }
}

// A plain file named Backups in the documents root blocks the documents copies. The restore must
// still succeed, with only a warning.
TEST(ModelLibraryRecovery, ARestoreWithDocumentsCopiesThatCannotBeWrittenOnlyWarns) {
    LibraryFixture fixture;
    writeFile(fixture.documentsRoot() / "Backups", "in the way");
    // These two preferences answer the storage question and turn on the copies in Documents.
    fixture.harness.preferences->setValue("Ostrel_StorageSetupV2", true);
    fixture.harness.preferences->setValue("Ostrel_DocumentsCopies", true);
    writeFile(fixture.libraryFile(), "{");
    OstrinViewModel& model = fixture.start();
    ASSERT_TRUE(model.documentsCopiesEnabled());

    const OstrelDocument backup = storage_testing::library({dynamicPreset("Backed Up", 1)});
    model.restoreLibrary(backup, model.recoveryOriginal());
    EXPECT_FALSE(model.storageLocked());
    EXPECT_FALSE(model.storageError());
    ASSERT_TRUE(model.documentsWarning());
    EXPECT_TRUE(
        model.documentsWarning()->starts_with("Presets are saved in app storage. Documents copies could "
                                              "not be updated. Check that the Documents folder is writable"));
    EXPECT_EQ(contents(fixture.libraryFile()), backup.encoded());
    // App storage gets its backup as usual.
    EXPECT_EQ(fileNames(fixture.storageRoot() / "Backups"), std::vector<std::string>{todaysBackupName()});
    // The user preset file is still written in Documents; only the failed part brings the warning.
    EXPECT_EQ(fileNames(fixture.documentsRoot() / "Presets" / "User"),
              std::vector<std::string>{"Backed Up.ostlpres"});
}

// Before the storage question is answered, an earlier library file replaces the library byte for
// byte. The current library is first kept as a before-import copy. The stored selection picks
// Second after the swap.
TEST(ModelLibraryRecovery, TheEarlierLibraryIsTakenOnlyAtTheFirstQuestionAndThenReplacesTheLibrary) {
    LibraryFixture fixture;
    const ZI3MIDIPreset first = dynamicPreset("First", 1);
    const ZI3MIDIPreset second = dynamicPreset("Second", 2);
    const std::string earlierBytes = storage_testing::library({first, second}).encoded();
    const std::filesystem::path earlier = fixture.folder / "earlier.ostllib";
    writeFile(earlier, earlierBytes);
    fixture.harness.preferences->setValue("Ostrin_SelectedPreset",
                                          QString::fromStdString(second.id.string()));
    OstrinViewModel& model = fixture.start();
    const std::string before = *contents(fixture.libraryFile());

    model.importEarlierLibrary(earlier);
    EXPECT_FALSE(model.storageLocked());
    EXPECT_FALSE(model.storageError());
    EXPECT_EQ(names(model.userPresets()), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(model.currentPreset().name, "Second");
    EXPECT_EQ(contents(fixture.libraryFile()), earlierBytes);
    const std::vector<std::string> copies = beforeImportCopies(fixture);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(contents(fixture.libraryFolder() / copies.front()), before);
    EXPECT_TRUE(fixture.finishSaves());
}

// Once the question is answered, or with no storage root or no store, the earlier library is
// refused. The path does not exist, so the expected text shows the refusal happens before any
// read.
TEST(ModelLibraryRecovery, TheEarlierLibraryIsRefusedWithoutReadingTheFileOutsideTheFirstQuestion) {
    LibraryFixture fixture;
    struct Case {
        const char* what;
        OstrinModelOptions options;
        bool answered;
    };
    OstrinModelOptions libraryFileOnly = ModelHarness::options();
    libraryFileOnly.libraryURL = fixture.folder / "Elsewhere" / "mine.ostllib";
    const Case cases[] = {
        {"the question was answered", fixture.options(), true},
        {"no storage root", libraryFileOnly, false},
        {"no library store", ModelHarness::options(), false},
    };
    // There is no file: a read would fail with another text.
    const std::filesystem::path missing = fixture.folder / "missing.ostllib";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The answer is set per case before start, since the fixture is reused.
        fixture.harness.preferences->setValue("Ostrel_StorageSetupV2", c.answered);
        OstrinViewModel& model = fixture.start(c.options);
        try {
            model.importEarlierLibrary(missing);
            ADD_FAILURE() << "the earlier library was taken";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), "Use File > Open to import an additional library.");
        }
    }
}

// Each file is refused before anything is written: the library, its before-import copies and the
// user presets stay as they were.
TEST(ModelLibraryRecovery, AnEarlierLibraryThatIsNoLibraryOrNoRegularFileIsRefusedAndNothingIsWritten) {
    LibraryFixture fixture;
    const std::filesystem::path setlist = fixture.folder / "set.ostlset";
    // A valid document of the wrong kind.
    writeFile(setlist, OstrelDocument::make(OstrelFileKind::setlist, "Set", {dynamicPreset("Song", 1)}, {},
                                            std::nullopt)
                           .encoded());
    // A FIFO without a writer would block a reader for ever.
    const std::filesystem::path fifo = fixture.folder / "fifo.ostllib";
    // mkfifo with mode 0600 returns 0 on success.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path huge = fixture.folder / "huge.ostllib";
    writeFile(huge, "");
    // 10,000,001 bytes, just above ten million, which must be over the limit.
    std::filesystem::resize_file(huge, 10'000'001);
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::string expected;
    };
    const Case cases[] = {
        {"a setlist", setlist, "Choose a Tambrook library (.ostllib)."},
        {"a FIFO", fifo, "Choose a regular Tambrook preset, setlist or library file."},
        {"a folder", fixture.folder.path(), "Choose a regular Tambrook preset, setlist or library file."},
        {"more than 10 MB", huge, "File exceeds the 10 MB limit."},
    };
    OstrinViewModel& model = fixture.start();
    const std::string before = *contents(fixture.libraryFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            model.importEarlierLibrary(c.file);
            ADD_FAILURE() << "the earlier library was taken";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.expected.c_str());
        }
        EXPECT_EQ(contents(fixture.libraryFile()), before);
        EXPECT_TRUE(beforeImportCopies(fixture).empty());
        // Only the start library's user preset, with factoryIDs[0], is present.
        EXPECT_EQ(ids(model.userPresets()), std::vector<std::string>{factoryIDs[0]});
    }
}
