/*
 * Implements the library store on top of its replaceable file operations (m_files). Every write
 * and restore first turns the document into bytes through libraryBytes, which refuses anything
 * that does not read back as a library, and only then touches disk. Before the library file is
 * replaced, its stored bytes are kept as a previous copy, an archive or a before-restore archive.
 * Migration uses the real static operations instead of m_files. Stale-file cleanup works on raw
 * POSIX descriptors.
 */
#include "Storage/OstrelLibraryStore.h"

#include "Files/AtomicFile.h"
#include "Preset/ZI3PresetError.h"
#include "Storage/FileError.h"
#include "Storage/OstrelImportHistory.h"
#include "Text/ZI3UUID.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Thrown as ZI3PresetError; write and restore each pass their own refusal text into libraryBytes.
const char* const expectedLibrary = "Expected a Tambrook library document.";
const char* const storedNotLibrary =
    "The stored file is not a library. Use Restore Library; the original was kept.";
const char* const chooseLibraryBackup = "Choose a Tambrook library backup.";
const char* const libraryChanged = "The library changed. Review the backup again before restoring.";
const char* const recoveryFileChanged =
    "The recovery file changed before replacement. Original data was kept.";
const char* const libraryChangedDuringRecovery =
    "The library changed during recovery. Original data was kept.";

// Shared by libraryURL, earlierURL and earlierDocumentsURL, so all three locations end in the same
// file name.
const char* const libraryFileName = "library.ostllib";
// Used both to name restore's staging file and to recognise its leftovers in
// removeStaleTemporaryFiles, so the two must stay in step.
const char* const restoreTemporaryPrefix = ".restore-";
const char* const restoreTemporarySuffix = ".tmp";

// The document's bytes, after making sure that they read back as a library: the writer's own output is
// the only thing that ever lands in the library file.
std::string libraryBytes(const OstrelDocument& document, const char* refusal) {
    // Encoded before the kind check; a non-library document is refused either way.
    std::string bytes = document.encoded();
    if (document.kind() != OstrelFileKind::library) {
        throw ZI3PresetError(refusal);
    }
    // Re-reads the encoded bytes, so a library whose encoding would not read back as a library is
    // refused too.
    if (OstrelDocument(bytes).kind() != OstrelFileKind::library) {
        throw ZI3PresetError(refusal);
    }
    return bytes;
}

// The 36 characters of a UUID as the writers put it into names: upper-case hexadecimal digits with
// hyphens at offsets 8, 13, 18 and 23.
bool isWrittenUUID(std::string_view text) {
    // Checked first so that every index below is within the 36 characters.
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        const bool hyphen = index == 8 || index == 13 || index == 18 || index == 23;
        // Lower-case hex is rejected, so only names in the writer's own form match.
        const bool digit = (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F');
        // At the four hyphen offsets only '-' passes; everywhere else only a digit or 'A' to 'F'.
        if (hyphen ? character != '-' : !digit) {
            return false;
        }
    }
    return true;
}

bool isTemporaryName(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // The exact length pins the UUID between prefix and suffix: ".restore-" (9) + 36 + ".tmp" (4)
    // gives exactly 49 characters, so a longer name with extra text is skipped.
    return name.starts_with(prefix) && name.ends_with(suffix) &&
           name.size() == prefix.size() + 36 + suffix.size() && isWrittenUUID(name.substr(prefix.size(), 36));
}

// Removes the restore's staging file whichever way the restore ends. It goes through the real file
// system even when the store's operations are replaced, and a failure to remove it hides nothing the
// restore reports.
class StagingFileRemoval {
public:
    explicit StagingFileRemoval(std::filesystem::path path) : m_path(std::move(path)) {}
    // Not copyable, so each staging file gets exactly one unlink.
    StagingFileRemoval(const StagingFileRemoval&) = delete;
    StagingFileRemoval& operator=(const StagingFileRemoval&) = delete;
    // The result is ignored. After a successful replace the staging name is already gone, and this
    // unlink simply fails.
    ~StagingFileRemoval() { ::unlink(m_path.c_str()); }

private:
    std::filesystem::path m_path;
};

} // namespace

OstrelLibraryStore::OstrelLibraryStore(std::filesystem::path url, OstrelLibraryFiles files)
    : m_url(std::move(url)), m_files(std::move(files)) {}

std::filesystem::path OstrelLibraryStore::libraryFolder() const {
    // Companion files follow the library file wherever `url` points, not the standard layout.
    return m_url.parent_path();
}

std::filesystem::path OstrelLibraryStore::standardStorageRoot(const StandardFolders& folders) {
    return folders.applicationSupport / "Ostrel" / "Storage";
}

std::filesystem::path OstrelLibraryStore::standardDocumentsRoot(const StandardFolders& folders) {
    return folders.documents / "Ostrel";
}

std::filesystem::path OstrelLibraryStore::libraryURL(const std::filesystem::path& storageRoot) {
    return storageRoot / "Library" / libraryFileName;
}

std::filesystem::path OstrelLibraryStore::standardURL(const StandardFolders& folders) {
    return libraryURL(standardStorageRoot(folders));
}

std::filesystem::path OstrelLibraryStore::earlierURL(const StandardFolders& folders) {
    return folders.applicationSupport / "Ostrel" / "Library" / libraryFileName;
}

std::filesystem::path OstrelLibraryStore::earlierDocumentsURL(const StandardFolders& folders) {
    return folders.documents / "Ostrel" / "Library" / libraryFileName;
}

std::filesystem::path OstrelLibraryStore::userPresetsFolder(const std::filesystem::path& root) {
    return root / "Presets" / "User";
}

std::filesystem::path OstrelLibraryStore::factoryPresetsFolder(const std::filesystem::path& root) {
    return root / "Presets" / "Factory";
}

std::filesystem::path OstrelLibraryStore::backupsFolder(const std::filesystem::path& root) {
    return root / "Backups";
}

std::filesystem::path OstrelLibraryStore::legacyUserDefaultsURL() const {
    return libraryFolder() / "legacy-userdefaults.json";
}

void OstrelLibraryStore::migrateIfNeeded(const std::filesystem::path& earlier) const {
    // The real operations are used, not m_files. A read failure other than a missing file throws
    // here, before anything is written.
    if (OstrelLibraryFiles::readFile(m_url)) {
        return;
    }
    const std::optional<std::string> bytes = OstrelLibraryFiles::readFile(earlier);
    if (!bytes) {
        return;
    }
    // Checked before any folder is created, so a wrong kind leaves disk untouched.
    if (OstrelDocument(*bytes).kind() != OstrelFileKind::library) {
        throw FileError(FileErrorKind::corruptFile, earlier);
    }
    OstrelLibraryFiles::makeDirectories(libraryFolder());
    OstrelLibraryFiles::writeAtomically(*bytes, m_url);
}

void OstrelLibraryStore::write(const OstrelDocument& document) const {
    // Validated before any disk access, so a refused document writes nothing.
    const std::string bytes = libraryBytes(document, expectedLibrary);
    m_files.makeDirectory(libraryFolder());
    if (const std::optional<std::string> stored = m_files.read(m_url)) {
        // Identical bytes skip the previous copy too, so it keeps the bytes of the last real
        // change.
        if (*stored == bytes) {
            return;
        }
        const OstrelDocument storedDocument(*stored);
        if (storedDocument.kind() != OstrelFileKind::library) {
            throw ZI3PresetError(storedNotLibrary);
        }
        // Archived before the previous copy is overwritten. An archive failure throws, and the
        // library file stays as it was.
        if (OstrelImportHistory::needsMigration(storedDocument)) {
            archive(*stored, "before-history-migration");
        }
        // Written before the library file, so a failure here leaves the library unchanged.
        m_files.write(*stored, libraryFolder() / "library.previous.ostllib");
    }
    m_files.write(bytes, m_url);
}

std::filesystem::path OstrelLibraryStore::archive(std::string_view bytes, std::string_view prefix) const {
    const std::filesystem::path folder = libraryFolder() / "Recovery";
    m_files.makeDirectory(folder);
    std::filesystem::path location =
        folder / (std::string(prefix) + "-" + ZI3UUID::random().string() + ".ostllib");
    m_files.write(bytes, location);
    const std::optional<std::string> readBack = m_files.read(location);
    // Compares the whole read-back with the bytes, so both a missing file and a truncated one
    // fail.
    if (!readBack || *readBack != bytes) {
        throw FileError(FileErrorKind::writeUnknown, location);
    }
    return location;
}

void OstrelLibraryStore::backupBeforeImport() const {
    const std::optional<std::string> bytes = m_files.read(m_url);
    if (!bytes) {
        return;
    }
    // Unlike archive, there is no read-back check here.
    m_files.write(*bytes, libraryFolder() / ("before-import-" + ZI3UUID::random().string() + ".ostllib"));
}

void OstrelLibraryStore::restore(const OstrelDocument& backup,
                                 const std::optional<std::string>& expected) const {
    const std::string bytes = libraryBytes(backup, chooseLibraryBackup);
    m_files.makeDirectory(libraryFolder());
    const std::optional<std::string> current = m_files.read(m_url);
    // Comparison of optionals: no file and no `expected` match, but no file where bytes were
    // expected, or the reverse, fails.
    if (current != expected) {
        throw ZI3PresetError(libraryChanged);
    }
    if (current) {
        // `*expected` equals `*current` here, so the archive holds the bytes the user reviewed.
        archive(*expected, "before-restore");
    }

    const std::filesystem::path staging =
        libraryFolder() /
        (std::string(restoreTemporaryPrefix) + ZI3UUID::random().string() + restoreTemporarySuffix);
    // Armed before the write, so a throw from the write or any check below still removes the
    // staging file.
    const StagingFileRemoval removal(staging);
    m_files.write(bytes, staging);
    const std::optional<std::string> staged = m_files.read(staging);
    if (!staged) {
        throw FileError(FileErrorKind::noSuchFile, staging);
    }
    // Checks the staged bytes both against the backup and by re-reading them, before they can
    // replace the library.
    if (*staged != bytes || OstrelDocument(*staged).kind() != OstrelFileKind::library) {
        throw ZI3PresetError(recoveryFileChanged);
    }
    // Read again just before replacing, to narrow the window in which another writer could change
    // the file. There is no lock.
    if (m_files.read(m_url) != expected) {
        throw ZI3PresetError(libraryChangedDuringRecovery);
    }
    m_files.replace(staging, m_url);
}

std::vector<std::filesystem::path>
OstrelLibraryStore::temporaryFileFolders(const std::vector<std::filesystem::path>& roots) const {
    // Library folders come first, then three per root: two roots give eight folders.
    std::vector<std::filesystem::path> folders{libraryFolder(), libraryFolder() / "Recovery"};
    for (const std::filesystem::path& root : roots) {
        folders.push_back(userPresetsFolder(root));
        folders.push_back(factoryPresetsFolder(root));
        folders.push_back(backupsFolder(root));
    }
    return folders;
}

void OstrelLibraryStore::removeStaleTemporaryFiles(const std::filesystem::path& folder,
                                                   std::chrono::system_clock::time_point now) {
    // O_DIRECTORY makes a non-folder at this path fail to open, so it is skipped.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return;
    }
    DIR* const directory = ::fdopendir(descriptor);
    // On failure the descriptor is still ours and must be closed. On success the stream owns it.
    if (directory == nullptr) {
        ::close(descriptor);
        return;
    }
    // With now at 12:00:00 and an age of 60 s, the cutoff is 11:59:00.
    const std::chrono::system_clock::time_point cutoff = now - staleTemporaryFileAge;
    // readdir races only on a stream that several threads share; this one is the call's own.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name(entry->d_name);
        if (!isTemporaryName(name, zi3::atomicWriteTemporaryPrefix, zi3::atomicWriteTemporarySuffix) &&
            !isTemporaryName(name, restoreTemporaryPrefix, restoreTemporarySuffix)) {
            continue;
        }
        // Judged and removed through the opened folder, so that a folder swapped for a link to
        // another one meanwhile cannot send the removal elsewhere.
        struct stat metadata {};
        // A link named like a temporary file is examined itself, is not regular, and is skipped.
        if (::fstatat(descriptor, entry->d_name, &metadata, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(metadata.st_mode)) {
            continue;
        }
        // Seconds and nanoseconds are joined into one system_clock time, truncated to the clock's
        // resolution.
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(metadata.st_mtim.tv_sec) +
                std::chrono::nanoseconds(metadata.st_mtim.tv_nsec)));
        // Strictly older only: with the cutoff 11:59:00, a file modified at 11:58:59 goes, while
        // one modified at exactly 11:59:00 stays.
        if (modified < cutoff) {
            ::unlinkat(descriptor, entry->d_name, 0);
        }
    }
    ::closedir(directory); // closes the descriptor too
}
