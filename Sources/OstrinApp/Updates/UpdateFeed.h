#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The namespace of the update feed's own elements (Packaging/UPDATE-FEED.md describes the format).
inline constexpr std::string_view updateFeedNamespace = "urn:org.kestrova.ostrel:updates:1";

// One item of the update feed, as written; the package gate judges the address, channel and build.
struct UpdateFeedItem {
    std::string build;
    std::string displayVersion;
    // Absent when the item names no channel.
    std::optional<std::string> channel;
    std::string packageAddress;
    // The package's exact size in bytes: at least 1, at most maximumUpdatePackageBytes.
    std::uint64_t length = 0;
    // Canonical base64 of the 64-byte Ed25519 signature of the package's bytes.
    std::string signature;

    bool operator==(const UpdateFeedItem&) const = default;
};

// A feed that does not read as an update feed; `what()` says why.
class UpdateFeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the feed's items in document order. The document must be UTF-8 XML without a document type
// (and so without entity declarations), nested at most a few levels deep, with an RSS 2.0 root and
// one channel; every item needs its build number, display version and enclosure exactly once, and its
// channel at most once. Throws UpdateFeedError.
std::vector<UpdateFeedItem> parseUpdateFeed(std::string_view document);
