#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// One value of the application's Info table. Each entry has its type, so that a reader that wants a
// Boolean finds nothing in an entry that holds the text "true".
using ApplicationInfoValue = std::variant<bool, std::int64_t, std::string>;

// The application's Info table: entries by key, set when the build is configured
// (cmake/ApplicationInfo.cmake). Readers take it as a value so that tests can hand them their own.
using ApplicationInfo = std::map<std::string, ApplicationInfoValue, std::less<>>;

namespace ApplicationInfoKeys {

// Set by packaging builds only: the product version and the build number, as text.
inline constexpr std::string_view shortVersion = "CFBundleShortVersionString";
inline constexpr std::string_view bundleVersion = "CFBundleVersion";
// The update entries, set by packaging builds only.
inline constexpr std::string_view updateChannel = "OstrelUpdateChannel";
inline constexpr std::string_view updateFeedURL = "OstrelUpdateFeedURL";
inline constexpr std::string_view updatePublicKey = "OstrelUpdatePublicEDKey";
inline constexpr std::string_view updateRequireSignedFeed = "OstrelUpdateRequireSignedFeed";
inline constexpr std::string_view updateVerifyBeforeExtraction = "OstrelUpdateVerifyBeforeExtraction";
inline constexpr std::string_view updateFailureExpiration = "OstrelUpdateSignedFeedFailureExpiration";
// Set by every build.
inline constexpr std::string_view updateHost = "OstrelUpdateHost";
inline constexpr std::string_view copyright = "NSHumanReadableCopyright";
// Set only when a support address is configured (every package has one).
inline constexpr std::string_view supportEmail = "OstrelSupportEmail";
// Set only when a support page is configured.
inline constexpr std::string_view supportURL = "OstrelSupportURL";
// The maker's donation page, opened from the Help menu; set only when configured (every package has
// one).
inline constexpr std::string_view donationURL = "OstrelDonationURL";

} // namespace ApplicationInfoKeys

// The table compiled into this build.
const ApplicationInfo& compiledApplicationInfo();

// An entry's value when it is present and of the asked type; nothing otherwise.
std::optional<std::string> infoText(const ApplicationInfo& info, std::string_view key);
std::optional<bool> infoBoolean(const ApplicationInfo& info, std::string_view key);
std::optional<std::int64_t> infoInteger(const ApplicationInfo& info, std::string_view key);

// The Debian architecture this build was made for ("amd64", "arm64", ...).
std::string_view debianArchitecture() noexcept;
