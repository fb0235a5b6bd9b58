/*
 * Tests decoding of base64 keys and signatures and the signature check: only the exact canonical
 * text of a 32-byte key decodes, and a signature verifies only for the bytes and key it was made
 * with.
 */
#include "UpdateSignature.h"
#include "VerifierTestSupport.h"

#include <gtest/gtest.h>

namespace verifiertest {
namespace {

TEST(UpdateSignature, DecodesOnlyTheCanonicalBase64OfTheExactSize) {
    const std::string key = TEST_UPDATE_PUBLIC_KEY;
    std::string spareBits = key;
    spareBits[42] = 'h'; // 'g' with a spare bit set: the same bytes written another way
    ASSERT_EQ(key[42], 'g');
    // Besides the valid key, each row breaks one rule: a missing or extra padding sign, a line
    // break, a space, a URL-safe alphabet character, 33 or 31 bytes, or an empty text.
    const std::vector<std::pair<std::string, bool>> cases = {
        {key, true},
        {spareBits, false},
        {key.substr(0, 43), false},
        {key + "=", false},
        {key.substr(0, 20) + "\n" + key.substr(20), false},
        {" " + key.substr(1), false},
        {key.substr(0, 10) + "-" + key.substr(11), false},
        {key.substr(0, 10) + "_" + key.substr(11), false},
        {encodeBase64(std::vector<unsigned char>(33, 1)), false},
        {encodeBase64(std::vector<unsigned char>(31, 1)), false},
        {"", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(decodeUpdatePublicKey(text).has_value(), valid) << text;
    }
    EXPECT_EQ(decodeUpdatePublicKey(key), TestKey::compiledIn().publicKey);
}

TEST(UpdateSignature, VerifiesExactlyTheSignedBytesWithTheSigningKey) {
    const TestKey& key = TestKey::compiledIn();
    const std::string message = "package bytes";
    const UpdateSignature signature = *decodeUpdateSignature(key.sign(message));
    // Views the string's bytes as unsigned char without copying; the string must outlive the span,
    // which holds within each call.
    const auto bytes = [](const std::string& text) {
        return std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    };
    EXPECT_TRUE(verifyUpdateSignature(bytes(message), signature, key.publicKey));
    EXPECT_FALSE(verifyUpdateSignature(bytes(message + " "), signature, key.publicKey));
    EXPECT_FALSE(verifyUpdateSignature(bytes(message.substr(1)), signature, key.publicKey));
    UpdatePublicKey otherKey = key.publicKey;
    // Flipping one bit of the public key is enough for the same signature to fail.
    otherKey[0] ^= 1;
    EXPECT_FALSE(verifyUpdateSignature(bytes(message), signature, otherKey));
}

} // namespace
} // namespace verifiertest
