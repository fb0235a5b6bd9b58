/*
 * Splits an address into scheme, authority parts, path, query and fragment by plain text search,
 * after checking every character. The fragment is cut off first and the query next, so a "?" after
 * "#" stays in the fragment. Only then is the authority, if there is one, split into user
 * information, host and port.
 */
#include "Updates/UpdateAddress.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

bool isAlpha(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z');
}

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

bool isHexadecimal(char character) {
    return isDigit(character) || (character >= 'A' && character <= 'F') ||
           (character >= 'a' && character <= 'f');
}

// The characters an address may hold at all: unreserved, reserved and "%".
bool isAddressCharacter(char character) {
    static constexpr std::string_view others = "-._~:/?#[]@!$&'()*+,;=%";
    return isAlpha(character) || isDigit(character) || others.find(character) != std::string_view::npos;
}

bool isSchemeCharacter(char character) {
    return isAlpha(character) || isDigit(character) || character == '+' || character == '-' ||
           character == '.';
}

} // namespace

std::optional<UpdateAddress> UpdateAddress::parse(std::string_view text) {
    // A "%" needs two hexadecimal digits after it. "%41" passes, while a trailing "%4" fails
    // because index + 2 reaches the end.
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (!isAddressCharacter(text[index])) {
            return std::nullopt;
        }
        if (text[index] == '%' && (index + 2 >= text.size() || !isHexadecimal(text[index + 1]) ||
                                   !isHexadecimal(text[index + 2]))) {
            return std::nullopt;
        }
    }
    // The scheme is everything before the first colon and must start with a letter, so "1a:x" and
    // ":x" are both refused.
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text.front()) ||
        !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), isSchemeCharacter)) {
        return std::nullopt;
    }
    UpdateAddress address;
    address.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    const std::size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) {
        address.fragment = std::string(rest.substr(fragment + 1));
        rest = rest.substr(0, fragment);
    }
    const std::size_t query = rest.find('?');
    if (query != std::string_view::npos) {
        address.query = std::string(rest.substr(query + 1));
        rest = rest.substr(0, query);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Without a "/", the whole remainder is the authority and the path stays empty.
        const std::size_t pathStart = std::min(rest.find('/'), rest.size());
        std::string_view authority = rest.substr(0, pathStart);
        address.authority = std::string(authority);
        rest = rest.substr(pathStart);

        // The last "@" splits the user information from the host, so an earlier "@" stays in the
        // user part. Without a ":" in that part, the password stays absent.
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::string_view userInformation = authority.substr(0, at);
            const std::size_t separator = userInformation.find(':');
            address.user = std::string(userInformation.substr(0, separator));
            if (separator != std::string_view::npos) {
                address.password = std::string(userInformation.substr(separator + 1));
            }
            authority = authority.substr(at + 1);
        }
        // A bracketed literal holds colons of its own; the port follows the bracket.
        const std::size_t hostEnd = authority.starts_with('[') ? authority.find(']') : 0;
        if (hostEnd == std::string_view::npos) {
            return std::nullopt;
        }
        // For an unbracketed host, hostEnd is 0 and the first colon starts the port: "h:80" gives
        // host "h" and port "80". For "[::1]:80" the search starts at "]" and gives host "[::1]".
        // An unclosed "[" was refused just above.
        const std::size_t portColon = authority.find(':', hostEnd);
        if (portColon != std::string_view::npos) {
            address.port = std::string(authority.substr(portColon + 1));
            authority = authority.substr(0, portColon);
        }
        address.host = std::string(authority);
    }
    address.path = std::string(rest);
    return address;
}

std::string UpdateAddress::lastPathComponent() const {
    std::string_view trimmed = path;
    // Example: "/a/b//" trims to "/a/b" and gives "b"; "//" trims to "/" and gives empty; "b" with
    // no slash gives "b".
    while (trimmed.size() > 1 && trimmed.ends_with('/')) {
        trimmed.remove_suffix(1);
    }
    if (trimmed == "/") {
        return {};
    }
    const std::size_t slash = trimmed.rfind('/');
    return std::string(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}
