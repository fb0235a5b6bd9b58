/*
 * Checks the build information text byte for byte: one compact JSON line with its keys in
 * alphabetical order, the same on every call, with the types a parser should see, plus the shape
 * of the source fingerprint and the channel.
 */
#include "Build/OstrelBuild.h"

#include "JSON/StrictJSON.h"
#include <gtest/gtest.h>

TEST(BuildInformation, IsOneCompactLineWithTheSevenKeysInOrder) {
    const std::string text = OstrelBuild::informationJSON();
    // Only the channel and the fingerprint are spliced in from the build itself; every other value
    // is fixed by this test.
    const std::string expected =
        R"({"build":31,"channel":")" + std::string(OstrelBuild::channel()) +
        R"(","combinedAudioDevelopment":false,"midiInput":false,"protocolVersion":1,)" +
        R"("sourceFingerprint":")" + std::string(OstrelBuildIdentity::sourceFingerprint()) +
        R"(","version":"1.0.0"})";
    EXPECT_EQ(text, expected);
    // Any space, newline or tab would mean the text is no longer one compact line.
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);
    EXPECT_EQ(OstrelBuild::informationJSON(), text);

    const nlohmann::json parsed = zi3::parseJSON(text);
    EXPECT_TRUE(parsed["midiInput"].is_boolean());
    EXPECT_TRUE(parsed["combinedAudioDevelopment"].is_boolean());
    EXPECT_TRUE(parsed["build"].is_number_integer());
    EXPECT_TRUE(parsed["protocolVersion"].is_number_integer());
}

TEST(BuildInformation, FingerprintIsSixtyFourLowerCaseHexDigitsAndChannelALowerCaseLabel) {
    const std::string_view fingerprint = OstrelBuildIdentity::sourceFingerprint();
    EXPECT_EQ(fingerprint.size(), 64u);
    EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string_view::npos);

    const std::string_view channel = OstrelBuild::channel();
    EXPECT_FALSE(channel.empty());
    EXPECT_EQ(channel.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos);
}
