/*
 * Checks application info in two ways: the typed lookups (infoText, infoBoolean, infoInteger) over
 * an ApplicationInfo, and the CMake script WriteApplicationInfo.cmake, which turns build settings
 * into an include file of typed entries. writeEntries runs that script in script mode through
 * runProgram, fixing the project version at 1.4.0, and writes entries.inc into a temporary folder.
 * The tests then check the file's text, or the script's exit status and error output. The
 * compiled-in info is checked only in builds made without a build number.
 */
#include "Shell/ApplicationInfo.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

namespace updatetest {
namespace {

// A lookup returns a value only when the stored alternative has the asked type. The text "true" is
// no Boolean, the Boolean true is no integer, and the integer 0 is no text.
TEST(ApplicationInfo, ReadsAnEntryOnlyAsItsOwnType) {
    const ApplicationInfo info = {
        {"text", std::string("true")},
        {"flag", true},
        {"number", std::int64_t{0}},
    };
    EXPECT_EQ(infoText(info, "text"), "true");
    EXPECT_EQ(infoBoolean(info, "text"), std::nullopt);
    EXPECT_EQ(infoBoolean(info, "flag"), true);
    EXPECT_EQ(infoInteger(info, "flag"), std::nullopt);
    EXPECT_EQ(infoInteger(info, "number"), 0);
    EXPECT_EQ(infoText(info, "number"), std::nullopt);
    // A missing key gives the same nullopt as a type mismatch, so callers cannot tell the two
    // apart.
    EXPECT_EQ(infoText(info, "missing"), std::nullopt);
}

TEST(ApplicationInfo, BuildWithoutABuildNumberHasNoUpdateSupportOrDonationEntriesButNamesHostAndCopyright) {
    const ApplicationInfo& info = compiledApplicationInfo();
    // CFBundleVersion is present only when a build number was given, and such builds are checked
    // by the generated-file tests below instead.
    if (infoText(info, "CFBundleVersion")) {
        GTEST_SKIP() << "a packaging build";
    }
    for (const char* key : {"CFBundleShortVersionString", "OstrelUpdateFeedURL", "OstrelUpdateChannel",
                            "OstrelUpdatePublicEDKey", "OstrelUpdateRequireSignedFeed",
                            "OstrelUpdateVerifyBeforeExtraction", "OstrelUpdateSignedFeedFailureExpiration",
                            "OstrelSupportURL", "OstrelSupportEmail", "OstrelDonationURL"}) {
        // Streaming the key names the failing entry, because the loop otherwise reports every
        // failure the same way.
        EXPECT_FALSE(info.contains(key)) << key;
    }
    // value_or("") turns a missing entry into empty text, so an absent host and an empty host both
    // fail.
    EXPECT_FALSE(infoText(info, "OstrelUpdateHost").value_or("").empty());
    EXPECT_NE(infoText(info, "NSHumanReadableCopyright").value_or("").find("Kestrova Labs"),
              std::string::npos);
}

// Runs the entry-writing script with the given -D settings and returns its exit status and output;
// the output file is entries.inc in the given folder.
servicetest::ProgramResult writeEntries(const TemporaryFolder& folder,
                                        const std::vector<std::string>& settings) {
    std::vector<std::string> command = {MIDI_SERVICE_CMAKE, "-DOUTPUT=" + folder.file("entries.inc"),
                                        "-DPROJECT_VERSION=1.4.0"};
    // The test's settings go before -P, because CMake applies -D options only when they come ahead
    // of the script it runs.
    command.insert(command.end(), settings.begin(), settings.end());
    command.push_back("-P");
    command.push_back(std::string(MIDI_SERVICE_SOURCE_ROOT) + "/cmake/WriteApplicationInfo.cmake");
    return servicetest::runProgram(command);
}

// A packaging build writes each setting as one initializer line whose value form shows its type:
// std::string(...) for text, true or false for a Boolean, and std::int64_t{...} for an integer.
TEST(ApplicationInfo, PackagingBuildWritesEachEntryWithItsType) {
    const TemporaryFolder folder;
    // The feed address holds a quote and a backslash, which the expected line shows escaped inside
    // the generated C++ string literal. The support email, with two at signs, is written as given.
    const servicetest::ProgramResult result = writeEntries(
        folder, {"-DOSTREL_BUILD_NUMBER=52", "-DOSTREL_UPDATE_FEED_URL=https://h/a\"b\\c",
                 "-DOSTREL_UPDATE_CHANNEL=stable", "-DOSTREL_UPDATE_REQUIRE_SIGNED_FEED=true",
                 "-DOSTREL_UPDATE_VERIFY_BEFORE_EXTRACTION=false", "-DOSTREL_UPDATE_FAILURE_EXPIRATION=0",
                 "-DOSTREL_SUPPORT_EMAIL=help@x@y", "-DOSTREL_SUPPORT_URL=https://help.example/ask",
                 "-DOSTREL_COPYRIGHT=© 2031 Z"});
    // ASSERT stops the test here, so a failed run shows its standard error instead of ten missing
    // lines.
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    // value_or("") makes a missing file fail every find below rather than end the test.
    const std::string entries = readFile(folder.file("entries.inc")).value_or("");
    for (const char* line : {
             R"({"CFBundleShortVersionString", ApplicationInfoValue{std::string("1.4.0")}},)",
             R"({"CFBundleVersion", ApplicationInfoValue{std::string("52")}},)",
             R"({"OstrelUpdateFeedURL", ApplicationInfoValue{std::string("https://h/a\"b\\c")}},)",
             R"({"OstrelUpdateChannel", ApplicationInfoValue{std::string("stable")}},)",
             R"({"OstrelUpdateRequireSignedFeed", ApplicationInfoValue{true}},)",
             R"({"OstrelUpdateVerifyBeforeExtraction", ApplicationInfoValue{false}},)",
             R"({"OstrelUpdateSignedFeedFailureExpiration", ApplicationInfoValue{std::int64_t{0}}},)",
             R"({"OstrelSupportEmail", ApplicationInfoValue{std::string("help@x@y")}},)",
             R"({"OstrelSupportURL", ApplicationInfoValue{std::string("https://help.example/ask")}},)",
             R"({"NSHumanReadableCopyright", ApplicationInfoValue{std::string("© 2031 Z")}},)",
         }) {
        EXPECT_NE(entries.find(line), std::string::npos) << line << "\n" << entries;
    }
    // The public key was never set, so its entry must be missing, not written empty.
    EXPECT_EQ(entries.find("OstrelUpdatePublicEDKey"), std::string::npos) << "an unset entry is left out";
}

TEST(ApplicationInfo, BuildSettingsOutsideTheirTypeOrUpdatesWithoutBuildNumberStopTheBuild) {
    // Each case pairs failing settings with text expected in standard error. Update settings
    // without a build number stop the build. "052" and "+52" show that the build number must be
    // bare digits with no leading zero or sign. "yes" and "1" are not Booleans, "0.5" is not an
    // integer, and a tab counts as a control character.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-DOSTREL_UPDATE_CHANNEL=stable"}, "need OSTREL_BUILD_NUMBER"},
        {{"-DOSTREL_UPDATE_PUBLIC_KEY=abc", "-DOSTREL_UPDATE_FAILURE_EXPIRATION=0"},
         "need OSTREL_BUILD_NUMBER"},
        {{"-DOSTREL_BUILD_NUMBER=052"}, "OSTREL_BUILD_NUMBER must be a decimal number"},
        {{"-DOSTREL_BUILD_NUMBER=+52"}, "OSTREL_BUILD_NUMBER must be a decimal number"},
        {{"-DOSTREL_BUILD_NUMBER=52", "-DOSTREL_UPDATE_REQUIRE_SIGNED_FEED=yes"}, "is a Boolean entry"},
        {{"-DOSTREL_BUILD_NUMBER=52", "-DOSTREL_UPDATE_VERIFY_BEFORE_EXTRACTION=1"}, "is a Boolean entry"},
        {{"-DOSTREL_BUILD_NUMBER=52", "-DOSTREL_UPDATE_FAILURE_EXPIRATION=0.5"}, "is an integer entry"},
        {{"-DOSTREL_BUILD_NUMBER=52", "-DOSTREL_UPDATE_FEED_URL=a\tb"}, "holds a control character"},
        {{"-DOSTREL_BUILD_NUMBER=52", "-DOSTREL_UPDATE_PUBLIC_KEY=abc"},
         "must be the base64 text of a 32-byte"},
        {{"-DOSTREL_BUILD_NUMBER=52",
          "-DOSTREL_UPDATE_PUBLIC_KEY=B07oPuGeWbexzEOLesml2kyjV9gxdqERF908mUyZ6l5="},
         "must be the base64 text of a 32-byte"},
    };
    // A fresh folder for each case, so an output file left by one case cannot satisfy the next
    // case's check.
    for (const auto& [settings, text] : cases) {
        const TemporaryFolder folder;
        const servicetest::ProgramResult result = writeEntries(folder, settings);
        EXPECT_NE(result.exitStatus, 0) << settings.front();
        EXPECT_NE(result.standardError.find(text), std::string::npos)
            << settings.front() << ": " << result.standardError;
        // A failed run must leave no entries.inc behind, so no partial entry file remains.
        EXPECT_FALSE(readFile(folder.file("entries.inc"))) << settings.front();
    }
}

} // namespace
} // namespace updatetest
