/*
 * Installs the build through cmake --install into a staging folder with DESTDIR, and checks the
 * installed tree under the configured prefix. The checks cover the program and service files,
 * icons, manual pages, documents, the launcher and the MIME types. Icons are checked by reading
 * their PNG header, and compressed pages by their gzip header. Each test installs into its own
 * staging folder and needs no root.
 */
#include "Service/ServiceTestSupport.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace servicetest;

namespace {

// The configured install prefix; staged files sit at the staging folder plus this prefix.
const std::string prefix = TAMBROOK_INSTALL_PREFIX;

// The sizes that launchers, menus and task bars look for in the hicolor icon theme.
constexpr std::array<int, 9> themeIconSides{16, 22, 24, 32, 48, 64, 128, 256, 512};

// For example, 48 gives "/share/icons/hicolor/48x48/apps/tambrook-midi.png".
std::string themeIcon(int side) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    return "/share/icons/hicolor/" + size + "/apps/tambrook-midi.png";
}

// Installs the component into a staging folder and returns the prefix inside it.
std::string installComponent(const TemporaryFolder& staging, const std::string& component) {
    // A failed install is recorded with EXPECT, and the prefix is still returned, so the caller's
    // reads then come back empty.
    const ProgramResult result = runProgram({"/usr/bin/env", "DESTDIR=" + staging.path(), MIDI_SERVICE_CMAKE,
                                             "--install", MIDI_SERVICE_BUILD_DIR, "--component", component});
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    return staging.path() + prefix;
}

// The cast through unsigned char keeps bytes above 0x7f from turning negative. at() throws on an
// index past the end.
unsigned byteAt(const std::string& bytes, std::size_t index) {
    return static_cast<unsigned char>(bytes.at(index));
}

// Reads four bytes most significant first; for example the bytes 00 00 01 00 give 256.
unsigned bigEndian32(const std::string& bytes, std::size_t index) {
    return byteAt(bytes, index) << 24 | byteAt(bytes, index + 1) << 16 | byteAt(bytes, index + 2) << 8 |
           byteAt(bytes, index + 3);
}

TEST(ApplicationPackaging, InstallLaysOutTheProgramTheServiceAndTheResourcesUnderThePrefix) {
    const TemporaryFolder staging;
    const ProgramResult result = runProgram({"/usr/bin/env", "DESTDIR=" + staging.path(), MIDI_SERVICE_CMAKE,
                                             "--install", MIDI_SERVICE_BUILD_DIR});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const std::string root = staging.path() + prefix;
    for (const char* program : {"/bin/tambrook-midi", "/libexec/tambrook-midi/footlink"}) {
        struct stat status {};
        ASSERT_EQ(::stat((root + program).c_str(), &status), 0) << program;
        // The 0777 mask ignores setuid, setgid and sticky bits and checks only the read, write and
        // run permissions.
        EXPECT_EQ(status.st_mode & 0777, 0755u) << program;
    }
    for (const char* file :
         {"/share/tambrook-midi/Tambrook-Icon.png", "/share/tambrook-midi/Tambrook-Wordmark.png",
          "/share/applications/tambrook-midi.desktop", "/share/mime/packages/tambrook-midi-documents.xml",
          "/share/man/man1/tambrook-midi.1.gz", "/share/man/man1/ostrel-quicklook.1.gz",
          "/share/doc/tambrook-midi/copyright", "/share/doc/tambrook-midi/changelog.Debian.gz"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root + file)) << file;
    }
    for (const int side : themeIconSides) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root + themeIcon(side))) << side;
    }
}

TEST(ApplicationPackaging, IconThemeHoldsTheIconAtEachSizeInTheFolderOfThatSize) {
    const TemporaryFolder staging;
    const std::string root = installComponent(staging, "Application");
    for (const int side : themeIconSides) {
        const std::string picture = readFile(root + themeIcon(side)).value_or("");
        // The PNG signature, then the header chunk with the width and height.
        ASSERT_GE(picture.size(), 24u) << side;
        EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n") << side;
        EXPECT_EQ(picture.substr(12, 4), "IHDR") << side;
        // The IHDR width sits at offset 16 and the height at 20, both big-endian, and both must
        // equal the folder's size.
        EXPECT_EQ(bigEndian32(picture, 16), static_cast<unsigned>(side)) << side;
        EXPECT_EQ(bigEndian32(picture, 20), static_cast<unsigned>(side)) << side;
    }
}

TEST(ApplicationPackaging, ManualPagesAndChangelogAreCompressedAtTheHighestLevelWithoutNameOrTime) {
    const TemporaryFolder staging;
    const std::string root = installComponent(staging, "Application");
    for (const char* file : {"/share/man/man1/tambrook-midi.1.gz", "/share/man/man1/ostrel-quicklook.1.gz",
                             "/share/doc/tambrook-midi/changelog.Debian.gz"}) {
        const std::string compressed = readFile(root + file).value_or("");
        // 18 bytes is the smallest gzip file: a 10-byte header and an 8-byte trailer.
        ASSERT_GE(compressed.size(), 18u) << file;
        // A gzip file starts with the two magic bytes 0x1f 0x8b.
        EXPECT_EQ(byteAt(compressed, 0), 0x1fu) << file;
        EXPECT_EQ(byteAt(compressed, 1), 0x8bu) << file;
        // Byte 3 holds the gzip flags; bit 0x08 means an original file name follows the header.
        EXPECT_EQ(byteAt(compressed, 3) & 0x08u, 0u) << file << ": holds a file name";
        // Bytes 4 to 7 hold the modification time. gzip stores it little-endian, but zero reads
        // the same in either byte order.
        EXPECT_EQ(bigEndian32(compressed, 4), 0u) << file << ": holds a time";
        // Byte 8 holds the extra flags; for deflate, 2 marks the slowest, highest compression.
        EXPECT_EQ(byteAt(compressed, 8), 2u) << file << ": not compressed at the highest level";
    }
}

TEST(ApplicationPackaging, LauncherOpensTheThreeDocumentKinds) {
    const TemporaryFolder staging;
    const ProgramResult result =
        runProgram({"/usr/bin/env", "DESTDIR=" + staging.path(), MIDI_SERVICE_CMAKE, "--install",
                    MIDI_SERVICE_BUILD_DIR, "--component", "Application"});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const std::string launcher =
        readFile(staging.path() + prefix + "/share/applications/tambrook-midi.desktop").value_or("");
    for (const std::string& line :
         std::vector<std::string>{"Exec=tambrook-midi %F\n", "Name=Tambrook MIDI\n", "Icon=tambrook-midi\n",
                                  "MimeType=application/vnd.kestrova.ostrel.preset+json;application/"
                                  "vnd.kestrova.ostrel.setlist+json;"
                                  "application/vnd.kestrova.ostrel.library+json;\n"}) {
        // The leading "\n" requires each entry to be a whole line that is not the first line of
        // the file.
        EXPECT_NE(launcher.find("\n" + line), std::string::npos) << line << launcher;
    }
    const std::string types =
        readFile(staging.path() + prefix + "/share/mime/packages/tambrook-midi-documents.xml").value_or("");
    for (const auto& [type, pattern] : std::vector<std::pair<std::string, std::string>>{
             {"application/vnd.kestrova.ostrel.preset+json", "*.ostlpres"},
             {"application/vnd.kestrova.ostrel.setlist+json", "*.ostlset"},
             {"application/vnd.kestrova.ostrel.library+json", "*.ostllib"}}) {
        const std::size_t entry = types.find("<mime-type type=\"" + type + "\">");
        ASSERT_NE(entry, std::string::npos) << type;
        // The search runs only between this type's opening tag and the next closing tag. A missing
        // closing tag makes substr take the rest of the file.
        const std::size_t end = types.find("</mime-type>", entry);
        const std::string body = types.substr(entry, end - entry);
        // Each type must name its file pattern and be declared a kind of JSON inside its own
        // entry.
        EXPECT_NE(body.find("<glob pattern=\"" + pattern + "\"/>"), std::string::npos) << type;
        EXPECT_NE(body.find("<sub-class-of type=\"application/json\"/>"), std::string::npos) << type;
    }
}

} // namespace
