/*
 * Tests OstrelLibraryStore, which keeps one library file in its folder. The store writes through
 * temporary files and keeps the bytes it replaces as library.previous.ostllib. It archives into a
 * Recovery subfolder under UUID names, and it refuses to touch a stored file that is no readable
 * library. The fixture roots every store in a temporary folder and passes swappable
 * OstrelLibraryFiles, so tests can inject faults, either through libraryFilesWithFaults or
 * replaced lambdas. Each fault is checked to leave the stored library unchanged byte for byte.
 * Further tests cover the standard path layout, one-time migration from an earlier location, and
 * removal of stale temporary files.
 */
#include "Preset/ZI3PresetError.h"
#include "Storage/FaultyLibraryFiles.h"
#include "Storage/FileError.h"
#include "Storage/OstrelLibraryStore.h"
#include "StorageTestSupport.h"
#include "Text/ZI3UUID.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <system_error>

using namespace storage_testing;
using nlohmann::json;

namespace {

// Exact user-facing messages carried by the store's ZI3PresetError; outcome() results are compared
// against them.
const std::string expectedLibrary = "Expected a Tambrook library document.";
const std::string storedNotLibrary =
    "The stored file is not a library. Use Restore Library; the original was kept.";
const std::string chooseLibraryBackup = "Choose a Tambrook library backup.";
const std::string libraryChanged = "The library changed. Review the backup again before restoring.";
const std::string recoveryFileChanged =
    "The recovery file changed before replacement. Original data was kept.";
const std::string libraryChangedDuringRecovery =
    "The library changed during recovery. Original data was kept.";

// What an operation ends with: "ok", the message of a ZI3PresetError, "file error <code>" or
// "errno <n>".
std::string outcome(const std::function<void()>& operation) {
    try {
        operation();
        return "ok";
    } catch (const ZI3PresetError& error) {
        return error.what();
    } catch (const FileError& error) {
        return "file error " + std::to_string(error.code());
    } catch (const std::system_error& error) {
        return "errno " + std::to_string(error.code().value());
    } catch (const std::exception& error) {
        // The "other: " prefix keeps an unexpected exception from ever equalling an expected
        // message.
        return std::string("other: ") + error.what();
    }
}

class LibraryStore : public ::testing::Test {
protected:
    // The store is given only libraryFile(); these paths are where the tests expect it to place
    // its siblings, relative to that file's folder.
    std::filesystem::path libraryFolder() const { return m_root / "Library"; }
    std::filesystem::path libraryFile() const { return libraryFolder() / "library.ostllib"; }
    std::filesystem::path previousFile() const { return libraryFolder() / "library.previous.ostllib"; }
    std::filesystem::path recoveryFolder() const { return libraryFolder() / "Recovery"; }

    // Each call builds a fresh store on the same file, so nothing carries over between calls
    // except what is on disk.
    OstrelLibraryStore store(OstrelLibraryFiles files = OstrelLibraryFiles::standard()) const {
        return OstrelLibraryStore(libraryFile(), std::move(files));
    }

    // The file operations, counting the writes.
    OstrelLibraryFiles countingWrites(int& writes) const {
        OstrelLibraryFiles files = OstrelLibraryFiles::standard();
        // The original write is copied into the init-capture before the member is reassigned, so
        // the wrapper forwards to the real write instead of calling itself. `writes` is captured
        // by reference and must outlive the returned files.
        files.write = [&writes, write = files.write](std::string_view bytes,
                                                     const std::filesystem::path& at) {
            ++writes;
            write(bytes, at);
        };
        return files;
    }

    TemporaryFolder m_root;
    const OstrelDocument m_first = library({preset("Verse")});
    // m_second holds one more preset than m_first, so the two encode to different bytes and every
    // write between them is a real change.
    const OstrelDocument m_second = library({preset("Verse"), preset("Chorus")});
};

// regex_match must cover the whole name: an uppercase canonical UUID between prefix and suffix.
// Both are regex fragments, so callers escape their dots.
const std::regex uuidName(const std::string& prefix, const std::string& suffix) {
    return std::regex(prefix + "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}" + suffix);
}

} // namespace

TEST_F(LibraryStore, TheFirstWriteCreatesTheLibraryFolderAndNoPreviousCopy) {
    // Nothing was replaced, so no previous copy is made.
    store().write(m_first);
    EXPECT_EQ(fileNames(libraryFolder()), std::vector<std::string>{"library.ostllib"});
    EXPECT_EQ(contents(libraryFile()), m_first.encoded());
}

TEST_F(LibraryStore, AWriteKeepsTheBytesItReplaces) {
    store().write(m_first);
    store().write(m_second);
    EXPECT_EQ(contents(libraryFile()), m_second.encoded());
    EXPECT_EQ(contents(previousFile()), m_first.encoded());
    EXPECT_FALSE(std::filesystem::exists(recoveryFolder()));
}

TEST_F(LibraryStore, AWriteOfTheStoredBytesWritesNothing) {
    store().write(m_first);
    store().write(m_second);
    int writes = 0;
    // Re-wrapping the stored bytes gives identical bytes, so the store sees no change and calls
    // write zero times. The previous copy still holds m_first, which shows it was not rotated
    // either.
    store(countingWrites(writes)).write(OstrelDocument(m_second.encoded()));
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(contents(previousFile()), m_first.encoded()) << "the previous copy is not replaced";
}

TEST_F(LibraryStore, RefusesToWriteADocumentThatIsNoLibrary) {
    // The kind check comes before any disk change; not even the library folder is created.
    EXPECT_EQ(outcome([&] { store().write(presetDocument(preset("Verse"))); }), expectedLibrary);
    EXPECT_FALSE(std::filesystem::exists(libraryFolder()));
}

TEST_F(LibraryStore, NeverOverwritesAStoredFileThatIsNoReadableLibrary) {
    // A library with a key of another version nested deeper than any document may be.
    json deep = m_first.raw;
    json& nested = deep["data"]["vendorNesting"] = json::array();
    json* innermost = &nested;
    // Forty nested arrays under data.vendorNesting.
    for (int level = 0; level < 40; ++level) {
        innermost = &innermost->emplace_back(json::array());
    }
    const std::string valid = m_first.encoded();
    const struct {
        const char* shows;
        std::string stored;
        std::string outcome;
    } cases[] = {
        {"a preset document", presetDocument(preset("Solo")).encoded(), storedNotLibrary},
        {"a setlist",
         OstrelDocument::make(OstrelFileKind::setlist, "Set", {preset("A")}, {}, std::nullopt).encoded(),
         storedNotLibrary},
        {"a truncated library", valid.substr(0, valid.size() / 2), ""},
        {"text that is not JSON", "library, but not as you know it", ""},
        {"deep nesting", deep.dump(), "Document nesting is too deep."},
        {"more than 10 MB", std::string(10'000'001, ' '), "File exceeds the 10 MB limit."},
    };
    // Each row starts from a folder holding only the stored file. After the refused write, the
    // file keeps its bytes and nothing else appears beside it: no previous copy, archive or
    // temporary file.
    for (const auto& row : cases) {
        std::filesystem::remove_all(libraryFolder());
        writeFile(libraryFile(), row.stored);
        const std::string result = outcome([&] { store().write(m_second); });
        if (row.outcome.empty()) {
            EXPECT_NE(result, "ok") << row.shows;
        } else {
            EXPECT_EQ(result, row.outcome) << row.shows;
        }
        EXPECT_EQ(contents(libraryFile()), row.stored) << row.shows;
        EXPECT_EQ(fileNames(libraryFolder()), std::vector<std::string>{"library.ostllib"}) << row.shows;
    }
}

TEST_F(LibraryStore, AWriteThatFailsOnTheWayLeavesTheStoredLibrary) {
    // A library whose data.importedDocuments is an empty array needs migration, so a write over it
    // also passes through the archive step. The rows fail each file step in turn: reading the
    // library, writing the previous copy, writing the archive, and reading it back. The rows match
    // by name prefix because the archive name holds a random UUID.
    const OstrelDocument unmigrated =
        library({preset("Verse")}, json{{"data", {{"importedDocuments", json::array()}}}});
    const struct {
        const char* shows;
        LibraryFileFault fault;
    } cases[] = {
        {"the library cannot be read",
         {LibraryFileOperation::read, LibraryFileFault::systemError(EIO),
          LibraryFileFault::fileNameStartsWith("library.ostllib")}},
        {"the previous copy cannot be written",
         {LibraryFileOperation::write, LibraryFileFault::systemError(ENOSPC),
          LibraryFileFault::fileNameStartsWith("library.previous")}},
        {"the history archive cannot be written",
         {LibraryFileOperation::write, LibraryFileFault::systemError(ENOSPC),
          LibraryFileFault::fileNameStartsWith("before-history-migration-")}},
        {"the history archive cannot be read back",
         {LibraryFileOperation::read, LibraryFileFault::systemError(EIO),
          LibraryFileFault::fileNameStartsWith("before-history-migration-")}},
    };
    for (const auto& row : cases) {
        std::filesystem::remove_all(libraryFolder());
        writeFile(libraryFile(), unmigrated.encoded());
        // Every injected fault surfaces as std::system_error, and the stored library keeps its
        // bytes.
        EXPECT_THROW(
            store(libraryFilesWithFaults(OstrelLibraryFiles::standard(), {row.fault})).write(m_second),
            std::system_error)
            << row.shows;
        EXPECT_EQ(contents(libraryFile()), unmigrated.encoded()) << row.shows;
    }
}

TEST_F(LibraryStore, NeverReadsAStoredFileThatIsNoRegularFile) {
    std::filesystem::create_directories(libraryFolder());
    // The message is checked, and the FIFO is still there afterwards, neither replaced nor
    // removed.
    ASSERT_EQ(::mkfifo(libraryFile().c_str(), 0600), 0);
    EXPECT_EQ(outcome([&] { store().write(m_first); }),
              "Choose a regular Tambrook preset, setlist or library file.");
    EXPECT_TRUE(std::filesystem::is_fifo(libraryFile()));
}

TEST_F(LibraryStore, ArchivesAStoredLibraryWhoseImportRecordsNeedMigration) {
    json base = {{"data", {{"importedDocuments", json::array()}}}};
    const OstrelDocument unmigrated = library({preset("Verse")}, base);
    writeFile(libraryFile(), unmigrated.encoded());

    // The same bytes count as no change, so no archive is made even though the stored library
    // needs migration.
    store().write(OstrelDocument(unmigrated.encoded()));
    EXPECT_FALSE(std::filesystem::exists(recoveryFolder())) << "an unchanged library is not archived";

    // A real change over an unmigrated library has three effects, each checked below: a
    // before-history-migration archive, a previous copy, and the new library.
    store().write(m_second);
    const std::vector<std::string> archives = fileNames(recoveryFolder());
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(std::regex_match(archives[0], uuidName("before-history-migration-", "\\.ostllib")));
    EXPECT_EQ(contents(recoveryFolder() / archives[0]), unmigrated.encoded());
    EXPECT_EQ(contents(previousFile()), unmigrated.encoded());
    EXPECT_EQ(contents(libraryFile()), m_second.encoded());
}

TEST_F(LibraryStore, AnArchiveIsReadBackBeforeItCounts) {
    // archive writes straight into Recovery as <prefix>-<UUID>.ostllib and returns that path.
    const std::filesystem::path kept = store().archive("archived bytes", "before-restore");
    EXPECT_EQ(kept.parent_path(), recoveryFolder());
    EXPECT_TRUE(std::regex_match(kept.filename().string(), uuidName("before-restore-", "\\.ostllib")));
    EXPECT_EQ(contents(kept), "archived bytes");

    const struct {
        const char* shows;
        std::optional<std::string> readBack;
    } cases[] = {
        {"nothing read back", std::nullopt},
        {"other bytes read back", "other bytes"},
    };
    // Reading the archive back gives nothing or other bytes, and both must fail with file error
    // 512. The written archive is not removed, and clearing Recovery first lets each row count
    // exactly one.
    for (const auto& row : cases) {
        OstrelLibraryFiles files = OstrelLibraryFiles::standard();
        files.read = [&row](const std::filesystem::path&) { return row.readBack; };
        std::filesystem::remove_all(recoveryFolder());
        EXPECT_EQ(outcome([&] { store(files).archive("archived bytes", "unsaved-before-restore"); }),
                  "file error 512")
            << row.shows;
        EXPECT_EQ(fileNames(recoveryFolder()).size(), 1u) << row.shows << ": the archive stays";
    }
}

TEST_F(LibraryStore, BackupBeforeImportCopiesTheLibraryWhenThereIsOne) {
    // With no library there is nothing to copy, and not even the folder is created.
    store().backupBeforeImport();
    EXPECT_FALSE(std::filesystem::exists(libraryFolder()));

    store().write(m_first);
    // The import backup lands beside the library, not in Recovery, so the folder then holds two
    // names.
    store().backupBeforeImport();
    const std::vector<std::string> names = fileNames(libraryFolder());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], uuidName("before-import-", "\\.ostllib")));
    EXPECT_EQ(contents(libraryFolder() / names[0]), m_first.encoded());
}

// restore compares the stored bytes with the expected ones, where std::nullopt means no library
// was expected. Any mismatch, including a library that appeared or went away, refuses with
// libraryChanged and leaves the stored file alone.
TEST_F(LibraryStore, RestoresOnlyWhileTheLibraryHoldsWhatWasReviewed) {
    const struct {
        const char* shows;
        std::optional<std::string> stored;
        std::optional<std::string> expected;
        std::string outcome;
    } cases[] = {
        {"no library and none expected", std::nullopt, std::nullopt, "ok"},
        {"the reviewed library", m_first.encoded(), m_first.encoded(), "ok"},
        {"a library appeared since the review", m_first.encoded(), std::nullopt, libraryChanged},
        {"the library changed since the review", m_first.encoded(), "reviewed bytes", libraryChanged},
        {"the library went since the review", std::nullopt, m_first.encoded(), libraryChanged},
    };
    for (const auto& row : cases) {
        std::filesystem::remove_all(libraryFolder());
        if (row.stored) {
            writeFile(libraryFile(), *row.stored);
        }
        EXPECT_EQ(outcome([&] { store().restore(m_second, row.expected); }), row.outcome) << row.shows;
        if (row.outcome == "ok") {
            EXPECT_EQ(contents(libraryFile()), m_second.encoded()) << row.shows;
        } else {
            EXPECT_EQ(contents(libraryFile()), row.stored) << row.shows;
        }
        // Only a replaced library is archived; a refused restore writes nothing at all.
        const std::vector<std::string> archives = fileNames(recoveryFolder());
        // Only a successful restore over an existing library archives it. A refused restore, or
        // one with nothing to replace, writes nothing to Recovery.
        if (row.outcome == "ok" && row.stored) {
            ASSERT_EQ(archives.size(), 1u) << row.shows;
            EXPECT_TRUE(std::regex_match(archives[0], uuidName("before-restore-", "\\.ostllib")))
                << row.shows;
            EXPECT_EQ(contents(recoveryFolder() / archives[0]), row.stored) << row.shows;
        } else {
            EXPECT_TRUE(archives.empty()) << row.shows;
        }
        const std::vector<std::string> names = fileNames(libraryFolder());
        // No dot-named file, such as a staging file, may remain after any row.
        EXPECT_EQ(
            std::count_if(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; }),
            0)
            << row.shows;
    }
}

TEST_F(LibraryStore, RefusesToRestoreADocumentThatIsNoLibrary) {
    EXPECT_EQ(outcome([&] { store().restore(presetDocument(preset("Solo")), std::nullopt); }),
              chooseLibraryBackup);
    EXPECT_FALSE(std::filesystem::exists(libraryFolder()));
}

// Restore stages the backup as .restore-<UUID>.tmp beside the library, reads it back and compares,
// re-checks the library, then replaces. Each row fails one of these steps. Each must keep m_second
// out of place, remove the staging file, and keep the before-restore archive written earlier.
TEST_F(LibraryStore, ARestoreThatFailsAfterStagingLeavesTheLibraryAndNoStagingFile) {
    const auto isStaging = [](const std::filesystem::path& path) {
        return std::regex_match(path.filename().string(), uuidName("\\.restore-", "\\.tmp"));
    };
    // The path is copied into the row lambdas so they do not reach into the fixture.
    const std::filesystem::path library = libraryFile();
    const struct {
        const char* shows;
        std::function<OstrelLibraryFiles()> files;
        std::string outcome;
    } cases[] = {
        {"the replacement fails",
         [] {
             return libraryFilesWithFaults(
                 OstrelLibraryFiles::standard(),
                 {{LibraryFileOperation::replace, LibraryFileFault::systemError(EXDEV), {}}});
         },
         "errno " + std::to_string(EXDEV)},
        {"the staging write fails halfway",
         [isStaging] {
             OstrelLibraryFiles files = OstrelLibraryFiles::standard();
             files.write = [isStaging, write = files.write](std::string_view bytes,
                                                            const std::filesystem::path& at) {
                 if (isStaging(at)) {
                     // Half the bytes reach the staging file before ENOSPC, leaving a partial file
                     // that must still be removed.
                     write(bytes.substr(0, bytes.size() / 2), at);
                     throw std::system_error(ENOSPC, std::generic_category());
                 }
                 write(bytes, at);
             };
             return files;
         },
         "errno " + std::to_string(ENOSPC)},
        {"the staged file is gone when read back",
         [isStaging] {
             OstrelLibraryFiles files = OstrelLibraryFiles::standard();
             files.read = [isStaging, read = files.read](const std::filesystem::path& at) {
                 return isStaging(at) ? std::nullopt : read(at);
             };
             return files;
         },
         "file error 260"},
        {"the staged file changed when read back",
         [isStaging] {
             OstrelLibraryFiles files = OstrelLibraryFiles::standard();
             files.read = [isStaging, read = files.read](const std::filesystem::path& at) {
                 std::optional<std::string> bytes = read(at);
                 if (isStaging(at) && bytes) {
                     // The last byte becomes a space, so the read-back no longer matches what was
                     // staged unless that byte already was one.
                     bytes->back() = ' ';
                 }
                 return bytes;
             };
             return files;
         },
         recoveryFileChanged},
        {"the library changes while the backup is staged",
         [isStaging, library] {
             OstrelLibraryFiles files = OstrelLibraryFiles::standard();
             files.write = [isStaging, library, write = files.write](std::string_view bytes,
                                                                     const std::filesystem::path& at) {
                 write(bytes, at);
                 if (isStaging(at)) {
                     // The library is changed between staging and replacement, so only a re-check
                     // just before replacing can notice.
                     writeFile(library, "changed meanwhile");
                 }
             };
             return files;
         },
         libraryChangedDuringRecovery},
    };
    for (const auto& row : cases) {
        std::filesystem::remove_all(libraryFolder());
        writeFile(libraryFile(), m_first.encoded());
        EXPECT_EQ(outcome([&] { store(row.files()).restore(m_second, m_first.encoded()); }), row.outcome)
            << row.shows;
        // EXPECT_NE rather than equality with m_first, because the last row overwrites the library
        // with other bytes.
        EXPECT_NE(contents(libraryFile()), m_second.encoded()) << row.shows;
        for (const std::string& name : fileNames(libraryFolder())) {
            EXPECT_FALSE(isStaging(name)) << row.shows << ": " << name;
        }
        EXPECT_EQ(fileNames(recoveryFolder()).size(), 1u)
            << row.shows << ": the before-restore archive stays";
    }
}

// Every location is composed from the two StandardFolders roots. The preset and backup folders
// hang off any given root, and legacyUserDefaultsURL sits beside the library file.
TEST(LibraryStoreLayout, NamesTheStandardLocationsUnderTheUsersFolders) {
    const StandardFolders folders{"/home/u/.local/share", "/home/u/Documents"};
    EXPECT_EQ(OstrelLibraryStore::standardURL(folders),
              "/home/u/.local/share/Ostrel/Storage/Library/library.ostllib");
    EXPECT_EQ(OstrelLibraryStore::earlierURL(folders), "/home/u/.local/share/Ostrel/Library/library.ostllib");
    EXPECT_EQ(OstrelLibraryStore::standardStorageRoot(folders), "/home/u/.local/share/Ostrel/Storage");
    EXPECT_EQ(OstrelLibraryStore::standardDocumentsRoot(folders), "/home/u/Documents/Ostrel");
    EXPECT_EQ(OstrelLibraryStore::earlierDocumentsURL(folders),
              "/home/u/Documents/Ostrel/Library/library.ostllib");
    EXPECT_EQ(OstrelLibraryStore::userPresetsFolder("/r"), "/r/Presets/User");
    EXPECT_EQ(OstrelLibraryStore::factoryPresetsFolder("/r"), "/r/Presets/Factory");
    EXPECT_EQ(OstrelLibraryStore::backupsFolder("/r"), "/r/Backups");
    EXPECT_EQ(OstrelLibraryStore(OstrelLibraryStore::standardURL(folders), OstrelLibraryFiles::standard())
                  .legacyUserDefaultsURL(),
              "/home/u/.local/share/Ostrel/Storage/Library/legacy-userdefaults.json");
}

// migrateIfNeeded copies the earlier file only when no library exists yet, and never alters the
// earlier file. A refused or empty migration must not even create the library folder.
TEST(LibraryStoreMigration, CopiesTheEarlierLibraryOnceWhenThereIsNoLibrary) {
    const OstrelDocument earlierLibrary = library({preset("Old")});
    const OstrelDocument currentLibrary = library({preset("New")});
    const struct {
        const char* shows;
        std::optional<std::string> earlier;
        std::optional<std::string> current;
        std::string outcome;
        std::optional<std::string> after;
    } cases[] = {
        {"an earlier library and no library", earlierLibrary.encoded(), std::nullopt, "ok",
         earlierLibrary.encoded()},
        {"a library already", earlierLibrary.encoded(), currentLibrary.encoded(), "ok",
         currentLibrary.encoded()},
        {"nothing to migrate", std::nullopt, std::nullopt, "ok", std::nullopt},
        {"an earlier preset document", presetDocument(preset("Solo")).encoded(), std::nullopt,
         "file error 259", std::nullopt},
        {"an earlier file that is no document", "{\"format\": \"elsewhere\"}", std::nullopt,
         "Not a supported Tambrook document. The original file was not changed.", std::nullopt},
    };
    for (const auto& row : cases) {
        // A fresh home per row keeps files from one row out of the next.
        TemporaryFolder home;
        const StandardFolders folders{home / "share", home / "Documents"};
        const std::filesystem::path earlierFile = OstrelLibraryStore::earlierURL(folders);
        const std::filesystem::path libraryFile = OstrelLibraryStore::standardURL(folders);
        if (row.earlier) {
            writeFile(earlierFile, *row.earlier);
        }
        if (row.current) {
            writeFile(libraryFile, *row.current);
        }
        const OstrelLibraryStore store(libraryFile, OstrelLibraryFiles::standard());
        EXPECT_EQ(outcome([&] { store.migrateIfNeeded(earlierFile); }), row.outcome) << row.shows;
        EXPECT_EQ(contents(libraryFile), row.after) << row.shows;
        EXPECT_EQ(contents(earlierFile), row.earlier) << row.shows << ": the earlier file stays";
        if (!row.after) {
            EXPECT_FALSE(std::filesystem::exists(libraryFile.parent_path())) << row.shows;
        }
    }
}

namespace {

// Sets the modification time of the file, or of the link itself, `age` before now.
void setAge(const std::filesystem::path& path, std::chrono::seconds age) {
    const auto when = std::chrono::system_clock::now() - age;
    // times[0] is the access time and times[1] the modification time; both get the same whole
    // second. AT_SYMLINK_NOFOLLOW ages a link itself, not its target. The ASSERT only returns from
    // setAge.
    timespec times[2]{};
    times[0].tv_sec = static_cast<time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A name in exactly the pattern the cleanup removes: prefix, uppercase canonical UUID, ".tmp".
std::string leftover(const char* prefix) {
    return std::string(prefix) + ZI3UUID::random().string() + ".tmp";
}

} // namespace

// Only what the store's own writes leave behind, as regular files older than a minute, goes; every
// other name, kind or place stays.
TEST(LibraryStoreLeftovers, RemovesOnlyItsOwnTemporaryFilesOlderThanAMinute) {
    using namespace std::chrono_literals;
    TemporaryFolder folder;
    writeFile(folder / "elsewhere" / "target", "outside");
    enum class Kind { file, link, folder };
    // Near-miss UUIDs: the right length and characters but lower case, or 36 characters with every
    // hyphen replaced.
    std::string lowerCase = ZI3UUID::random().string();
    std::transform(lowerCase.begin(), lowerCase.end(), lowerCase.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    std::string noHyphens = ZI3UUID::random().string();
    std::replace(noHyphens.begin(), noHyphens.end(), '-', 'A');
    const struct {
        const char* shows;
        std::string name;
        Kind kind;
        std::chrono::seconds age;
        bool removed;
    } cases[] = {
        {"a write's leftover", leftover(".write-"), Kind::file, 120s, true},
        {"a restore's leftover", leftover(".restore-"), Kind::file, 3600s, true},
        {"a write of 30 s ago, which may still run", leftover(".write-"), Kind::file, 30s, false},
        {"a UUID in lower case", ".write-" + lowerCase + ".tmp", Kind::file, 120s, false},
        {"36 characters without hyphens", ".write-" + noHyphens + ".tmp", Kind::file, 120s, false},
        {"a UUID one character short", leftover(".write-").erase(7, 1), Kind::file, 120s, false},
        {"no leading dot", leftover(".write-").substr(1), Kind::file, 120s, false},
        {"another ending", leftover(".write-") + "~", Kind::file, 120s, false},
        {"another writer's temporary file", ".index.html.4242.0.tmp", Kind::file, 120s, false},
        {"the library", "library.ostllib", Kind::file, 120s, false},
        {"a link with a leftover's name", leftover(".write-"), Kind::link, 120s, false},
        {"a folder with a leftover's name", leftover(".restore-"), Kind::folder, 120s, false},
    };
    for (const auto& row : cases) {
        const std::filesystem::path path = folder / "Library" / row.name;
        switch (row.kind) {
        case Kind::file:
            writeFile(path, "bytes");
            break;
        case Kind::link:
            std::filesystem::create_directories(path.parent_path());
            std::filesystem::create_symlink(folder / "elsewhere" / "target", path);
            break;
        case Kind::folder:
            // The inner leftover is old enough to go, which proves the cleanup does not descend
            // into a folder with a leftover's name.
            writeFile(path / leftover(".write-"), "inside");
            setAge(path / fileNames(path).front(), 120s);
            break;
        }
        // Aging comes last, because creating the inner file would update the folder's modification
        // time again.
        setAge(path, row.age);
    }
    // What lies in a subfolder is not the folder's own.
    const std::filesystem::path nested = folder / "Library" / "Recovery" / leftover(".write-");
    writeFile(nested, "nested");
    setAge(nested, 120s);

    OstrelLibraryStore::removeStaleTemporaryFiles(folder / "Library");

    for (const auto& row : cases) {
        // symlink_status sees the link itself, so a removed link counts as gone even though its
        // target still exists.
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder / "Library" / row.name)),
                  !row.removed)
            << row.shows;
    }
    EXPECT_EQ(contents(folder / "elsewhere" / "target"), "outside");
    EXPECT_EQ(contents(nested), "nested");
    // cases[11] is the folder row; the leftover inside it survives.
    EXPECT_EQ(fileNames(folder / "Library" / cases[11].name).size(), 1u);

    // A folder that is missing or no folder is passed over without a word.
    EXPECT_NO_THROW(OstrelLibraryStore::removeStaleTemporaryFiles(folder / "absent"));
    // A regular file passed as the folder is left as it was.
    EXPECT_NO_THROW(OstrelLibraryStore::removeStaleTemporaryFiles(folder / "Library" / "library.ostllib"));
    EXPECT_EQ(contents(folder / "Library" / "library.ostllib"), "bytes");
}
