/*
 * Tests the preview export helpers: base64 encoding, the rewriting of cid: image references into
 * data URIs, writing a preview folder with its page and images, and finding the resource folder
 * from an executable path. The fixtures are the icon and wordmark bytes and a page rendered from
 * the home library document, which refers to both images by cid. The folder tests check the
 * successful layout and the failure paths. On failure a std::system_error must name the failing
 * path, and files written earlier must stay whole.
 */
#include "Documents/OstrelPreview.h"
#include "PreviewExport.h"
#include "QuickLookTestSupport.h"
#include "ResourceFolder.h"

#include <gtest/gtest.h>

using namespace quicklook;
using namespace quicklook::testing;

namespace {

// Keys are the cid names that the page refers to. The icon is always included and the wordmark
// only on request, which gives the both-images and icon-only cases.
PreviewAttachments fixtureAttachments(bool withWordmark) {
    PreviewAttachments attachments{{"Tambrook-Icon", {iconBytes(), "image/png"}}};
    if (withWordmark) {
        attachments.emplace("Tambrook-Wordmark", PreviewReplyAttachment{wordmarkBytes(), "image/png"});
    }
    return attachments;
}

// Rendered through the real reader and HTML writer, so the tests follow any change to the page
// instead of relying on a copied string.
std::string fixturePage() {
    return OstrelPreview::html(OstrelPreview::read(dataFolder / "home.ostllib"));
}

// Sorted because directory_iterator order is unspecified, and the comparisons below are against
// literal lists in sorted order.
std::vector<std::string> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(PreviewExport, EncodesBase64InTheOriginalAlphabetWithPadding) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Covers each padding case: one byte gives two characters and "==", two bytes give three and
    // "=", and three bytes give four with no padding. FB FF yields '+' and '/', the two symbols
    // that differ between the original alphabet and the URL-safe one. Three zero bytes check that
    // embedded NULs are encoded rather than ending the input.
    const std::vector<Case> cases{
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"\xFB\xFF", "+/8="}, {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(base64(row.bytes), row.text) << row.text;
    }
}

TEST(PreviewExport, InlinesTheAttachedImagesAndChangesNothingElse) {
    const std::string page = fixturePage();
    const std::string iconReference = "src=\"cid:Tambrook-Icon\"";
    const std::string wordmarkReference = "src=\"cid:Tambrook-Wordmark\"";
    const std::string iconData = "src=\"data:image/png;base64," + base64(iconBytes()) + "\"";
    const std::string wordmarkData = "src=\"data:image/png;base64," + base64(wordmarkBytes()) + "\"";
    // Both references must be present; otherwise the cases below would replace nothing, and find
    // returning npos would break the expected-string construction.
    ASSERT_NE(page.find(iconReference), std::string::npos);
    ASSERT_NE(page.find(wordmarkReference), std::string::npos);

    struct Case {
        std::string name;
        PreviewAttachments attachments;
        std::vector<std::pair<std::string, std::string>> replaced;
    };
    // "no image" passes empty attachments, so the output must equal the page byte for byte, with
    // every cid: reference left as it was.
    const std::vector<Case> cases{
        {"both images",
         fixtureAttachments(true),
         {{iconReference, iconData}, {wordmarkReference, wordmarkData}}},
        {"only the icon", fixtureAttachments(false), {{iconReference, iconData}}},
        {"no image", {}, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::string expected = page;
        for (const auto& [reference, data] : row.replaced) {
            // Only the first occurrence is replaced, so this expectation holds only while the page
            // refers to each image once.
            expected.replace(expected.find(reference), reference.size(), data);
        }
        EXPECT_EQ(inlineAttachments(page, row.attachments), expected);
    }
}

TEST(PreviewExport, WritesThePageAndImagesIntoANewFolderAndReplacesThemWhole) {
    const TemporaryFolder folder;
    // Two missing levels below the temporary folder, so the write must create the parent folders
    // itself.
    const std::filesystem::path output = folder / "nested/preview";
    const PreviewAttachments attachments = fixtureAttachments(true);

    writePreviewFolder(output, "first page", attachments);
    EXPECT_EQ(entriesOf(output),
              (std::vector<std::string>{"Tambrook-Icon.png", "Tambrook-Wordmark.png", "index.html"}));
    EXPECT_EQ(readFile(output / "Tambrook-Icon.png"), iconBytes());
    EXPECT_EQ(readFile(output / "Tambrook-Wordmark.png"), wordmarkBytes());
    EXPECT_EQ(readFile(output / "index.html"), "first page");

    // The second write has no attachments, and the count stays three: the page is replaced, but
    // image files from the earlier write are not removed.
    writePreviewFolder(output, "second", {});
    EXPECT_EQ(readFile(output / "index.html"), "second");
    EXPECT_EQ(entriesOf(output).size(), 3u);
}

TEST(PreviewExport, ReportsAFolderItCannotWriteAndLeavesNoPartialFile) {
    const TemporaryFolder folder;
    writeFile(folder / "plain-file", "x");
    // A folder placed where index.html belongs makes the page write fail after the images are
    // written. The file inside it shows that this folder is left untouched.
    std::filesystem::create_directories(folder / "taken/index.html");
    writeFile(folder / "taken/index.html/keep", "x");

    struct Case {
        std::string name;
        std::filesystem::path output;
        std::string failingPath;
        std::errc code;
    };
    // Each case maps to the error the failing path gives. A folder in place of the page gives
    // is_a_directory. A regular file used as the output folder, or as one of its parents, gives
    // not_a_directory.
    const std::vector<Case> cases{
        {"index.html is a folder", folder / "taken", (folder / "taken/index.html").string(),
         std::errc::is_a_directory},
        {"the folder is a file", folder / "plain-file", (folder / "plain-file").string(),
         std::errc::not_a_directory},
        {"a parent is a file", folder / "plain-file/out", (folder / "plain-file/out").string(),
         std::errc::not_a_directory},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            writePreviewFolder(row.output, "page", fixtureAttachments(true));
            ADD_FAILURE() << "the write succeeded";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), row.code);
            // rfind with position 0 checks only a prefix: the message must start with the path and
            // ": ", and may go on after that.
            EXPECT_EQ(std::string(error.what()).rfind(row.failingPath + ": ", 0), 0u) << error.what();
        }
    }
    // The images went in whole before the page failed; no temporary file is left beside them.
    EXPECT_EQ(entriesOf(folder / "taken"),
              (std::vector<std::string>{"Tambrook-Icon.png", "Tambrook-Wordmark.png", "index.html"}));
    EXPECT_EQ(entriesOf(folder / "taken/index.html"), std::vector<std::string>{"keep"});
    // The plain file used as an output folder keeps its original content.
    EXPECT_EQ(readFile(folder / "plain-file"), "x");
}

TEST(ResourceFolder, LiesInTheShareFolderOfTheProgramsPrefix) {
    struct Case {
        std::string executable;
        std::string folder;
    };
    // The resource folder is share/tambrook-midi/quicklook under the parent of the executable's
    // bin folder, whatever the depth of the prefix.
    const std::vector<Case> cases{
        {"/usr/bin/ostrel-quicklook", "/usr/share/tambrook-midi/quicklook"},
        {"/opt/tambrook/bin/ostrel-quicklook", "/opt/tambrook/share/tambrook-midi/quicklook"},
        {"/home/me/build/bin/ostrel-quicklook", "/home/me/build/share/tambrook-midi/quicklook"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(resourceFolderBeside(row.executable), std::filesystem::path(row.folder)) << row.executable;
    }
}
