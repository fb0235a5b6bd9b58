#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The largest update package that the application downloads and the installer takes, in bytes.
inline constexpr std::uint64_t maximumUpdatePackageBytes = TAMBROOK_UPDATE_PACKAGE_LIMIT;

// An Ed25519 public key and a detached signature, as the update feed and its packages are signed.
using UpdatePublicKey = std::array<unsigned char, 32>;
using UpdateSignature = std::array<unsigned char, 64>;

// The bytes of text written in the original base64 alphabet with padding, when it is exactly the
// canonical text of `byteCount` bytes: nothing but the encoding itself (no blanks or line breaks), and
// no bits beyond the last byte, so that encoding the bytes again gives the same text.
std::optional<std::vector<unsigned char>> decodeCanonicalBase64(std::string_view text, std::size_t byteCount);
std::string encodeBase64(std::span<const unsigned char> bytes);

std::optional<UpdatePublicKey> decodeUpdatePublicKey(std::string_view text);
std::optional<UpdateSignature> decodeUpdateSignature(std::string_view text);

// True when the signature is the key's signature of exactly these bytes.
bool verifyUpdateSignature(std::span<const unsigned char> message, const UpdateSignature& signature,
                           const UpdatePublicKey& key) noexcept;
