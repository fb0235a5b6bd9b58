/*
 * Checks how the library store turns preset names into file-name stems, writes one preset file per
 * preset into a folder, and makes a dated daily backup. The PresetFiles fixture gives each test a
 * temporary root whose Presets/User folder receives the files; helpers read a file back as a
 * document, read an inode to tell a replaced file from a kept one, and catch a FileError to
 * compare its kind. Several tests pass writePresetFiles a callback that changes the folder while
 * the write is under way, to show that such changes are kept and can make the store refuse. The
 * backup tests pin TZ so the date in a backup's name comes from a known zone.
 */
#include "Storage/FileError.h"
#include "Storage/OstrelLibraryStore.h"
#include "StorageTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace storage_testing;
using nlohmann::json;

namespace {

// The preset in a preset file.
ZI3MIDIPreset presetIn(const std::filesystem::path& file) {
    // Reads the first preset of the file's document; at throws when the document holds none, which
    // fails the calling test.
    return OstrelDocument(*contents(file)).presets().at(0);
}

ino_t inode(const std::filesystem::path& path) {
    struct stat metadata {};
    // An EXPECT rather than an ASSERT, so a missing path records a failure and the zeroed struct's
    // st_ino is returned.
    EXPECT_EQ(::stat(path.c_str(), &metadata), 0);
    return metadata.st_ino;
}

// Returns the kind of the FileError the operation throws; any other exception passes through, and
// no exception at all records a failure and returns writeUnknown.
FileErrorKind fileErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const FileError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no FileError";
    return FileErrorKind::writeUnknown;
}

// Runs with the local time zone set to the given one.
class TimeZoneScope {
public:
    // The earlier TZ is copied so the destructor can restore it or remove it; tzset makes the C
    // library read the new value before local time is next computed.
    explicit TimeZoneScope(const char* zone) {
        if (const char* previous = std::getenv("TZ")) {
            m_previous = previous;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // tzset runs again so later tests do not keep this test's zone.
    ~TimeZoneScope() {
        if (m_previous) {
            ::setenv("TZ", m_previous->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> m_previous;
};

// timegm reads the fields as UTC whatever TZ holds, so the instant does not depend on the zone a
// test sets; utc(2024, 3, 9, 20) is 20:00 UTC on 9 March.
std::chrono::system_clock::time_point utc(int year, int month, int day, int hour) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    return std::chrono::system_clock::from_time_t(::timegm(&fields));
}

} // namespace

// The rows give the stem rules: slash, colon and control characters each become one hyphen,
// leading and trailing spaces and dots go, an empty result becomes Preset, and at most 160 bytes
// are kept without splitting a UTF-8 letter or parting a letter from its combining accent.
TEST(PresetFilenameStem, TurnsAPresetNameIntoAFileNameStem) {
    const std::string twoByteLetter = "\xC3\xA9"; // é
    std::string hundredTwoByteLetters;
    for (int count = 0; count < 100; ++count) {
        hundredTwoByteLetters += twoByteLetter;
    }
    // Worked cut: 159 x plus the two-byte letter is 161 bytes, and the letter would end past byte
    // 160, so only the x remain; with 158 x, e ends at byte 159 but its accent would end at 161,
    // so e goes with it.
    const struct {
        const char* shows;
        std::string name;
        std::string stem;
    } cases[] = {
        {"separators become hyphens", "Lead/Rhythm: Verse", "Lead-Rhythm- Verse"},
        {"each separator is one hyphen", "a//b", "a--b"},
        {"spaces and dots are trimmed", " ..Intro.. ", "Intro"},
        {"a line break is a control character", "\nIntro", "-Intro"},
        {"a tab and a C1 control too",
         "A\tB\xC2\x85"
         "C",
         "A-B-C"},
        {"only dots", "...", "Preset"},
        {"an empty name", "", "Preset"},
        {"dots inside stay", "v1.2", "v1.2"},
        {"200 ASCII letters keep 160", std::string(200, 'x'), std::string(160, 'x')},
        {"100 two-byte letters keep 80", hundredTwoByteLetters, hundredTwoByteLetters.substr(0, 160)},
        {"a letter is not split at the limit", std::string(159, 'x') + twoByteLetter, std::string(159, 'x')},
        {"an accent stays with its letter", std::string(158, 'x') + "e\xCC\x81", std::string(158, 'x')},
        {"nothing is trimmed after the cut", std::string(159, 'x') + " " + std::string(10, 'y'),
         std::string(159, 'x') + " "},
    };
    // The stem alone is compared; the extension is added elsewhere.
    for (const auto& row : cases) {
        EXPECT_EQ(OstrelLibraryStore::presetFilenameStem(row.name), row.stem) << row.shows;
    }
}

class PresetFiles : public ::testing::Test {
protected:
    // Presets/User under this test's own temporary root, removed after each test.
    std::filesystem::path folder() const { return m_root / "Presets" / "User"; }
    std::filesystem::path file(const std::string& name) const { return folder() / name; }

    TemporaryFolder m_root;
};

// vendorColour is a key the preset type does not hold, yet it must reach the preset file; the
// slash in the name becomes a hyphen in the file name.
TEST_F(PresetFiles, APresetFileHoldsThePresetWithItsOtherKeys) {
    const ZI3MIDIPreset verse = preset("Lead/Verse");
    json base = library({verse}).raw;
    base["data"]["presets"][0]["vendorColour"] = "teal";
    const OstrelDocument document(base.dump());

    OstrelLibraryStore::writePresetFiles(document, folder());
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"Lead-Verse.ostlpres"});
    const OstrelDocument written(*contents(file("Lead-Verse.ostlpres")));
    EXPECT_EQ(written.kind(), OstrelFileKind::preset);
    EXPECT_EQ(written.presets().at(0).id, verse.id);
    EXPECT_EQ(written.presetObjects().at(0)["vendorColour"], "teal");
}

// Two presets named Verse get Verse and Verse (2) in document order; a second run with the order
// swapped keeps each id in its own file, so a file stays tied to its preset, not to its position.
TEST_F(PresetFiles, TwoPresetsOfOneNameEachKeepTheirOwnFile) {
    const ZI3MIDIPreset first = preset("Verse");
    const ZI3MIDIPreset second = preset("Verse");
    OstrelLibraryStore::writePresetFiles(library({first, second}), folder());
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"Verse (2).ostlpres", "Verse.ostlpres"}));
    EXPECT_EQ(presetIn(file("Verse.ostlpres")).id, first.id);
    EXPECT_EQ(presetIn(file("Verse (2).ostlpres")).id, second.id);

    // An unchanged inode after the second run shows the file was not replaced by a new one.
    const ino_t firstFile = inode(file("Verse.ostlpres"));
    const ino_t secondFile = inode(file("Verse (2).ostlpres"));
    OstrelLibraryStore::writePresetFiles(library({second, first}), folder());
    EXPECT_EQ(presetIn(file("Verse.ostlpres")).id, first.id);
    EXPECT_EQ(presetIn(file("Verse (2).ostlpres")).id, second.id);
    EXPECT_EQ(inode(file("Verse.ostlpres")), firstFile) << "an unchanged preset is not written again";
    EXPECT_EQ(inode(file("Verse (2).ostlpres")), secondFile);
}

// Each row puts something at a name the preset could take; the store must write Verse (2) and
// leave the blocking entry and every other name as they were. Names that differ only in case or by
// an accent block it too.
TEST_F(PresetFiles, ANameTakenByAnythingElseIsNeverTouched) {
    const ZI3MIDIPreset verse = preset("Verse");
    const struct {
        const char* shows;
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"another preset, in capitals", "VERSE.ostlpres",
         [](const auto& at) { writeFile(at, presetDocument(preset("Other")).encoded()); }},
        {"a setlist", "Verse.ostlpres",
         [](const auto& at) {
             writeFile(at,
                       OstrelDocument::make(OstrelFileKind::setlist, "Set", {preset("A")}, {}, std::nullopt)
                           .encoded());
         }},
        {"bytes that are no document", "verse.ostlpres", [](const auto& at) { writeFile(at, "notes"); }},
        {"a name with an accent", "V\xC3\xA9rse.ostlpres", [](const auto& at) { writeFile(at, "notes"); }},
        {"another extension's file is no preset file", "Verse.OSTLPRES",
         [verse](const auto& at) { writeFile(at, presetDocument(verse).encoded()); }},
        {"a folder", "Verse.ostlpres", [](const auto& at) { std::filesystem::create_directories(at); }},
        {"a FIFO without a writer", "Verse.ostlpres",
         [](const auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a link to a FIFO", "Verse.ostlpres",
         [](const auto& at) {
             // The FIFO sits beside the link, so only the link is at the preset's name.
             ASSERT_EQ(::mkfifo((at.parent_path() / "pipe").c_str(), 0600), 0);
             std::filesystem::create_symlink(at.parent_path() / "pipe", at);
         }},
        {"a link to nothing", "Verse.ostlpres",
         [](const auto& at) { std::filesystem::create_symlink(at.parent_path() / "absent", at); }},
        {"a socket", "Verse.ostlpres",
         [](const auto& at) {
             // Binding a Unix socket to the path creates a socket file there, which stays after
             // the descriptor is closed; the length check keeps the path within sun_path, and the
             // zeroed address supplies its terminating zero.
             const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(at.string().size(), sizeof address.sun_path);
             at.string().copy(address.sun_path, at.string().size());
             ASSERT_EQ(::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(descriptor);
         }},
    };
    for (const auto& row : cases) {
        // Each row starts from an empty folder, so no earlier row's entries take a name.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        const std::filesystem::path blocking = file(row.name);
        row.make(blocking);
        const std::vector<std::string> before = fileNames(folder());
        // Only a regular file's bytes are compared afterwards; folders, FIFOs, sockets and links
        // to them are checked by name alone.
        const std::optional<std::string> blockingBytes =
            std::filesystem::is_regular_file(blocking) ? contents(blocking) : std::nullopt;

        OstrelLibraryStore::writePresetFiles(library({verse}), folder());

        // Verse.ostlpres is blocked in every row, so the preset must land in Verse (2).
        EXPECT_EQ(presetIn(file("Verse (2).ostlpres")).id, verse.id) << row.shows;
        std::vector<std::string> expected = before;
        expected.push_back("Verse (2).ostlpres");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fileNames(folder()), expected) << row.shows;
        if (blockingBytes) {
            EXPECT_EQ(contents(blocking), blockingBytes) << row.shows;
        }
    }
}

// Renaming a preset moves its file: the old name goes, and the new file keeps the documentId and
// any top-level keys added to the old file, and holds the new name.
TEST_F(PresetFiles, ARenamedPresetMovesWithItsDocumentIdentity) {
    ZI3MIDIPreset verse = preset("Verse");
    OstrelLibraryStore::writePresetFiles(library({verse}), folder());
    // vendorNote is added outside the store to show that the move carries the old file's extra
    // keys.
    json earlier = json::parse(*contents(file("Verse.ostlpres")));
    earlier["vendorNote"] = "kept";
    writeFile(file("Verse.ostlpres"), earlier.dump());

    verse.name = "Chorus";
    OstrelLibraryStore::writePresetFiles(library({verse}), folder());
    EXPECT_EQ(fileNames(folder()), std::vector<std::string>{"Chorus.ostlpres"});
    const json moved = json::parse(*contents(file("Chorus.ostlpres")));
    EXPECT_EQ(moved["documentId"], earlier["documentId"]);
    EXPECT_EQ(moved["vendorNote"], "kept");
    EXPECT_EQ(presetIn(file("Chorus.ostlpres")).name, "Chorus");
}

TEST_F(PresetFiles, ARenamedPresetsOldFileStaysWhenItChangedMeanwhile) {
    ZI3MIDIPreset verse = preset("Verse");
    OstrelLibraryStore::writePresetFiles(library({verse}), folder());
    verse.name = "Chorus";
    const std::string edited = presetDocument(preset("Edited by hand", verse.id)).encoded();
    // The callback runs while the store writes, after it has looked at Verse.ostlpres; it replaces
    // that file with a hand-edited document for the same id, and the store then writes Chorus but
    // leaves the edited Verse file and its bytes alone.
    OstrelLibraryStore::writePresetFiles(library({verse}), folder(),
                                         [&] { writeFile(file("Verse.ostlpres"), edited); });
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"Chorus.ostlpres", "Verse.ostlpres"}));
    EXPECT_EQ(contents(file("Verse.ostlpres")), edited);
}

// Each row changes the folder from the callback, either editing Verse's own file or putting bytes
// at Chorus's new name; the write must then fail with fileExists and keep the change.
TEST_F(PresetFiles, ATargetThatChangedAfterTheListingIsRefused) {
    const ZI3MIDIPreset verse = preset("Verse");
    const ZI3MIDIPreset chorus = preset("Chorus");
    OstrelLibraryStore::writePresetFiles(library({verse}), folder());
    ZI3MIDIPreset editedVerse = verse;
    // A changed channel makes Verse's file due for rewriting, so the store reaches the file the
    // callback edited.
    editedVerse.defaultChannel = 2;
    const struct {
        const char* shows;
        std::function<void()> change;
        std::string changedFile;
    } cases[] = {
        {"the preset's own file was edited",
         [&] {
             writeFile(file("Verse.ostlpres"), presetDocument(preset("Verse", verse.id)).encoded() + " ");
         },
         "Verse.ostlpres"},
        {"something appeared at a new name", [&] { writeFile(file("Chorus.ostlpres"), "mine"); },
         "Chorus.ostlpres"},
    };
    for (const auto& row : cases) {
        // Chorus is removed so the second row's file is new; Verse's bytes are saved and restored
        // after each row because the first row edits them.
        std::filesystem::remove(file("Chorus.ostlpres"));
        const std::string verseBefore = *contents(file("Verse.ostlpres"));
        std::optional<std::string> changed;
        EXPECT_EQ(fileErrorOf([&] {
                      OstrelLibraryStore::writePresetFiles(library({chorus, editedVerse}), folder(), [&] {
                          row.change();
                          // The bytes right after the change, compared with what remains after the
                          // refused write.
                          changed = contents(file(row.changedFile));
                      });
                  }),
                  FileErrorKind::fileExists)
            << row.shows;
        EXPECT_EQ(contents(file(row.changedFile)), changed) << row.shows << ": the change is kept";
        writeFile(file("Verse.ostlpres"), verseBefore);
    }
}

// With no presets the folder is still created, but it stays empty.
TEST_F(PresetFiles, ADocumentWithoutPresetsOnlyCreatesTheFolder) {
    OstrelLibraryStore::writePresetFiles(library({}), folder());
    EXPECT_TRUE(std::filesystem::is_directory(folder()));
    EXPECT_TRUE(fileNames(folder()).empty());
}

// Chorus's file is not removed when Chorus leaves the document.
TEST_F(PresetFiles, PresetsThatLeftTheDocumentKeepTheirFiles) {
    const ZI3MIDIPreset verse = preset("Verse");
    OstrelLibraryStore::writePresetFiles(library({verse, preset("Chorus")}), folder());
    OstrelLibraryStore::writePresetFiles(library({verse}), folder());
    EXPECT_EQ(fileNames(folder()), (std::vector<std::string>{"Chorus.ostlpres", "Verse.ostlpres"}));
}

// Backups go to Backups under the root, one file per local day; a second backup on the same day
// leaves the morning's bytes in place, and the next day gets its own file.
TEST(DailyBackup, WritesOneBackupPerDayAndRoot) {
    const TimeZoneScope zone("UTC");
    TemporaryFolder root;
    const OstrelDocument morning = library({preset("Verse")});
    const OstrelDocument evening = library({preset("Verse"), preset("Chorus")});

    // With TZ at UTC, 08:00 and 23:00 on 9 March fall on one day and 00:00 on 10 March on the
    // next.
    OstrelLibraryStore::dailyBackup(morning, root.path(), utc(2024, 3, 9, 8));
    OstrelLibraryStore::dailyBackup(evening, root.path(), utc(2024, 3, 9, 23));
    EXPECT_EQ(fileNames(root / "Backups"), std::vector<std::string>{"Tambrook-2024-03-09.ostllib"});
    EXPECT_EQ(contents(root / "Backups" / "Tambrook-2024-03-09.ostllib"), morning.encoded());

    OstrelLibraryStore::dailyBackup(evening, root.path(), utc(2024, 3, 10, 0));
    EXPECT_EQ(contents(root / "Backups" / "Tambrook-2024-03-10.ostllib"), evening.encoded());
}

TEST(DailyBackup, UsesTheLocalDate) {
    const TimeZoneScope zone("Pacific/Auckland"); // UTC+13 in March
    TemporaryFolder root;
    // 20:00 UTC on 9 March plus 13 hours is 09:00 on 10 March locally, so the backup is dated the
    // 10th.
    OstrelLibraryStore::dailyBackup(library({}), root.path(), utc(2024, 3, 9, 20));
    EXPECT_EQ(fileNames(root / "Backups"), std::vector<std::string>{"Tambrook-2024-03-10.ostllib"});
}
