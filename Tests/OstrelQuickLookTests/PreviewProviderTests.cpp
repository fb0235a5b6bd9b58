/*
 * Tests PreviewProvider, which answers a preview request at once with an HTML reply; the reply's
 * createData step later reads the document and the resource images. Title, string encoding and
 * attachments are expected to be set only by a successful createData. Each failure must leave them
 * unset and rethrow the same exception type and text that OstrelPreview::read gives. Images are
 * placed with placeImages as present, missing or unreadable, and an unreadable image surfaces as
 * an is_a_directory error.
 */
#include "Documents/OstrelPreview.h"
#include "PreviewProvider.h"
#include "QuickLookTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <typeinfo>

using namespace quicklook::testing;

namespace {

// The exact text OstrelPreview::read throws for anything that is not a regular file. It is checked
// against read itself before the provider is compared.
const std::string notRegularFile = "Choose a regular Tambrook preset, setlist or library file.";

// What a failing call threw: its dynamic type and its text; empty when it did not fail.
struct Failure {
    std::string type;
    std::string text;
    // Defaulted comparison lets a whole optional<Failure> be compared in one EXPECT_EQ, type and
    // text together, with nullopt standing for success.
    bool operator==(const Failure&) const = default;
};

// Captures only failures derived from std::exception; anything else escapes to the test. typeid on
// the caught reference yields the dynamic type, so a system_error and another exception with the
// same text compare unequal.
template <typename Call>
std::optional<Failure> failureOf(Call&& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return Failure{typeid(error).name(), error.what()};
    }
    return std::nullopt;
}

std::string pageOf(const std::filesystem::path& file) {
    return OstrelPreview::html(OstrelPreview::read(file));
}

// std::map iterates in key order, so the result is already sorted and can be compared with a
// literal list.
std::vector<std::string> keysOf(const std::map<std::string, PreviewReplyAttachment>& attachments) {
    std::vector<std::string> keys;
    for (const auto& [key, attachment] : attachments) {
        keys.push_back(key);
    }
    return keys;
}

// These three fields are filled only by a successful createData; they must stay empty before it
// runs and after it throws.
void expectNothingSet(const PreviewReply& reply) {
    EXPECT_FALSE(reply.attachments.has_value());
    EXPECT_FALSE(reply.stringEncoding.has_value());
    EXPECT_FALSE(reply.title.has_value());
}

} // namespace

TEST(PreviewProvider, AnswersWithAnHTMLReplyWithoutReadingTheFile) {
    const TemporaryFolder folder;
    placeImages(folder / "resources", Image::present, Image::present);
    const PreviewProvider provider(folder / "resources");
    const std::filesystem::path document = folder / "later.ostlpres";

    // The file does not exist yet: only the data step may look for it.
    PreviewReply reply = provider.providePreview(document);
    EXPECT_EQ(reply.contentType, "text/html");
    // The content size of 900 by 740 is known before any document is read, since the file does not
    // exist yet at this point.
    EXPECT_EQ(reply.contentSize.width, 900);
    EXPECT_EQ(reply.contentSize.height, 740);
    expectNothingSet(reply);

    // The document is created only after providePreview returns, which proves the data step reads
    // the file when it runs.
    std::filesystem::copy_file(dataFolder / "verse.ostlpres", document);
    EXPECT_EQ(reply.createData(), pageOf(document));
}

TEST(PreviewProvider, MakesThePageTitleAndAttachmentsOfEachDocumentKind) {
    struct Case {
        std::string file;
        std::string title;
    };
    // Titles come from each document. The first title is compared unescaped, so characters that
    // HTML would escape must reach the title as they are.
    const std::vector<Case> cases{
        {"verse.ostlpres", "Verse & <Bridge>"},
        {"tour.ostlset", "Spring Tour"},
        {"home.ostllib", "Home Rig"},
    };
    const TemporaryFolder folder;
    placeImages(folder / "resources", Image::present, Image::present);
    const PreviewProvider provider(folder / "resources");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.file);
        PreviewReply reply = provider.providePreview(dataFolder / row.file);
        EXPECT_EQ(reply.createData(), pageOf(dataFolder / row.file));
        EXPECT_EQ(reply.title, row.title);
        EXPECT_EQ(reply.stringEncoding, PreviewStringEncoding::utf8);
        ASSERT_TRUE(reply.attachments.has_value());
        // Both keys are expected, in map order; each must carry its own fixture bytes, not the
        // other image's.
        EXPECT_EQ(keysOf(*reply.attachments),
                  (std::vector<std::string>{"Tambrook-Icon", "Tambrook-Wordmark"}));
        EXPECT_EQ(reply.attachments->at("Tambrook-Wordmark").data, wordmarkBytes());
        EXPECT_EQ(reply.attachments->at("Tambrook-Icon").data, iconBytes());
        for (const auto& [key, attachment] : *reply.attachments) {
            EXPECT_EQ(attachment.contentType, "image/png") << key;
        }
    }
}

TEST(PreviewProvider, AttachesOnlyTheImagesItsResourceFolderHolds) {
    struct Case {
        std::string name;
        Image wordmark;
        Image icon;
        bool folderExists;
        std::vector<std::string> keys;
    };
    // A missing image is left out of the attachments rather than failing the step. A missing
    // folder acts as if both images were missing, and the page is the same in every case.
    const std::vector<Case> cases{
        {"without the wordmark", Image::missing, Image::present, true, {"Tambrook-Icon"}},
        {"without the icon", Image::present, Image::missing, true, {"Tambrook-Wordmark"}},
        {"without either image", Image::missing, Image::missing, true, {}},
        {"without the folder itself", Image::missing, Image::missing, false, {}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const TemporaryFolder folder;
        if (row.folderExists) {
            placeImages(folder / "resources", row.wordmark, row.icon);
        }
        PreviewReply reply =
            PreviewProvider(folder / "resources").providePreview(dataFolder / "home.ostllib");
        EXPECT_EQ(reply.createData(), pageOf(dataFolder / "home.ostllib"));
        ASSERT_TRUE(reply.attachments.has_value());
        EXPECT_EQ(keysOf(*reply.attachments), row.keys);
        EXPECT_EQ(reply.title, "Home Rig");
    }
}

TEST(PreviewProvider, FailsTheStepOnAnImageThatCannotBeReadAndSetsNothing) {
    struct Case {
        std::string name;
        Image wordmark;
        Image icon;
        std::string failingImage;
    };
    // Each case makes one image unreadable while the other is present. The error must name exactly
    // that file, and nothing from the partial run may be published on the reply.
    const std::vector<Case> cases{
        {"unreadable icon", Image::present, Image::unreadable, "Tambrook-Icon.png"},
        {"unreadable wordmark", Image::unreadable, Image::present, "Tambrook-Wordmark.png"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const TemporaryFolder folder;
        placeImages(folder / "resources", row.wordmark, row.icon);
        PreviewReply reply =
            PreviewProvider(folder / "resources").providePreview(dataFolder / "verse.ostlpres");
        try {
            reply.createData();
            ADD_FAILURE() << "the step succeeded";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::is_a_directory);
            // The message is the full image path, a colon, and the system's text for the error
            // code.
            EXPECT_EQ(std::string(error.what()),
                      (folder / "resources" / row.failingImage).string() + ": Is a directory");
        }
        expectNothingSet(reply);
    }
}

TEST(PreviewProvider, PassesDocumentErrorsOnUnchangedBeforeLookingAtImages) {
    const TemporaryFolder folder;
    // An unreadable icon would fail the step too; the document's error must come first.
    placeImages(folder / "resources", Image::present, Image::unreadable);
    const std::string valid = readFile(dataFolder / "tour.ostlset");

    // Each fixture makes read fail for a different reason: not a regular file, missing, empty, cut
    // in half, broken JSON, invalid UTF-8, or over the size limit.
    std::filesystem::create_directory(folder / "folder.ostlpres");
    std::filesystem::create_directory_symlink(folder / "folder.ostlpres", folder / "link.ostlpres");
    // A FIFO with no writer would block a plain open for reading until a writer appears. The test
    // would hang unless the reader refuses it by its file type.
    ASSERT_EQ(::mkfifo((folder / "pipe.ostlpres").c_str(), 0600), 0);
    writeFile(folder / "empty.ostlset", "");
    writeFile(folder / "truncated.ostlset", valid.substr(0, valid.size() / 2));
    writeFile(folder / "malformed.ostlset", "{\"format\": \"org.kestrova.ostrel\", \"schemaMajor\": 1, [}");
    std::string notUTF8 = valid;
    // Replaces the first byte of "Spring" with a two-byte sequence that is not valid UTF-8, while
    // the JSON structure stays intact.
    notUTF8.replace(notUTF8.find("Spring"), 1, "\xC3\x28");
    writeFile(folder / "latin.ostlset", notUTF8);
    {
        // Sparse: one byte over the reader's limit costs no disk.
        std::ofstream(folder / "oversized.ostllib").close();
        std::filesystem::resize_file(folder / "oversized.ostllib", OstrelPreview::maximumBytes + 1);
    }

    struct Case {
        std::string name;
        std::filesystem::path file;
        // Set only where the message is fixed. The other cases take their text from read itself,
        // because it carries system or parser wording.
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{
        {"a folder", folder / "folder.ostlpres", notRegularFile},
        {"a link to a folder", folder / "link.ostlpres", notRegularFile},
        {"a FIFO without a writer", folder / "pipe.ostlpres", notRegularFile},
        {"a device", "/dev/null", notRegularFile},
        {"a missing file", folder / "missing.ostlpres", std::nullopt},
        {"an empty file", folder / "empty.ostlset", std::nullopt},
        {"a truncated file", folder / "truncated.ostlset", std::nullopt},
        {"malformed JSON", folder / "malformed.ostlset", std::nullopt},
        {"text that is not UTF-8", folder / "latin.ostlset", std::nullopt},
        {"an oversized file", folder / "oversized.ostllib", std::nullopt},
    };
    const PreviewProvider provider(folder / "resources");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Asserted to fail first, so a fixture that read accepts cannot make the comparison pass
        // with two nullopts.
        const std::optional<Failure> expected = failureOf([&] { OstrelPreview::read(row.file); });
        ASSERT_TRUE(expected.has_value());
        if (row.text) {
            EXPECT_EQ(expected->text, *row.text);
        }
        PreviewReply reply = provider.providePreview(row.file);
        // The provider must pass read's failure on unchanged, even though the unreadable icon
        // would also fail the step.
        EXPECT_EQ(failureOf([&] { reply.createData(); }), expected);
        expectNothingSet(reply);
    }
}

TEST(PreviewProvider, ReadsTheDocumentAndTheImagesAnewOnEveryCall) {
    const TemporaryFolder folder;
    placeImages(folder / "resources", Image::present, Image::present);
    const std::filesystem::path document = folder / "changing.ostlset";
    std::filesystem::copy_file(dataFolder / "tour.ostlset", document);
    PreviewReply reply = PreviewProvider(folder / "resources").providePreview(document);

    // The same reply object is used for both calls, so a second createData must overwrite what the
    // first one set.
    const std::string first = reply.createData();
    EXPECT_EQ(reply.title, "Spring Tour");

    std::string renamed = readFile(dataFolder / "tour.ostlset");
    // 11 is the length of "Spring Tour", so the whole title is replaced and the JSON length
    // changes by nothing.
    renamed.replace(renamed.find("Spring Tour"), 11, "Autumn Tour");
    writeFile(document, renamed);
    // Overwrites the icon with the wordmark's bytes, so any icon data kept from the first call
    // shows up as a mismatch.
    writeFile(folder / "resources" / "Tambrook-Icon.png", wordmarkBytes());

    const std::string second = reply.createData();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, pageOf(document));
    EXPECT_NE(second.find("Autumn Tour"), std::string::npos);
    EXPECT_EQ(reply.title, "Autumn Tour");
    EXPECT_EQ(reply.attachments->at("Tambrook-Icon").data, wordmarkBytes());
}
