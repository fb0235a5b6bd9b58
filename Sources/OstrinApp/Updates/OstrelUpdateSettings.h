#pragma once

#include "Shell/ApplicationInfo.h"
#include "Updates/UpdateError.h"

#include <optional>
#include <string>
#include <string_view>

// Whether software updates are configured for the running build, and which packages may be offered:
// built once from the Info table and the build channel, or not at all when any rule fails (updates
// are then not configured). Every address is judged on its text as written, before anything parses
// or normalises it.
class OstrelUpdateSettings final {
public:
    // The build channel of packaging builds, the only one that has update settings.
    static constexpr std::string_view releaseBuildChannel = "release";
    // The one public update channel.
    static constexpr std::string_view stableChannel = "stable";
    // Where the channel's feed and packages live on the update host.
    static constexpr std::string_view packagePrefix = "/ostrel-updates/stable/";
    static constexpr std::string_view feedName = "appcast.xml";

    // The settings, or nothing when updates are not configured; nothing is reported either way.
    static std::optional<OstrelUpdateSettings> make(const ApplicationInfo& info,
                                                    std::string_view buildChannel);

    // The update host compiled into this build; empty when the build names none.
    static std::string updateHost();
    // True for a plain https address on the update host under the channel's prefix.
    static bool allowed(std::string_view address);
    // The error every refused update item gets.
    static UpdateError refusal();
    // The running build number: the Info table's CFBundleVersion text, "0" when it has none.
    static std::string currentBuild(const ApplicationInfo& info);

    // True when an offered item may be installed: its package address, its channel (absent when it
    // names none), its build number, and the running build number.
    bool acceptsPackage(std::string_view address, const std::optional<std::string>& channel,
                        std::string_view build, std::string_view currentBuild) const;

    const std::string& feed() const noexcept { return m_feed; }
    const std::string& channel() const noexcept { return m_channel; }
    // The public key exactly as the Info table gives it: canonical base64 of 32 bytes.
    const std::string& signingKey() const noexcept { return m_signingKey; }

private:
    OstrelUpdateSettings(std::string feed, std::string channel, std::string signingKey);

    std::string m_feed;
    std::string m_channel;
    std::string m_signingKey;
};

// True when the text is a canonical unsigned decimal number that fits 64 bits: digits only, no sign,
// no blanks, no leading zero except in "0" itself.
bool isCanonicalBuildNumber(std::string_view text);
