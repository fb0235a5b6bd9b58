/*
 * Checks the low-level file operations of OstrelLibraryFiles against a real temporary folder.
 * readFile gives std::nullopt only when the file or one of its parents is absent, throws
 * std::system_error for other OS failures, and throws ZI3PresetError for paths that exist but are
 * no regular file. The tests also cover makeDirectories, renameReplacing, and the standard() set
 * of callable members that wraps them.
 */
#include "Preset/ZI3PresetError.h"
#include "Storage/OstrelLibraryFiles.h"
#include "StorageTestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <system_error>

using namespace storage_testing;

namespace {

// Returns the errno carried by the std::system_error the operation throws. If the operation
// returns normally, the test is marked failed and 0 comes back. Other exception types pass
// through.
int systemErrorOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const std::system_error& error) {
        return error.code().value();
    }
    ADD_FAILURE() << "no system error";
    return 0;
}

} // namespace

TEST(OstrelLibraryFiles, ReadGivesNothingOnlyWhenThereIsNoFile) {
    TemporaryFolder folder;
    writeFile(folder / "library.ostllib", "bytes");
    // A FIFO exists but is no regular file, so it must be refused like a folder rather than
    // reported as absent.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);

    EXPECT_EQ(OstrelLibraryFiles::readFile(folder / "library.ostllib"), "bytes");
    EXPECT_EQ(OstrelLibraryFiles::readFile(folder / "absent.ostllib"), std::nullopt);
    // A missing parent folder also counts as no file, unlike a parent that is a regular file
    // (ENOTDIR below).
    EXPECT_EQ(OstrelLibraryFiles::readFile(folder / "absent" / "library.ostllib"), std::nullopt);
    EXPECT_EQ(systemErrorOf([&] { OstrelLibraryFiles::readFile(folder / "library.ostllib" / "inside"); }),
              ENOTDIR);
    EXPECT_THROW(OstrelLibraryFiles::readFile(folder / "pipe"), ZI3PresetError);
    EXPECT_THROW(OstrelLibraryFiles::readFile(folder.path()), ZI3PresetError);
}

TEST(OstrelLibraryFiles, MakeDirectoriesCreatesParentsAndAcceptsAnExistingFolder) {
    TemporaryFolder folder;
    OstrelLibraryFiles::makeDirectories(folder / "a" / "b" / "c");
    EXPECT_TRUE(std::filesystem::is_directory(folder / "a" / "b" / "c"));
    EXPECT_NO_THROW(OstrelLibraryFiles::makeDirectories(folder / "a" / "b"));

    writeFile(folder / "file", "");
    // A regular file in the way is refused, but the exact errno is not pinned.
    EXPECT_NE(systemErrorOf([&] { OstrelLibraryFiles::makeDirectories(folder / "file"); }), 0);
    EXPECT_EQ(systemErrorOf([&] { OstrelLibraryFiles::makeDirectories(folder / "file" / "inside"); }),
              ENOTDIR);
}

TEST(OstrelLibraryFiles, ReplaceRenamesOntoTheTarget) {
    TemporaryFolder folder;
    writeFile(folder / "from", "new");
    writeFile(folder / "to", "old");
    OstrelLibraryFiles::renameReplacing(folder / "from", folder / "to");
    EXPECT_EQ(contents(folder / "to"), "new");
    EXPECT_EQ(contents(folder / "from"), std::nullopt);
    // The source is gone after the first rename, so a second rename surfaces ENOENT instead of
    // passing silently.
    EXPECT_EQ(systemErrorOf([&] { OstrelLibraryFiles::renameReplacing(folder / "from", folder / "to"); }),
              ENOENT);
}

TEST(OstrelLibraryFiles, TheStandardSetUsesTheRealOperations) {
    TemporaryFolder folder;
    const OstrelLibraryFiles files = OstrelLibraryFiles::standard();
    files.makeDirectory(folder / "Library");
    files.write("bytes", folder / "Library" / "staged");
    files.replace(folder / "Library" / "staged", folder / "Library" / "library.ostllib");
    EXPECT_EQ(files.read(folder / "Library" / "library.ostllib"), "bytes");
    EXPECT_EQ(files.read(folder / "Library" / "staged"), std::nullopt);
}
