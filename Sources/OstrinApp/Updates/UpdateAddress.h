#pragma once

#include <optional>
#include <string>
#include <string_view>

// An address taken apart exactly as it is written: nothing decoded, no letter case changed, nothing
// normalised, so that a check on a part is a check on the text that a transfer will use.
struct UpdateAddress {
    std::string scheme;
    // Absent when the address has no "//" after its scheme.
    std::optional<std::string> authority;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::string host;
    // Present, possibly empty, whenever the authority names one (a ":" after the host).
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nothing when the text is no absolute address: no scheme, a character that no address may hold
    // (blanks, controls, quotes, non-ASCII, ...), or a "%" that does not begin an escape of two
    // hexadecimal digits.
    static std::optional<UpdateAddress> parse(std::string_view text);

    // The path's last name, trailing slashes ignored; empty for an empty path or "/".
    std::string lastPathComponent() const;
};
