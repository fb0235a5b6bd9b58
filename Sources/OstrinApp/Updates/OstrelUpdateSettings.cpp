/*
 * Builds update settings only when the Info table, the build channel and the compiled update host
 * all agree, and judges offered packages against them. make checks the feed, the channel, the
 * signing key, three required flags and the exact feed text in turn, giving nothing on the first
 * failure. allowed judges any address as written text, and acceptsPackage adds the package-name
 * rules and requires a strictly newer build.
 */
#include "Updates/OstrelUpdateSettings.h"

#include "UpdateSignature.h"
#include "Updates/UpdateAddress.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <regex>

namespace {

constexpr std::string_view refusalDomain = "Ostrel.UpdateChannel";
constexpr int refusalCode = 1;
constexpr std::string_view refusalDescription = "This update does not belong to this update channel.";

// Packages are Debian packages named for the product, its version, the build and the architecture.
const std::regex& packageNamePattern() {
    static const std::regex pattern(R"(^(Tambrook|Ostrel)-[A-Za-z0-9.-]+\.deb$)");
    return pattern;
}

std::string escapedForPattern(std::string_view text) {
    std::string escaped;
    for (const char character : text) {
        // Each regex metacharacter gets a backslash so the architecture matches literally; for
        // example "a.b" becomes "a\.b" and no longer matches "axb".
        if (std::string_view(R"(\^$.|?*+()[]{})").find(character) != std::string_view::npos) {
            escaped.push_back('\\');
        }
        escaped.push_back(character);
    }
    return escaped;
}

// Built for each item: major version 1, minor and patch without leading zeros, the offered build
// number (already known to be digits only) and this build's architecture.
std::regex buildPackagePattern(std::string_view build) {
    // For example, build "42" matches "Ostrel-1.3.0-42-<arch>-MIDI.deb"; "Ostrel-1.03.0-…" or a
    // name with build "420" does not.
    return std::regex(R"(^(Tambrook|Ostrel)-1\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)-)" + std::string(build) +
                      "-" + escapedForPattern(debianArchitecture()) + R"(-MIDI\.deb$)");
}

std::optional<std::uint64_t> canonicalNumber(std::string_view text) {
    // "0" and "120" pass; "", "+1", " 1" and "007" do not.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports result_out_of_range above 18446744073709551615, so a 20-digit overflow
    // reads as nothing.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

bool isValidSigningKey(std::string_view key) {
    const std::optional<UpdatePublicKey> bytes = decodeUpdatePublicKey(key);
    // The key must decode and contain at least one non-zero byte.
    return bytes && std::any_of(bytes->begin(), bytes->end(), [](unsigned char byte) { return byte != 0; });
}

} // namespace

bool isCanonicalBuildNumber(std::string_view text) {
    return canonicalNumber(text).has_value();
}

OstrelUpdateSettings::OstrelUpdateSettings(std::string feed, std::string channel, std::string signingKey)
    : m_feed(std::move(feed)), m_channel(std::move(channel)), m_signingKey(std::move(signingKey)) {}

std::optional<OstrelUpdateSettings> OstrelUpdateSettings::make(const ApplicationInfo& info,
                                                               std::string_view buildChannel) {
    const std::optional<std::string> feed = infoText(info, ApplicationInfoKeys::updateFeedURL);
    if (!feed || !UpdateAddress::parse(*feed)) {
        return std::nullopt;
    }
    const std::optional<std::string> channel = infoText(info, ApplicationInfoKeys::updateChannel);
    if (!channel) {
        return std::nullopt;
    }
    const std::optional<std::string> key = infoText(info, ApplicationInfoKeys::updatePublicKey);
    if (!key || !isValidSigningKey(*key)) {
        return std::nullopt;
    }
    // Each of the three flags must equal exactly the value shown; any other value gives no
    // settings.
    if (infoBoolean(info, ApplicationInfoKeys::updateRequireSignedFeed) != true ||
        infoBoolean(info, ApplicationInfoKeys::updateVerifyBeforeExtraction) != true ||
        infoInteger(info, ApplicationInfoKeys::updateFailureExpiration) != 0) {
        return std::nullopt;
    }
    // Any other build or channel gets no settings, so settings imply a release build on the stable
    // channel.
    if (buildChannel != releaseBuildChannel || *channel != stableChannel) {
        return std::nullopt;
    }
    const std::string host = updateHost();
    if (host.empty() || *feed != "https://" + host + std::string(packagePrefix) + std::string(feedName) ||
        !allowed(*feed)) {
        return std::nullopt;
    }
    return OstrelUpdateSettings(*feed, *channel, *key);
}

std::string OstrelUpdateSettings::updateHost() {
    return infoText(compiledApplicationInfo(), ApplicationInfoKeys::updateHost).value_or("");
}

bool OstrelUpdateSettings::allowed(std::string_view text) {
    const std::optional<UpdateAddress> address = UpdateAddress::parse(text);
    const std::string host = updateHost();
    if (!address || address->scheme != "https") {
        return false;
    }
    if (!address->authority || host.empty() || address->host != host) {
        return false;
    }
    if (address->port || address->user || address->password || address->query || address->fragment) {
        return false;
    }
    // Percent escapes and empty path segments are refused outright, so no two accepted texts name
    // the same file.
    if (text.find('%') != std::string_view::npos || address->path.find("//") != std::string::npos) {
        return false;
    }
    // Walks the segments between slashes, one step past the last slash: "/a/b" yields "", "a" and
    // "b", and a trailing slash yields a final empty segment.
    std::size_t start = 0;
    while (start <= address->path.size()) {
        const std::size_t end = std::min(address->path.find('/', start), address->path.size());
        const std::string_view component = std::string_view(address->path).substr(start, end - start);
        if (component == "." || component == "..") {
            return false;
        }
        start = end + 1;
    }
    // The address must rebuild character for character from host and path, so any text the parser
    // accepted but spelled differently fails here.
    return text == "https://" + host + address->path && address->path.starts_with(packagePrefix);
}

UpdateError OstrelUpdateSettings::refusal() {
    return {std::string(refusalDomain), refusalCode, std::string(refusalDescription)};
}

std::string OstrelUpdateSettings::currentBuild(const ApplicationInfo& info) {
    return infoText(info, ApplicationInfoKeys::bundleVersion).value_or("0");
}

bool OstrelUpdateSettings::acceptsPackage(std::string_view text, const std::optional<std::string>& channel,
                                          std::string_view build, std::string_view currentBuild) const {
    if (!allowed(text) || !channel || *channel != m_channel) {
        return false;
    }
    // allowed has already parsed this text successfully, so address holds a value.
    const std::optional<UpdateAddress> address = UpdateAddress::parse(text);
    const std::string name = address->lastPathComponent();
    // The path must be the prefix plus the file name alone, so a package in a subfolder under the
    // prefix is refused.
    if (address->path != std::string(packagePrefix) + name ||
        !std::regex_search(name, packageNamePattern())) {
        return false;
    }
    const std::optional<std::uint64_t> offered = canonicalNumber(build);
    const std::optional<std::uint64_t> running = canonicalNumber(currentBuild);
    if (!offered || !running || !std::regex_search(name, buildPackagePattern(build))) {
        return false;
    }
    // Strictly newer only: running "120" accepts offered "121" but refuses "120"; a build with no
    // CFBundleVersion runs as "0".
    return *offered > *running;
}
