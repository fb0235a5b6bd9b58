/*
 * Checks the gate that decides whether updates are configured and which addresses and packages
 * they may use. make() should give settings only when every update entry of the application info
 * is exactly as expected and the build channel is "release". allowed() should admit only plain
 * https addresses under the stable prefix on the update host. acceptsPackage() should admit only
 * package names for a strictly newer build on this architecture. The table tests each start from
 * configuredInfo, change a single thing, and print the row's description when a row fails.
 */
#include "UpdateTestSupport.h"
#include "Updates/OstrelUpdateSettings.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>

namespace updatetest {
namespace {

// The host comes from the code under test, so the expected addresses follow whatever host it
// names.
const std::string host = OstrelUpdateSettings::updateHost();
// Each address meant to pass starts with this prefix, and the refused ones alter one piece of it.
const std::string prefix = "https://" + host + "/ostrel-updates/stable/";

// The same 32 bytes written with spare bits set in the last character, which decodes alike.
std::string withSpareBitsSet(std::string key) {
    // A character's position in this base64 alphabet is its 6-bit value.
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // A 32-byte key takes 44 base64 characters with one '=' of padding. The 43 data characters
    // carry 258 bits, so the one at index 42 has two low bits that hold no data.
    const std::size_t index = alphabet.find(key[42]);
    // Clearing the two spare bits and then setting the lowest one gives a different character for
    // the same bytes. Value 0 ('A') becomes 1 ('B'), and value 4 ('E') becomes 5 ('F'). The table
    // expects make() to refuse this spelling.
    key[42] = alphabet[(index & ~std::size_t{3}) | 1];
    return key;
}

// The lambda takes unsigned char so toupper is never handed a negative value. The result is a host
// that differs from the real one only in letter case.
std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The unchanged info with build channel "release" is the passing case. The settings must expose
// the appcast under the prefix, the channel "stable" and the very key text that was configured.
TEST(OstrelUpdateSettings, ConfiguredByTheUpdateEntriesOfAReleaseBuild) {
    const TestKeyPair key = TestKeyPair::generate();
    const std::optional<OstrelUpdateSettings> settings =
        OstrelUpdateSettings::make(configuredInfo(key.publicKeyText()), "release");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->feed(), "https://" + host + "/ostrel-updates/stable/appcast.xml");
    EXPECT_EQ(settings->channel(), "stable");
    EXPECT_EQ(settings->signingKey(), key.publicKeyText());
}

TEST(OstrelUpdateSettings, AnyWrongEntryLeavesUpdatesNotConfigured) {
    const std::string validKey = TestKeyPair::generate().publicKeyText();
    // buildChannel defaults to "release", so only the last two rows test the kind of build. Every
    // other row tests one entry.
    struct Case {
        const char* shows;
        std::function<void(ApplicationInfo&)> change;
        std::string buildChannel = "release";
    };
    // Both helpers return closures that hold their own copies of key and value, so each row keeps
    // its change after the helper returns.
    const auto set = [](std::string key, ApplicationInfoValue value) {
        return [key, value](ApplicationInfo& info) { info[key] = value; };
    };
    const auto remove = [](std::string key) { return [key](ApplicationInfo& info) { info.erase(key); }; };
    // The rows require a key of exactly 44 canonical characters with no whitespace, given as text.
    // The feed must be the exact https address with a lower-case host, no explicit port, and the
    // name appcast.xml. The flags must be Booleans, not text or integers. The expiration and
    // channel entries must be present with the right type and value, and the channel must be
    // lower-case "stable".
    const std::vector<Case> cases = {
        {"a key of 32 zero bytes", set("OstrelUpdatePublicEDKey", std::string(43, 'A') + "=")},
        {"a key with spare bits set", set("OstrelUpdatePublicEDKey", withSpareBitsSet(validKey))},
        {"a key of 43 characters", set("OstrelUpdatePublicEDKey", validKey.substr(0, 43))},
        {"a key of 45 characters", set("OstrelUpdatePublicEDKey", validKey + "A")},
        {"a key with a line break",
         set("OstrelUpdatePublicEDKey", validKey.substr(0, 20) + "\n" + validKey.substr(20))},
        {"a key given as a Boolean", set("OstrelUpdatePublicEDKey", true)},
        {"no key", remove("OstrelUpdatePublicEDKey")},
        {"a feed naming port 443",
         set("OstrelUpdateFeedURL", "https://" + host + ":443/ostrel-updates/stable/appcast.xml")},
        {"a feed with the host in capitals",
         set("OstrelUpdateFeedURL", "https://" + upperCase(host) + "/ostrel-updates/stable/appcast.xml")},
        {"a feed over http",
         set("OstrelUpdateFeedURL", "http://" + host + "/ostrel-updates/stable/appcast.xml")},
        {"a feed of another name", set("OstrelUpdateFeedURL", prefix + "appcast2.xml")},
        {"a feed that is no address", set("OstrelUpdateFeedURL", std::string("not an address"))},
        {"no feed", remove("OstrelUpdateFeedURL")},
        {"require-signed as text", set("OstrelUpdateRequireSignedFeed", std::string("true"))},
        {"require-signed false", set("OstrelUpdateRequireSignedFeed", false)},
        {"require-signed as the integer 1", set("OstrelUpdateRequireSignedFeed", std::int64_t{1})},
        {"no verify-before-extraction", remove("OstrelUpdateVerifyBeforeExtraction")},
        {"verify-before-extraction false", set("OstrelUpdateVerifyBeforeExtraction", false)},
        {"an expiration of 1", set("OstrelUpdateSignedFeedFailureExpiration", std::int64_t{1})},
        {"an expiration as text", set("OstrelUpdateSignedFeedFailureExpiration", std::string("0"))},
        {"an expiration as a Boolean", set("OstrelUpdateSignedFeedFailureExpiration", false)},
        {"no expiration", remove("OstrelUpdateSignedFeedFailureExpiration")},
        {"another update channel", set("OstrelUpdateChannel", std::string("beta"))},
        {"the channel in capitals", set("OstrelUpdateChannel", std::string("Stable"))},
        {"no update channel", remove("OstrelUpdateChannel")},
        {"a development build", [](ApplicationInfo&) {}, "development"},
        {"a build of an empty channel", [](ApplicationInfo&) {}, ""},
    };
    for (const Case& row : cases) {
        // A fresh info for each row keeps one row's change from leaking into the next.
        ApplicationInfo info = configuredInfo(validKey);
        row.change(info);
        EXPECT_FALSE(OstrelUpdateSettings::make(info, row.buildChannel)) << row.shows;
    }
}

// allowed() is static and needs no settings object. Each row changes one part of an allowed
// address: scheme case, host or a longer host that merely starts with it, port, user info, an
// empty or filled query or fragment, a percent escape, an empty, "." or ".." segment, path case, a
// space or newline, or an empty string.
TEST(OstrelUpdateSettings, AllowsOnlyPlainHttpsAddressesOnTheHostUnderTheChannelPrefix) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {prefix + "appcast.xml", true},
        {prefix + "Tambrook-1.4.0-52-amd64-MIDI.deb", true},
        {prefix + "sub/file", true}, // the gate for packages refuses it; the address itself is fine
        {"http://" + host + "/ostrel-updates/stable/appcast.xml", false},
        {"HTTPS://" + host + "/ostrel-updates/stable/appcast.xml", false},
        {"https://other.example/ostrel-updates/stable/appcast.xml", false},
        {"https://" + host + ".evil.example/ostrel-updates/stable/appcast.xml", false},
        {"https://" + host + ":443/ostrel-updates/stable/appcast.xml", false},
        {"https://" + host + ":/ostrel-updates/stable/appcast.xml", false},
        {"https://user@" + host + "/ostrel-updates/stable/appcast.xml", false},
        {"https://user:secret@" + host + "/ostrel-updates/stable/appcast.xml", false},
        {prefix + "appcast.xml?", false},
        {prefix + "appcast.xml?a=1", false},
        {prefix + "appcast.xml#", false},
        {prefix + "appcast.xml#part", false},
        {prefix + "app%63ast.xml", false},
        {"https://" + host + "/ostrel-updates//stable/appcast.xml", false},
        {prefix + "./appcast.xml", false},
        {prefix + "../stable/appcast.xml", false},
        {"https://" + host + "/ostrel-updates/beta/appcast.xml", false},
        {"https://" + host + "/Ostrel-updates/stable/appcast.xml", false},
        {"https://" + host, false},
        {prefix + "app cast.xml", false},
        {prefix + "appcast.xml\n", false},
        {"", false},
    };
    for (const auto& [address, allowed] : cases) {
        EXPECT_EQ(OstrelUpdateSettings::allowed(address), allowed) << address;
    }
}

TEST(OstrelUpdateSettings, PackageGateAcceptsOnlyNewerBuildsOfThisProductChannelAndArchitecture) {
    // The package names are built for the architecture of the machine running the tests, so one
    // row can pick whichever of amd64 and arm64 this machine is not.
    const std::string architecture(debianArchitecture());
    const std::optional<OstrelUpdateSettings> settings =
        OstrelUpdateSettings::make(configuredInfo(TestKeyPair::generate().publicKeyText()), "release");
    ASSERT_TRUE(settings);
    struct Case {
        const char* shows;
        std::string address;
        std::optional<std::string> channel;
        std::string build;
        std::string currentBuild;
        bool accepted;
    };
    // The one correct name for build 52. Most rows change one thing in it, or in the offered or
    // running build.
    const std::string good = prefix + packageName("1.4.0", "52");
    // Builds compare as unsigned 64-bit numbers with no sign or leading zeros. For example, 52
    // over 51 passes, while 52 over 52 or 53 fails. 18446744073709551615, which is 2^64-1, passes,
    // but one more is refused. The build in the file name must equal the offered build. Major
    // version 2 and zero-padded minor or patch parts are refused, and so are lower-case product
    // names, other suffixes, deeper folders and a missing or different channel.
    const std::vector<Case> cases = {
        {"build 52 over 51", good, "stable", "52", "51", true},
        {"build 52 over 52", good, "stable", "52", "52", false},
        {"build 52 over 53", good, "stable", "52", "53", false},
        {"an Ostrel- name", prefix + "Ostrel-1.4.0-52-" + architecture + "-MIDI.deb", "stable", "52", "51",
         true},
        {"a lower-case tambrook- name", prefix + "tambrook-1.4.0-52-" + architecture + "-MIDI.deb", "stable",
         "52", "51", false},
        {"a lower-case ostrel- name", prefix + "ostrel-1.4.0-52-" + architecture + "-MIDI.deb", "stable",
         "52", "51", false},
        {"running build 0 and build 1", prefix + packageName("1.0.0", "1"), "stable", "1", "0", true},
        {"build 052", prefix + packageName("1.4.0", "052"), "stable", "052", "51", false},
        {"build +52", prefix + packageName("1.4.0", "+52"), "stable", "+52", "51", false},
        {"an empty build", prefix + packageName("1.4.0", ""), "stable", "", "51", false},
        {"a running build of 051", good, "stable", "52", "051", false},
        {"a build beyond 64 bits", prefix + packageName("1.4.0", "18446744073709551616"), "stable",
         "18446744073709551616", "51", false},
        {"the largest build", prefix + packageName("1.4.0", "18446744073709551615"), "stable",
         "18446744073709551615", "51", true},
        {"major version 2", prefix + packageName("2.0.0", "52"), "stable", "52", "51", false},
        {"minor version 04", prefix + packageName("1.04.0", "52"), "stable", "52", "51", false},
        {"patch version 00", prefix + packageName("1.4.00", "52"), "stable", "52", "51", false},
        {"a name carrying build 53 offered as 52", prefix + packageName("1.4.0", "53"), "stable", "52", "51",
         false},
        {"another architecture",
         prefix + "Tambrook-1.4.0-52-" + (architecture == "arm64" ? "amd64" : "arm64") + "-MIDI.deb",
         "stable", "52", "51", false},
        {"an installer package of the other system", prefix + "Tambrook-1.4.0-52-arm64-MIDI-NOTARIZED.pkg",
         "stable", "52", "51", false},
        {"a .deb.sig", good + ".sig", "stable", "52", "51", false},
        {"one folder deeper", prefix + "extra/" + packageName("1.4.0", "52"), "stable", "52", "51", false},
        {"a percent escape", prefix + "Tambrook-1.4.0-52-" + architecture + "-MIDI%2Edeb", "stable", "52",
         "51", false},
        {"a double slash", "https://" + host + "/ostrel-updates/stable//" + packageName("1.4.0", "52"),
         "stable", "52", "51", false},
        {"a . component", prefix + "./" + packageName("1.4.0", "52"), "stable", "52", "51", false},
        {"a .. component", prefix + "../stable/" + packageName("1.4.0", "52"), "stable", "52", "51", false},
        {"a query", good + "?x=1", "stable", "52", "51", false},
        {"a fragment", good + "#x", "stable", "52", "51", false},
        {"no channel", good, std::nullopt, "52", "51", false},
        {"another channel", good, "beta", "52", "51", false},
        {"another host", "https://other.example/ostrel-updates/stable/" + packageName("1.4.0", "52"),
         "stable", "52", "51", false},
        {"the prefix itself", prefix, "stable", "52", "51", false},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(settings->acceptsPackage(row.address, row.channel, row.build, row.currentBuild),
                  row.accepted)
            << row.shows << ": " << row.address;
    }
}

// The domain, code 1 and message are compared together, so changing any one of them fails this
// test.
TEST(OstrelUpdateSettings, RefusalNamesTheUpdateChannel) {
    EXPECT_EQ(
        OstrelUpdateSettings::refusal(),
        (UpdateError{"Ostrel.UpdateChannel", 1, "This update does not belong to this update channel."}));
}

// Only a text CFBundleVersion is used. A missing entry and an integer one both give "0", and the
// rows above show that build 1 counts as newer than 0.
TEST(OstrelUpdateSettings, RunningBuildIsTheTextOfCFBundleVersionOrZero) {
    EXPECT_EQ(OstrelUpdateSettings::currentBuild({{"CFBundleVersion", std::string("52")}}), "52");
    EXPECT_EQ(OstrelUpdateSettings::currentBuild({}), "0");
    EXPECT_EQ(OstrelUpdateSettings::currentBuild({{"CFBundleVersion", std::int64_t{52}}}), "0");
}

} // namespace
} // namespace updatetest
