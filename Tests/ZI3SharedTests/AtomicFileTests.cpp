/*
 * Checks zi3::writeFileAtomically, which writes a string to a path. The fixture gives every test a
 * fresh folder from mkdtemp and removes it afterwards. Its helpers read a file back, list a
 * folder's names sorted, and return a file's permission bits. UmaskScope sets the file-creation
 * mask for one scope and restores the previous mask when destroyed. The tests check contents,
 * permissions, and that the folder holds nothing extra, both after success and after failure.
 */
#include "Files/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace {

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in the buffer itself, so the modified string is what must be
        // stored.
        std::string pattern = (std::filesystem::temp_directory_path() / "zi3-atomic-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    // remove_all clears whatever a test left in the folder.
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    const std::filesystem::path& folder() const { return m_folder; }

    static std::optional<std::string> contents(const std::filesystem::path& path) {
        std::ifstream stream(path, std::ios::binary);
        // Returns nullopt when the file cannot be opened, so a missing file differs from an empty
        // one.
        if (!stream) {
            return std::nullopt;
        }
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    static std::vector<std::string> names(const std::filesystem::path& path) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            found.push_back(entry.path().filename().string());
        }
        // Sorted so that comparisons do not depend on directory order.
        std::sort(found.begin(), found.end());
        return found;
    }

    static mode_t permissions(const std::filesystem::path& path) {
        struct stat metadata {};
        EXPECT_EQ(::stat(path.c_str(), &metadata), 0);
        // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
        return metadata.st_mode & 07777;
    }

private:
    std::filesystem::path m_folder;
};

// Sets the process's file-creation mask for one test.
class UmaskScope {
public:
    // umask returns the previous mask, which is kept so the destructor can put it back; copying is
    // deleted so the mask is restored exactly once.
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_previous;
};

TEST_F(AtomicFile, CreatesOrReplacesTheFileKeepingItsPermissions) {
    // With mask 022, a new file is created with mode 0644.
    const UmaskScope mask(022);
    const std::filesystem::path target = folder() / "library.ostllib";

    zi3::writeFileAtomically("first", target);
    EXPECT_EQ(contents(target), "first");
    EXPECT_EQ(permissions(target), 0644u);

    // The file's own mode of 0600 survives the replacement instead of falling back to 0644.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    zi3::writeFileAtomically("second", target);
    EXPECT_EQ(contents(target), "second");
    EXPECT_EQ(permissions(target), 0600u);
    EXPECT_EQ(names(folder()), std::vector<std::string>{"library.ostllib"}) << "no temporary file stays";

    // A new file takes the mask away from 0644, never more than that.
    const UmaskScope strict(077);
    // strict is destroyed before mask, so the masks unwind in order back to the process's
    // original.
    zi3::writeFileAtomically("third", folder() / "private");
    EXPECT_EQ(permissions(folder() / "private"), 0600u);
}

TEST_F(AtomicFile, AFailedWriteLeavesTheTargetAndNoTemporaryFileAndNamesTheTarget) {
    std::filesystem::create_directories(folder() / "occupied");
    std::ofstream(folder() / "occupied" / "keep") << "kept";
    // Each failure must throw std::system_error carrying the errno and a message that starts with
    // the target path and ": ".
    const struct {
        const char* shows;
        std::filesystem::path target;
        int error;
    } cases[] = {
        {"a folder is in the way", folder() / "occupied", EISDIR},
        {"the folder does not exist", folder() / "absent" / "library.ostllib", ENOENT},
    };
    for (const auto& row : cases) {
        try {
            zi3::writeFileAtomically("new", row.target);
            ADD_FAILURE() << row.shows << ": the write succeeded";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), row.error) << row.shows;
            EXPECT_TRUE(std::string(error.what()).starts_with(row.target.string() + ": ")) << error.what();
        }
        // After each failure the folder holds only occupied: no temporary file stays and no folder
        // is created.
        EXPECT_EQ(names(folder()), std::vector<std::string>{"occupied"}) << row.shows;
    }
    // The directory that was in the way keeps its contents.
    EXPECT_EQ(contents(folder() / "occupied" / "keep"), "kept");
}

} // namespace
