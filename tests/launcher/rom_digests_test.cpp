// The launcher's CRC-32, SHA-1 and SHA-256: the published vectors, and random buffers of the
// lengths around the padding's edges against coreutils, Python's zlib and the runtime's CRC-32.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crc32.h"
#include "psx_test_tempdir.h"
#include "rom_digests.h"

namespace {

std::string hex(const uint8_t *p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

std::string sha1_of(const std::string &m) {
    uint8_t d[20];
    zorvekui_sha1_compute(m.data(), m.size(), d);
    return hex(d, 20);
}

std::string sha256_of(const std::string &m) {
    uint8_t d[32];
    zorvekui_sha256_compute(m.data(), m.size(), d);
    return hex(d, 32);
}

// The first word a command prints.
std::string first_word(const std::string &command) {
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "";
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    std::string s = got ? line : "";
    return s.substr(0, s.find_first_of(" \n"));
}

struct Vector {
    const char *name;
    std::string message;
    const char *sha1;
    const char *sha256;
};

TEST(LauncherDigests, PublishedVectors) {
    const Vector vectors[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(sha1_of(v.message), v.sha1);
        EXPECT_EQ(sha256_of(v.message), v.sha256);
    }
    EXPECT_EQ(zorvekui_crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(zorvekui_crc32_compute("123456789", 9), 0xCBF43926u) << "a second call reuses the table";
}

TEST(LauncherDigests, ZeroLengthNeverReadsThePointer) {
    uint8_t d1[20], d256[32];
    EXPECT_EQ(zorvekui_crc32_compute(nullptr, 0), 0u);
    zorvekui_sha1_compute(nullptr, 0, d1);
    zorvekui_sha256_compute(nullptr, 0, d256);
    EXPECT_EQ(hex(d1, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hex(d256, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(LauncherDigests, Sha1TextIsFortyLowerCaseDigitsAndANul) {
    uint8_t digest[20];
    for (int i = 0; i < 20; i++) digest[i] = (uint8_t)(0xA0 + i * 7);
    char text[42];
    std::memset(text, 'X', sizeof text);
    zorvekui_sha1_hex(digest, text);
    EXPECT_EQ(std::string(text), hex(digest, 20));
    EXPECT_EQ(text[40], '\0');
    EXPECT_EQ(text[41], 'X') << "writes 41 characters, no more";
}

// Lengths around one and two final blocks, a page and a megabyte, each compared with the tools.
TEST(LauncherDigests, RandomBuffersEqualCoreutilsZlibAndTheRuntimeCrc) {
    PsxTempDir dir;
    uint32_t x = 0x9E3779B9u;
    for (size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 4096, 1 << 20}) {
        SCOPED_TRACE(length);
        std::string buf(length, '\0');
        for (char &c : buf) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            c = (char)(x >> 24);
        }
        const std::string path = dir.write("buf" + std::to_string(length), buf).string();
        char crc[9];
        std::snprintf(crc, sizeof crc, "%08x", zorvekui_crc32_compute(buf.data(), buf.size()));
        EXPECT_EQ(first_word("sha1sum '" + path + "'"), sha1_of(buf));
        EXPECT_EQ(first_word("sha256sum '" + path + "'"), sha256_of(buf));
        EXPECT_EQ(first_word("python3 -c \"import sys, zlib; print('%08x' % zlib.crc32(open(sys.argv[1], 'rb').read()))\" '" +
                             path + "'"),
                  crc);
        EXPECT_EQ(zorvekui_crc32_compute(buf.data(), buf.size()), crc32_compute(buf.data(), buf.size()));
    }
}

}  // namespace
