// HMAC-SHA256 against the cases of RFC 4231, and the sign-in proof against openssl's own HMAC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "znet_openssl_oracle.h"
#include "znet_sha256.h"

namespace {

struct HmacCase {
    const char *name;
    std::string key;
    std::string data;
    const char *mac;   // hexadecimal; a shorter one is compared as a truncated MAC
};

std::string bytes(int value, int count) { return std::string((size_t)count, (char)value); }

std::string counting_key(void) {
    std::string k;
    for (int i = 1; i <= 25; i++) k += (char)i;
    return k;
}

class Rfc4231 : public ::testing::TestWithParam<HmacCase> {};

TEST_P(Rfc4231, MacMatches) {
    const HmacCase &c = GetParam();
    char hex[65];
    znet_hmac_sha256_hex(c.key.data(), c.key.size(), c.data.data(), c.data.size(), hex);
    EXPECT_EQ(std::string(hex).substr(0, strlen(c.mac)), c.mac);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rfc4231,
    ::testing::Values(
        HmacCase{"case1", bytes(0x0b, 20), "Hi There",
                 "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        HmacCase{"case2", "Jefe", "what do ya want for nothing?",
                 "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        HmacCase{"case3", bytes(0xaa, 20), bytes(0xdd, 50),
                 "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        HmacCase{"case4", counting_key(), bytes(0xcd, 50),
                 "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        HmacCase{"case5_truncated", bytes(0x0c, 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        HmacCase{"case6_long_key", bytes(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
                 "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        HmacCase{"case7_long_key_and_data", bytes(0xaa, 131),
                 "This is a test using a larger than block-size key and a larger than block-size data. The key "
                 "needs to be hashed before being used by the HMAC algorithm.",
                 "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(Sha256, ProofMatchesOpensslKeyedWithTheSecretsHexDigest) {
    const std::string secret = "s3cr3t-account-secret with spaces", nonce = "nonce-7f3a9c";
    uint8_t digest[32];
    char key[65], proof[65];
    znet_sha256_compute(secret.data(), secret.size(), digest);
    znet_sha256_hex(digest, key);
    EXPECT_EQ(std::string(key), openssl_sha256(secret));
    znet_hmac_sha256_hex(key, 64, nonce.data(), nonce.size(), proof);
    EXPECT_EQ(std::string(proof), openssl_sha256(nonce, key));
}

TEST(Sha256, PiecesHashAsTheWhole) {
    const std::string text(1000, 'q');
    uint8_t whole[32], pieces[32];
    znet_sha256_compute(text.data(), text.size(), whole);
    ZNetSha256Ctx ctx;
    znet_sha256_init(&ctx);
    for (size_t at = 0; at < text.size(); at += 77) znet_sha256_update(&ctx, text.data() + at, std::min<size_t>(77, text.size() - at));
    znet_sha256_final(&ctx, pieces);
    EXPECT_EQ(0, memcmp(whole, pieces, 32));
}

}  // namespace
