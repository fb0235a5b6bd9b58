/*
 * Checks zi3::readRegularFile against each kind of path. Regular files, and links to them, are
 * read whole. Folders, FIFOs, sockets, devices and links to them fail with a preset error, while
 * missing or unreachable paths fail with a system_error carrying errno. The fixture gives each
 * test its own temporary folder: SetUp creates it, and TearDown removes it after closing any
 * descriptors the test kept open. Files at and just over the size limit are checked too.
 */
#include "Files/RegularFile.h"
#include "Preset/ZI3PresetError.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace {

const std::string notRegular = "Choose a regular Tambrook preset, setlist or library file.";
const std::string tooLarge = "File exceeds the 10 MB limit.";

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zi3-regular-file-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so after the call pattern holds the name
        // of the created folder.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    // Closes every socket and FIFO descriptor the test recorded, then removes the folder with
    // everything in it.
    void TearDown() override {
        for (const int descriptor : m_descriptors) {
            ::close(descriptor);
        }
        std::filesystem::remove_all(m_folder);
    }

    std::filesystem::path path(const std::string& name) const { return m_folder / name; }

    std::filesystem::path file(const std::string& name, const std::string& bytes) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }

    // A file of `size` zero bytes, made without writing them.
    std::filesystem::path sizedFile(const std::string& name, std::uintmax_t size) const {
        file(name, "");
        std::filesystem::resize_file(path(name), size);
        return path(name);
    }

    // Binds a Unix stream socket at name so that a socket file exists on disk; the descriptor is
    // recorded for TearDown to close.
    std::filesystem::path boundSocket(const std::string& name) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (descriptor < 0) {
            throw std::runtime_error("socket failed");
        }
        m_descriptors.push_back(descriptor);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = path(name).string();
        // sun_path must also hold the terminating zero, which the zero-initialised address
        // supplies, so the path must be strictly shorter than the field.
        if (text.size() >= sizeof address.sun_path) {
            throw std::runtime_error("socket path too long");
        }
        text.copy(address.sun_path, text.size());
        if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("bind failed");
        }
        return path(name);
    }

    // What reading the file gives: its bytes, "preset error: <message>" or "errno <n>".
    static std::string outcome(const std::filesystem::path& file) {
        try {
            return zi3::readRegularFile(file);
        } catch (const ZI3PresetError& error) {
            return std::string("preset error: ") + error.what();
        } catch (const std::system_error& error) {
            return "errno " + std::to_string(error.code().value());
        }
    }

    std::filesystem::path m_folder;
    std::vector<int> m_descriptors;
};

} // namespace

TEST_F(RegularFile, ReadsRegularFilesAndRefusesEverythingElse) {
    // Links are made to a regular file, a FIFO, a folder and a missing path, so each outcome is
    // checked both directly and through a link.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(path("folder"));
    std::filesystem::create_symlink(file("target.ostlpres", "{\"a\":1}"), path("link-to-file"));
    std::filesystem::create_symlink(path("pipe"), path("link-to-pipe"));
    std::filesystem::create_symlink(path("folder"), path("link-to-folder"));
    std::filesystem::create_symlink(path("absent"), path("dangling-link"));
    const struct {
        const char* shows;
        std::filesystem::path file;
        std::string outcome;
    } cases[] = {
        {"a regular file", path("target.ostlpres"), "{\"a\":1}"},
        {"an empty file", file("empty", ""), ""},
        {"a link to a regular file", path("link-to-file"), "{\"a\":1}"},
        {"a folder", path("folder"), "preset error: " + notRegular},
        {"a FIFO without a writer", path("pipe"), "preset error: " + notRegular},
        {"a socket", boundSocket("socket"), "preset error: " + notRegular},
        {"a device", "/dev/zero", "preset error: " + notRegular},
        {"a link to a FIFO", path("link-to-pipe"), "preset error: " + notRegular},
        {"a link to a folder", path("link-to-folder"), "preset error: " + notRegular},
        {"a missing file", path("absent"), "errno " + std::to_string(ENOENT)},
        {"a link to nothing", path("dangling-link"), "errno " + std::to_string(ENOENT)},
        {"a path through a file", path("empty") / "inside", "errno " + std::to_string(ENOTDIR)},
    };
    // A path that goes through the file empty as if it were a folder fails with ENOTDIR; missing
    // targets, direct or linked, fail with ENOENT.
    for (const auto& row : cases) {
        EXPECT_EQ(outcome(row.file), row.outcome) << row.shows;
    }
}

TEST_F(RegularFile, RefusesAFIFOWithoutTakingItsBytes) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    // Opening read-write and non-blocking keeps both ends of the FIFO in this process, so the open
    // does not wait for a partner and the three bytes can be written now and read back later.
    const int pipe = ::open(path("pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    m_descriptors.push_back(pipe);
    ASSERT_EQ(::write(pipe, "abc", 3), 3);

    EXPECT_EQ(outcome(path("pipe")), "preset error: " + notRegular);

    char bytes[4] = {};
    // All three bytes are still there, which shows the refusal did not read from the FIFO.
    EXPECT_EQ(::read(pipe, bytes, sizeof bytes), 3);
    EXPECT_STREQ(bytes, "abc");
}

TEST_F(RegularFile, ReadsUpToTenMillionBytesAndRefusesOneMore) {
    // A file of exactly maximumFileBytes is read in full, and one byte more is refused with the
    // size message.
    EXPECT_EQ(zi3::readRegularFile(sizedFile("limit", zi3::maximumFileBytes)).size(), zi3::maximumFileBytes);
    EXPECT_EQ(outcome(sizedFile("over", zi3::maximumFileBytes + 1)), "preset error: " + tooLarge);
}
