/*
 * Runs the built ostrel-quicklook program as a child process and checks its exit status, standard
 * output and standard error. Most tests install a copy into a fresh prefix with images in chosen
 * states, because the program looks for its images relative to its own location; one test runs it
 * straight from the build tree. A successful run either prints the document's page or, with --out
 * DIR, writes a folder whose page carries the images as data URIs. Failures exit 1 with one line
 * of error text, and argument errors exit 2 with the usage line. Pages are compared with
 * OstrelPreview's own rendering, and images are checked with libsodium base64 decoding and libpng.
 */
#include "Documents/OstrelPreview.h"
#include "ProcessRunner.h"
#include "QuickLookTestSupport.h"
#include "ReasonLine.h"
#include "Text/UnicodeText.h"

#include <gtest/gtest.h>
#include <png.h>
#include <regex>
#include <sodium.h>
#include <sys/stat.h>

using namespace quicklook::testing;
using zi3::testing::command;
using zi3::testing::ProcessResult;
using zi3::testing::runProcess;

namespace {

const std::string builtProgram = OSTREL_QUICKLOOK_PROGRAM;
const std::string usage = "usage: ostrel-quicklook [--out DIR] FILE\n";
// The page must carry this policy verbatim: no default sources, images only from cid: and data:
// URIs, inline styles only, no base URI and no form targets.
const std::string policy =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src cid: "
    "data:; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">";

// The program installed into a prefix of its own: <prefix>/bin/ostrel-quicklook with its images in
// <prefix>/share/tambrook-midi/quicklook, as the program finds them from its own location.
class InstalledProgram final {
public:
    // A copy puts the program's own path inside the temporary prefix, so it finds exactly the
    // images placed there in the requested states.
    InstalledProgram(Image wordmark, Image icon) {
        std::filesystem::create_directories(m_prefix / "bin");
        std::filesystem::copy_file(builtProgram, m_prefix / "bin/ostrel-quicklook");
        placeImages(m_prefix / "share/tambrook-midi/quicklook", wordmark, icon);
    }

    // Runs the installed copy, not builtProgram, with the arguments passed exactly as given.
    ProcessResult run(std::vector<std::string> arguments) const {
        return runProcess(command((m_prefix / "bin/ostrel-quicklook").string(), std::move(arguments)));
    }
    // Builds paths inside the prefix, so output written by a test sits next to the installed
    // program.
    std::filesystem::path operator/(const std::string& name) const { return m_prefix / name; }

private:
    TemporaryFolder m_prefix;
};

std::string pageOf(const std::filesystem::path& file) {
    return OstrelPreview::html(OstrelPreview::read(file));
}

// Returns read's error text, or a marker string when read succeeds. A case that should fail then
// shows up as a mismatch rather than as an empty expectation.
std::string readErrorOf(const std::filesystem::path& file) {
    try {
        OstrelPreview::read(file);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(read succeeded)";
}

// The buffer is sized to the text length, which is never below the decoded length. The result is
// nullopt on any character or padding that the original alphabet rejects, since no characters are
// ignored.
std::optional<std::string> decodeBase64(const std::string& text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

struct DecodedImage {
    unsigned width = 0;
    unsigned height = 0;
};

// Decodes the whole image into an RGBA buffer, so a file with a valid header but broken data still
// fails; only the dimensions are returned.
std::optional<DecodedImage> decodePNG(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE gives the byte count for the chosen format, four bytes per pixel, so a 4 by 4
    // icon takes 64 bytes. A row stride of 0 means the rows are packed.
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return DecodedImage{image.width, image.height};
}

// Sorted because directory order is unspecified and the tests compare against literal lists.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(QuickLookCommand, WritesThePageOfEachDocumentKindToStandardOutput) {
    const InstalledProgram program(Image::present, Image::present);
    // Standard output gets no inlining: each run must print exactly the rendered page, with both
    // cid references and the security policy intact.
    for (const std::string& name : fixtureDocuments) {
        SCOPED_TRACE(name);
        const ProcessResult result = program.run({(dataFolder / name).string()});
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(result.standardOutput, pageOf(dataFolder / name));
        EXPECT_NE(result.standardOutput.find("src=\"cid:Tambrook-Icon\""), std::string::npos);
        EXPECT_NE(result.standardOutput.find("src=\"cid:Tambrook-Wordmark\""), std::string::npos);
        EXPECT_NE(result.standardOutput.find(policy), std::string::npos);
    }
}

TEST(QuickLookCommand, RunsFromTheBuildTree) {
    // Guards the build layout: the built program's parent folder must have
    // share/tambrook-midi/quicklook beside it, the same relative place an install uses.
    ASSERT_TRUE(std::filesystem::is_directory(std::filesystem::path(builtProgram).parent_path() /
                                              "../share/tambrook-midi/quicklook"));
    const ProcessResult result = runProcess(command(builtProgram, {(dataFolder / "tour.ostlset").string()}));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.standardOutput, pageOf(dataFolder / "tour.ostlset"));
}

TEST(QuickLookCommand, ReportsAFailedPreviewWithTheErrorTextAloneAndWritesNothing) {
    const InstalledProgram program(Image::present, Image::present);
    const TemporaryFolder folder;
    std::filesystem::create_directory(folder / "folder.ostllib");
    std::filesystem::create_directory_symlink(folder / "folder.ostllib", folder / "link.ostllib");
    ASSERT_EQ(::mkfifo((folder / "pipe.ostllib").c_str(), 0600), 0);
    writeFile(folder / "empty.ostllib", "");
    writeFile(folder / "malformed.ostllib", "[1, 2");
    {
        std::ofstream(folder / "oversized.ostllib").close();
        std::filesystem::resize_file(folder / "oversized.ostllib", OstrelPreview::maximumBytes + 1);
    }

    struct Case {
        std::string name;
        std::filesystem::path file;
        std::optional<std::string> text;
    };
    // The non-regular-file cases and the size limit have fixed texts. For the rest, the expected
    // text is whatever read throws, so the program must print read's message unchanged.
    const std::vector<Case> cases{
        {"a folder", folder / "folder.ostllib", "Choose a regular Tambrook preset, setlist or library file."},
        {"a link to a folder", folder / "link.ostllib",
         "Choose a regular Tambrook preset, setlist or library file."},
        {"a FIFO without a writer", folder / "pipe.ostllib",
         "Choose a regular Tambrook preset, setlist or library file."},
        {"a device", "/dev/zero", "Choose a regular Tambrook preset, setlist or library file."},
        {"a missing file", folder / "missing.ostllib", std::nullopt},
        {"an empty file", folder / "empty.ostllib", std::nullopt},
        {"malformed JSON", folder / "malformed.ostllib", std::nullopt},
        {"an oversized file", folder / "oversized.ostllib", "File exceeds the 10 MB limit."},
    };
    for (const Case& row : cases) {
        const std::string expected = row.text.value_or(readErrorOf(row.file));
        // Holds the fixed texts against read itself, so the program and the reader are bound to
        // the same message.
        EXPECT_EQ(readErrorOf(row.file), expected) << row.name;
        // Each failure is tried both with and without --out, and neither run may create the output
        // folder.
        for (const bool toFolder : {false, true}) {
            SCOPED_TRACE(row.name + (toFolder ? " with --out" : " to standard output"));
            const std::filesystem::path output = folder / "out";
            std::vector<std::string> arguments{row.file.string()};
            if (toFolder) {
                arguments.insert(arguments.begin(), {"--out", output.string()});
            }
            const ProcessResult result = program.run(arguments);
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.standardError, expected + "\n");
            EXPECT_EQ(result.standardOutput, "");
            EXPECT_FALSE(std::filesystem::exists(output));
        }
    }
}

// The reason is one line that a terminal shows as it is, whatever the file's name or content holds.
TEST(QuickLookCommand, ReportsAHostileNameOrContentOnOneEscapedLine) {
    const InstalledProgram program(Image::present, Image::present);
    const TemporaryFolder folder;
    // The literal is split after the hex escape so that the following digits are not read as part
    // of it. Without the split, the escape would swallow "31".
    const std::filesystem::path hostileName = folder / "Verse\n\x1B[2J\xC2\x9B"
                                                       "31m\xFF.ostllib";
    const std::filesystem::path hostileContent = folder / "content.ostllib";
    writeFile(hostileContent, "[\"\xFF\x7F\x1B[2J");
    struct Case {
        std::string name;
        std::filesystem::path file;
    };
    const std::vector<Case> cases{
        {"a missing file whose name holds a line break, escape sequences and a stray byte", hostileName},
        {"malformed JSON with a stray byte, DEL and an escape sequence", hostileContent},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ProcessResult result = program.run({row.file.string()});
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardOutput, "");
        // The exact line is reasonLine applied to read's own error, so all escaping is expected
        // from that function.
        EXPECT_EQ(result.standardError, quicklook::reasonLine(readErrorOf(row.file)) + "\n");
        ASSERT_FALSE(result.standardError.empty());
        // Drops the trailing newline; the rest must be valid UTF-8 with no byte below 0x20 and no
        // DEL. It also must not keep the two-byte sequence from the name.
        const std::string line = result.standardError.substr(0, result.standardError.size() - 1);
        EXPECT_TRUE(zi3::unicode::isValidUTF8(line)) << line;
        for (const char byte : line) {
            const auto value = static_cast<unsigned char>(byte);
            EXPECT_TRUE(value >= 0x20 && value != 0x7F)
                << "byte " << static_cast<int>(value) << " in " << line;
        }
        EXPECT_EQ(line.find("\xC2\x9B"), std::string::npos) << line;
    }
}

TEST(QuickLookCommand, ReportsAnImageThatCannotBeReadAndWritesNothing) {
    const InstalledProgram program(Image::present, Image::unreadable);
    const std::filesystem::path output = program / "out";
    const ProcessResult result =
        program.run({"--out", output.string(), (dataFolder / "verse.ostlpres").string()});
    EXPECT_EQ(result.exitStatus, 1);
    // The expected path is built from the canonical resource folder, since the program reports the
    // image by its resolved location rather than by the prefix as given.
    const std::string image =
        (std::filesystem::canonical(program / "share/tambrook-midi/quicklook") / "Tambrook-Icon.png")
            .string();
    EXPECT_EQ(result.standardError, image + ": Is a directory\n");
    // The failed image read must end the run before the output folder is created.
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(QuickLookCommand, RefusesWrongArgumentsWithItsUsage) {
    const InstalledProgram program(Image::present, Image::present);
    const std::string document = (dataFolder / "verse.ostlpres").string();
    const std::string output = (program / "out").string();
    // Each list breaks the form "[--out DIR] FILE": no file, an empty name, --out with no value or
    // no file, --help, an unknown flag, two files, or --out after the file. All must exit 2 with
    // the usage line alone.
    const std::vector<std::vector<std::string>> cases{
        {},
        {""},
        {"--out"},
        {"--out", output},
        {"--help"},
        {"-x"},
        {document, document},
        {"--output", output, document},
        {"--out", output, document, document},
        {"--out", "", document},
        {document, "--out", output},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const ProcessResult result = program.run(arguments);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.standardError, usage);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST(QuickLookCommand, WritesAFolderWhosePageHoldsTheImages) {
    const InstalledProgram program(Image::present, Image::present);
    const std::filesystem::path output = program / "previews/home";
    const ProcessResult result =
        program.run({"--out", output.string(), (dataFolder / "home.ostllib").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(entriesOf(output),
              (std::vector<std::string>{"Tambrook-Icon.png", "Tambrook-Wordmark.png", "index.html"}));

    // Shadows the Image type used by InstalledProgram, for this test only; it holds each fixture
    // image's expected pixel size.
    struct Image {
        std::string key;
        unsigned width;
        unsigned height;
    };
    std::string page = readFile(output / "index.html");
    for (const Image& image : {Image{"Tambrook-Icon", 4, 4}, Image{"Tambrook-Wordmark", 12, 3}}) {
        SCOPED_TRACE(image.key);
        const std::string file = readFile(output / (image.key + ".png"));
        EXPECT_EQ(file, readFile(dataFolder / (image.key + ".png")));
        const std::optional<DecodedImage> decoded = decodePNG(file);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, image.width);
        EXPECT_EQ(decoded->height, image.height);

        // The page carries the same image as a data URI where it referred to the attachment.
        std::smatch match;
        // The alt text differs per image, empty for the icon and "Tambrook" for the wordmark, so
        // each pattern matches only its own image tag.
        const std::regex dataURI("src=\"data:image/png;base64,([A-Za-z0-9+/=]+)\" alt=\"" +
                                 std::string(image.key == "Tambrook-Icon" ? "" : "Tambrook") + "\"");
        ASSERT_TRUE(std::regex_search(page, match, dataURI));
        EXPECT_EQ(decodeBase64(match[1].str()), file);
        // The page is rewritten in place, so the second search runs on a page where the first
        // image is already back to its cid form.
        page.replace(match.position(0), match.length(0),
                     "src=\"cid:" + image.key + "\" alt=\"" +
                         (image.key == "Tambrook-Icon" ? "" : "Tambrook") + "\"");
    }
    // With the data URIs turned back into references, the page is the document's page unchanged.
    EXPECT_EQ(page, pageOf(dataFolder / "home.ostllib"));

    // A second preview into the same folder replaces the page.
    const ProcessResult again =
        program.run({"--out", output.string(), (dataFolder / "tour.ostlset").string()});
    // The setlist's page must replace the library's, and no extra file may appear beside the
    // three.
    ASSERT_EQ(again.exitStatus, 0) << again.standardError;
    EXPECT_NE(readFile(output / "index.html").find("Spring Tour"), std::string::npos);
    EXPECT_EQ(entriesOf(output).size(), 3u);
}

TEST(QuickLookCommand, KeepsTheReferenceOfAnImageItDoesNotHave) {
    const InstalledProgram program(Image::missing, Image::present);
    const std::filesystem::path output = program / "out";
    const ProcessResult result =
        program.run({"--out", output.string(), (dataFolder / "verse.ostlpres").string()});
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // The wordmark is absent, so only the icon file is written, and the page keeps the wordmark's
    // cid reference while the icon's becomes a data URI.
    EXPECT_EQ(entriesOf(output), (std::vector<std::string>{"Tambrook-Icon.png", "index.html"}));
    const std::string page = readFile(output / "index.html");
    EXPECT_NE(page.find("src=\"cid:Tambrook-Wordmark\""), std::string::npos);
    EXPECT_EQ(page.find("src=\"cid:Tambrook-Icon\""), std::string::npos);
    EXPECT_NE(page.find("src=\"data:image/png;base64,"), std::string::npos);
}

TEST(QuickLookCommand, ReportsAnUnwritableFolderAndLeavesNoPartialFile) {
    const InstalledProgram program(Image::present, Image::present);
    const std::filesystem::path output = program / "out";
    // A folder in place of index.html makes the page write fail after the images are written; the
    // file inside keeps the folder from being removed.
    std::filesystem::create_directories(output / "index.html");
    writeFile(output / "index.html/keep", "x");

    const ProcessResult result =
        program.run({"--out", output.string(), (dataFolder / "verse.ostlpres").string()});
    EXPECT_EQ(result.exitStatus, 1);
    // The error names the page path with the system's text. The images stay whole, and no
    // temporary file is left beside them.
    EXPECT_EQ(result.standardError, (output / "index.html").string() + ": Is a directory\n");
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(entriesOf(output),
              (std::vector<std::string>{"Tambrook-Icon.png", "Tambrook-Wordmark.png", "index.html"}));
}
