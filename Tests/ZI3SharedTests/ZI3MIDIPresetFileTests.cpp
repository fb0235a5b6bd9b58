/*
 * Checks saving presets to disk and loading them back, using a fresh temporary folder for each
 * test. The fixture creates that folder in SetUp and removes it with all its contents in TearDown.
 * Its helpers build paths inside the folder, write raw bytes, read a whole file back, and capture
 * the failure that loading a file raises. The tests expect validation and decoding problems to
 * arrive as ZI3PresetError messages, and operating-system problems as std::system_error carrying
 * the errno value.
 */
#include "Preset/ZI3MIDIPreset.h"
#include "Preset/ZI3PresetError.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <system_error>

namespace {

class PresetFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so once the call succeeds, pattern holds
        // the path of the created folder. A failing ASSERT here stops the test before its body
        // runs.
        std::string pattern = (std::filesystem::temp_directory_path() / "zi3-preset-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_directory); }

    std::filesystem::path path(const std::string& name) const { return m_directory / name; }

    std::filesystem::path write(const std::string& name, const std::string& content) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(path(name), std::ios::binary) << content;
        return path(name);
    }

    static std::string contents(const std::filesystem::path& file) {
        std::ifstream stream(file, std::ios::binary);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // The message of the ZI3PresetError that loading the file throws.
    static std::string loadFailure(const std::filesystem::path& file) {
        // Only ZI3PresetError is caught here, so any other exception escapes and gtest reports it.
        // A load that succeeds is recorded as a failure, and an empty message is returned.
        try {
            ZI3MIDIPreset::load(file);
        } catch (const ZI3PresetError& error) {
            return error.what();
        }
        ADD_FAILURE() << "no ZI3PresetError for " << file;
        return {};
    }

    static int loadErrno(const std::filesystem::path& file) {
        try {
            ZI3MIDIPreset::load(file);
        } catch (const std::system_error& error) {
            // The code's value is the errno number, such as ENOENT or EEXIST, which the tests
            // compare directly.
            return error.code().value();
        }
        ADD_FAILURE() << "no file error for " << file;
        return 0;
    }

    std::filesystem::path m_directory;
};

} // namespace

TEST_F(PresetFile, SavesSortedPrettyJSONWithOneLineFeedAndLoadsItBack) {
    ZI3MIDIPreset preset = ZI3MIDIPreset::zi3FactoryDefault();
    preset.name = "Verse / Chorus";
    preset.switches[3].output = ZI3MIDIOutput::din;
    preset.save(path("preset.json"));

    const std::string text = contents(path("preset.json"));
    // The first 24 characters must be a brace, a line feed, a two-space indent and defaultChannel
    // joined to its value by " : ". defaultChannel comes first because keys are written in sorted
    // order.
    EXPECT_EQ(text.substr(0, 24), "{\n  \"defaultChannel\" : 1");
    EXPECT_NE(text.find("\"name\" : \"Verse / Chorus\""), std::string::npos);
    // Guards the substr below against a file shorter than its expected tail of "}\n".
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");

    const ZI3MIDIPreset loaded = ZI3MIDIPreset::load(path("preset.json"));
    // Equality ignores the id, so the id round trip needs this separate check.
    EXPECT_EQ(loaded, preset);
    EXPECT_EQ(loaded.id, preset.id);
}

TEST_F(PresetFile, SavedFileOfTheBlankPresetIsExactlyThis) {
    ZI3MIDIPreset::blankDefault().save(path("blank.json"));
    // The bytes must match exactly: keys sorted, an empty switches array written as [], no
    // expression key for the blank preset, and one trailing line feed.
    EXPECT_EQ(contents(path("blank.json")), "{\n"
                                            "  \"defaultChannel\" : 1,\n"
                                            "  \"id\" : \"00000000-0000-0000-0000-00000000000B\",\n"
                                            "  \"name\" : \"Blank Custom\",\n"
                                            "  \"switches\" : [],\n"
                                            "  \"version\" : 1\n"
                                            "}\n");
}

TEST_F(PresetFile, SaveNeverReplacesAnExistingFile) {
    const auto existing = write("taken.json", "keep me");
    try {
        ZI3MIDIPreset::defaultStatic().save(existing);
        FAIL() << "an existing file was replaced";
    } catch (const std::system_error& error) {
        // The existing file must make save fail with EEXIST and leave its bytes untouched.
        EXPECT_EQ(error.code().value(), EEXIST);
    }
    EXPECT_EQ(contents(existing), "keep me");
}

TEST_F(PresetFile, SaveOfAnInvalidPresetWritesNothing) {
    ZI3MIDIPreset preset = ZI3MIDIPreset::defaultStatic();
    // A name made only of whitespace counts as empty.
    preset.name = " ";
    try {
        preset.save(path("invalid.json"));
        FAIL() << "an invalid preset was saved";
    } catch (const ZI3PresetError& error) {
        EXPECT_STREQ(error.what(), "Preset name must not be empty");
    }
    EXPECT_FALSE(std::filesystem::exists(path("invalid.json")));
    // The folder must stay empty, so validation has to fail before any file, temporary or final,
    // is created.
    EXPECT_TRUE(std::filesystem::is_empty(m_directory));
}

TEST_F(PresetFile, SaveIntoAMissingFolderFailsWithItsErrno) {
    try {
        ZI3MIDIPreset::defaultStatic().save(path("missing/preset.json"));
        FAIL() << "saved into a missing folder";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOENT);
    }
}

TEST_F(PresetFile, LoadTellsDecodingFailuresFromValidationFailures) {
    // Decoding failures carry this prefix with the file's path, then the kind and the coding path.
    // The last two cases are validation failures and carry no prefix, which is how the two kinds
    // of failure are told apart.
    const std::string prefix = "Invalid preset JSON at " + path("x").string();
    struct Case {
        const char* what;
        std::string content;
        std::string message; // the full text, or a prefix ending with ": "
        bool wholeMessage;
    };
    const Case cases[] = {
        {"only an opening brace", "{", prefix + ": dataCorrupted at top level: ", false},
        {"empty file", "", prefix + ": dataCorrupted at top level: ", false},
        {"unknown switch keys",
         R"({"version":1,"name":"P","switches":[{"index":1,"type":"cc","channel":1,"number":1,"colour":"red","Index":1}]})",
         prefix + ": dataCorrupted at switches[0]: Unknown preset field(s): Index, colour", true},
        {"boolean for a number", R"({"version":true,"name":"P","switches":[]})",
         prefix + ": typeMismatch at version: ", false},
        {"deep nesting", R"({"version":1,"name":"P","switches":)" + std::string(100000, '['),
         prefix + ": dataCorrupted at top level: ", false},
        {"invalid UTF-8", "{\"version\":1,\"name\":\"\xFF\",\"switches\":[]}",
         prefix + ": dataCorrupted at top level: ", false},
        {"empty name", R"({"version":1,"name":"","switches":[]})", "Preset name must not be empty", true},
        {"version 2", R"({"version":2,"name":"P","switches":[]})",
         "Unsupported preset version: 2; expected 1", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        std::filesystem::remove(path("x"));
        const std::string message = loadFailure(write("x", testCase.content));
        if (testCase.wholeMessage) {
            EXPECT_EQ(message, testCase.message);
        } else {
            // Prefix cases end after ": ", so the parser's own detail text is left unchecked.
            EXPECT_EQ(message.substr(0, testCase.message.size()), testCase.message);
        }
    }
}

TEST_F(PresetFile, LoadOfAMissingFileIsTheFileError) {
    // A missing file must surface as the file error with ENOENT, not as a preset message.
    EXPECT_EQ(loadErrno(path("absent.json")), ENOENT);
}

TEST_F(PresetFile, LoadRefusesFilesThatAreNotRegularWithoutHanging) {
    std::filesystem::create_directory(path("folder"));
    // A FIFO with no writer could block on open, and /dev/zero never ends. Load must refuse both,
    // and a folder, by file type alone with one fixed message.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    for (const auto& file : {path("folder"), path("pipe"), std::filesystem::path("/dev/zero")}) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(loadFailure(file), "Choose a regular Tambrook preset, setlist or library file.");
    }
}
