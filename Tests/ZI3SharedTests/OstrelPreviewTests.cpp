/*
 * Tests OstrelPreview, which reads a document file from disk and renders it as an HTML page with a
 * title. Fixture pages are compared byte for byte, and documents built in memory through
 * documentObject, presetObject and libraryOf cover titles, the card limit, empty libraries,
 * setlist order, name cutting and escaping. TemporaryFolder supplies a private folder where the
 * refusal cases for folders, FIFOs, devices, missing, empty and oversized files are built.
 * readFailure reduces each refusal to a short label.
 */
#include "DocumentTestSupport.h"
#include "Documents/OstrelPreview.h"
#include "Preset/ZI3PresetError.h"

#include "JSON/StrictJSON.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
using namespace zi3::testing;

namespace {

// A private folder for files made by one test, removed afterwards.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-preview-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, so the buffer then holds the created
        // folder's name.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TemporaryFolder() {
        // Errors are swallowed so the destructor never throws while a test unwinds.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::filesystem::path file(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = m_path / name;
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Reduces each failure kind to a fixed label; only a ZI3PresetError keeps its message, so tests
// can tell the kinds apart without matching system wording.
std::string readFailure(const std::filesystem::path& path) {
    try {
        OstrelPreview::read(path);
    } catch (const ZI3PresetError& error) {
        return std::string("preset error: ") + error.what();
    } catch (const std::system_error& error) {
        return "system error";
    } catch (const ZI3DecodingError& error) {
        return "parser error";
    }
    return "no failure";
}

// A library of `count` Static presets named "Preset 1", "Preset 2", ...
OstrelDocument libraryOf(std::size_t count, const std::optional<std::string>& name = std::nullopt) {
    json document = documentObject();
    document["data"]["presets"] = json::array();
    document["data"]["order"] = json::array();
    if (name) {
        document["data"]["name"] = *name;
    } else {
        document["data"].erase("name");
    }
    for (std::size_t number = 1; number <= count; ++number) {
        const std::string id = ZI3UUID::random().string();
        json preset = presetObject(id, "Preset " + std::to_string(number));
        preset["mode"] = "static";
        // Marks each preset static and drops the support object's control at position 1, as the
        // static preset test further down does.
        preset["controls"].erase(1);
        document["data"]["presets"].push_back(preset);
        document["data"]["order"].push_back(id);
    }
    return OstrelDocument(document.dump());
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Advancing by one position counts overlapping matches as well.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

// Each fixture's expected page is the file of the same stem with an .html extension.
TEST(OstrelPreview, RendersThePageOfEachFixtureByteForByte) {
    for (const char* name : {"preview-library.ostllib", "preview-preset.ostlpres"}) {
        const OstrelDocument document = OstrelPreview::read(std::filesystem::path(ZI3_TEST_DATA_DIR) / name);
        const std::string expected =
            dataFile(std::filesystem::path(name).replace_extension(".html").string());
        // An empty expected page fails here instead of being compared.
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_EQ(OstrelPreview::html(document), expected) << name;
    }
}

// A preset file is titled by its preset's name, left unescaped. Libraries and setlists use
// data.name when it is a string and cut it to 512 characters. A missing or non-string name gives
// the kind's default title, while an empty string stays empty.
TEST(OstrelPreview, TitlesFollowTheKind) {
    const OstrelDocument presetFile(dataFile("preview-preset.ostlpres"));
    EXPECT_EQ(OstrelPreview::title(presetFile), "Solo's <edge>");
    EXPECT_EQ(OstrelPreview::title(libraryOf(0)), "Tambrook Library");
    EXPECT_EQ(OstrelPreview::title(libraryOf(0, "")), "");
    EXPECT_EQ(OstrelPreview::title(libraryOf(1, std::string(600, 'n'))), std::string(512, 'n'));

    json setlist = documentObject("setlist");
    setlist["data"]["name"] = 12;
    EXPECT_EQ(OstrelPreview::title(OstrelDocument(setlist.dump())), "Tambrook Setlist");
    setlist["data"]["name"] = "Friday";
    EXPECT_EQ(OstrelPreview::title(OstrelDocument(setlist.dump())), "Friday");
}

// 33 presets give 32 cards and a notice just before the footer, while the eyebrow still counts all
// 33; exactly 32 shows no notice.
TEST(OstrelPreview, ShowsAtMostThirtyTwoCardsWithANotice) {
    const std::string notice = "<p class='notice'>Showing the first 32 of 33 presets. Open in Tambrook to "
                               "view the complete library.</p>";
    const std::string many = OstrelPreview::html(libraryOf(33));
    EXPECT_EQ(occurrences(many, "<article>"), 32u);
    EXPECT_NE(many.find("\n" + notice + "<footer>"), std::string::npos);
    EXPECT_NE(many.find("<h2>32. Preset 32</h2>"), std::string::npos);
    EXPECT_EQ(many.find("Preset 33"), std::string::npos);
    EXPECT_NE(many.find("<p class=\"eyebrow\">33 presets · Library</p>"), std::string::npos);

    const std::string full = OstrelPreview::html(libraryOf(32));
    EXPECT_EQ(occurrences(full, "<article>"), 32u);
    EXPECT_EQ(full.find("class='notice'"), std::string::npos);
}

// An empty library still gets its heading, a spacer and an empty-state paragraph, with the default
// name in both the heading and the page title.
TEST(OstrelPreview, ShowsAnEmptyLibrary) {
    const std::string page = OstrelPreview::html(libraryOf(0));
    EXPECT_NE(
        page.find(
            "<p class=\"eyebrow\">0 presets · Library</p><h1>Tambrook Library</h1>\n"
            "<div style=\"height:14px\"></div>\n<p class='empty'>This library contains no presets.</p>\n"
            "<footer>"),
        std::string::npos);
    EXPECT_NE(page.find("<title>Tambrook Library</title>"), std::string::npos);
}

// Cards follow data.order, not the array order, and the order's lowercase id still finds the
// object written with uppercase hex. The 600 x's are cut to 512 before the trailing "<&'>", so
// none of it appears.
TEST(OstrelPreview, NumbersSetlistCardsInDisplayOrderAndCutLongNames) {
    json setlist = documentObject("setlist");
    json third = presetObject("00000000-0000-0000-0000-0000000000C3", std::string(600, 'x') + "<&'>");
    setlist["data"]["presets"].push_back(third);
    setlist["data"]["order"] = {presetB, "00000000-0000-0000-0000-0000000000c3", presetA};
    const std::string page = OstrelPreview::html(OstrelDocument(setlist.dump()));
    EXPECT_NE(page.find("<h2>1. Chorus</h2>"), std::string::npos);
    EXPECT_NE(page.find("<h2>2. " + std::string(512, 'x') + "</h2>"), std::string::npos);
    EXPECT_NE(page.find("<h2>3. Verse</h2>"), std::string::npos);
    EXPECT_NE(page.find("<span class=\"pill\">MIDI · OSTLSET</span>"), std::string::npos);
    EXPECT_NE(page.find("3 presets · Setlist"), std::string::npos);

    // Names are escaped in the card heading: < & ' " become &lt; &amp; &#39; &quot;.
    setlist["data"]["presets"][2]["name"] = "a<b & c'd\"";
    EXPECT_NE(
        OstrelPreview::html(OstrelDocument(setlist.dump())).find("<h2>2. a&lt;b &amp; c&#39;d&quot;</h2>"),
        std::string::npos);
}

// With the second preset removed and the first one static, the preset page labels it Static in
// both the eyebrow and the switch section.
TEST(OstrelPreview, CallsAPresetWithoutNavigationStatic) {
    json presetFile = documentObject("preset");
    presetFile["data"]["presets"].erase(1);
    presetFile["data"]["order"].erase(1);
    presetFile["data"]["presets"][0]["mode"] = "static";
    presetFile["data"]["presets"][0]["controls"].erase(1);
    const std::string page = OstrelPreview::html(OstrelDocument(presetFile.dump()));
    EXPECT_NE(page.find("<p class=\"eyebrow\">Static preset</p><h1>Verse</h1>"), std::string::npos);
    EXPECT_NE(page.find("<h2>Switch assignments</h2><span class=\"pill\">Static</span>"), std::string::npos);
}

// A folder, a FIFO and a device are refused before they are opened for reading, so the FIFO
// without a writer and the endless /dev/zero cannot block the test. A missing file surfaces as a
// system error and an empty file as a parser error. One byte over maximumBytes hits the size
// limit.
TEST(OstrelPreview, RefusesWhatIsNotARegularFileWithoutReadingIt) {
    TemporaryFolder folder;
    const std::filesystem::path fifo = folder.path() / "pipe.ostlpres";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string refusal = "preset error: Choose a regular Tambrook preset, setlist or library file.";
    const struct {
        const char* shows;
        std::filesystem::path path;
        std::string failure;
    } cases[] = {
        {"a folder", folder.path(), refusal},
        {"a FIFO without a writer", fifo, refusal},
        {"a device", "/dev/zero", refusal},
        {"a missing file", folder.path() / "missing.ostllib", "system error"},
        {"an empty file", folder.file("empty.ostllib", ""), "parser error"},
        {"a file of one byte too many",
         folder.file("big.ostllib", std::string(OstrelDocument::maximumBytes + 1, ' ')),
         "preset error: File exceeds the 10 MB limit."},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(readFailure(row.path), row.failure) << row.shows;
    }
    // A link to a document previews the document.
    const std::filesystem::path target = folder.file("target.ostllib", documentObject().dump());
    // The link is followed, so the preview shows the target's two presets.
    std::filesystem::create_symlink(target, folder.path() / "link.ostllib");
    EXPECT_EQ(OstrelPreview::read(folder.path() / "link.ostllib").presets().size(), 2u);
}
