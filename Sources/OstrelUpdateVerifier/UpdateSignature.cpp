/*
 * Decodes the base64 texts of an update public key and signature, then checks a signature with
 * libsodium. decodeCanonicalBase64 accepts only the exact text the encoder itself would write for
 * the given number of bytes. decodeFixed copies the result into a fixed-size array for each type.
 * verifyUpdateSignature then checks a detached signature over the message.
 */
#include "UpdateSignature.h"

#include <sodium.h>

std::optional<std::vector<unsigned char>> decodeCanonicalBase64(std::string_view text,
                                                                std::size_t byteCount) {
    // The size check comes first. The encoded length counts the terminating zero, so a 64-byte
    // signature needs exactly 88 characters and a 32-byte key exactly 44.
    if (text.size() + 1 != sodium_base64_ENCODED_LEN(byteCount, sodium_base64_VARIANT_ORIGINAL)) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(byteCount);
    std::size_t decoded = 0;
    // No characters to ignore and no end pointer: the whole text must be the encoding.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &decoded, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        decoded != byteCount) {
        return std::nullopt;
    }
    // Re-encoding must give back the very text, so each byte string has exactly one accepted
    // spelling.
    if (encodeBase64(bytes) != text) {
        return std::nullopt;
    }
    return bytes;
}

std::string encodeBase64(std::span<const unsigned char> bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating zero
    return text;
}

namespace {

template <std::size_t Size>
std::optional<std::array<unsigned char, Size>> decodeFixed(std::string_view text) {
    const std::optional<std::vector<unsigned char>> bytes = decodeCanonicalBase64(text, Size);
    if (!bytes) {
        return std::nullopt;
    }
    // The decoder has already checked that exactly Size bytes were decoded, so the copy fills the
    // array exactly.
    std::array<unsigned char, Size> fixed{};
    std::copy(bytes->begin(), bytes->end(), fixed.begin());
    return fixed;
}

} // namespace

std::optional<UpdatePublicKey> decodeUpdatePublicKey(std::string_view text) {
    // This ties the array types to libsodium's sizes, so the build fails if they differ.
    static_assert(std::tuple_size_v<UpdatePublicKey> == crypto_sign_PUBLICKEYBYTES);
    return decodeFixed<crypto_sign_PUBLICKEYBYTES>(text);
}

std::optional<UpdateSignature> decodeUpdateSignature(std::string_view text) {
    static_assert(std::tuple_size_v<UpdateSignature> == crypto_sign_BYTES);
    return decodeFixed<crypto_sign_BYTES>(text);
}

bool verifyUpdateSignature(std::span<const unsigned char> message, const UpdateSignature& signature,
                           const UpdatePublicKey& key) noexcept {
    // A zero return means the signature is valid for this message and key; a message of any
    // length, empty included, is checked whole.
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}
