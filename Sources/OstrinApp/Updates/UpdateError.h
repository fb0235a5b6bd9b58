#pragma once

#include <string>
#include <string_view>

// An error handed between the update engine and the update controller: a domain, a code and the
// description that may be shown.
struct UpdateError {
    std::string domain;
    int code = 0;
    std::string description;

    bool operator==(const UpdateError&) const = default;
};

// The update engine's own errors.
namespace UpdateEngineError {

inline constexpr std::string_view domain = "Tambrook.UpdateEngine";

enum class Code : int {
    notConfigured = 1,      // the controller named no feed
    transferFailed = 2,     // a fetch failed: network, TLS, status, size, time-out, refused address
    feedNotVerified = 3,    // the feed's signature is missing or not the key's signature of the feed
    feedMalformed = 4,      // the feed does not read as an update feed
    packageRefused = 5,     // a downloaded package of the wrong length or without the key's signature
    installationFailed = 6, // the root-side installer refused or failed
    noUpdateSelected = 7,   // an install was asked for without an update found
    cancelled = 1001,       // the user or the application stopped the work; nothing to report
};

UpdateError make(Code code, std::string description);
bool isCancel(const UpdateError& error) noexcept;

} // namespace UpdateEngineError
