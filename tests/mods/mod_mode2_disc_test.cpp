// Files of a "psx-mode2" donor: found and read by path (nested, either separator, any case),
// and refused for paths that are no file and for donor bytes whose volume, directories or
// extents do not hold up. The donor is the bodies of genisoimage's image; each refusal changes
// one thing in a copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mod_media.h"
#include "mod_media_fixtures.h"

using namespace PSXZorvekV4;

namespace {

constexpr size_t kBody = 2336;
constexpr size_t kPvd = 16 * kBody + 8;  // the primary volume descriptor's user data
constexpr size_t kRootRecord = kPvd + 156;

size_t user_data(uint32_t lba) { return lba * kBody + 8; }

uint32_t le32(const std::string &b, size_t at) {
    return (uint8_t)b[at] | (uint8_t)b[at + 1] << 8 | (uint8_t)b[at + 2] << 16 | (uint32_t)(uint8_t)b[at + 3] << 24;
}

// A both-endian field: little-endian at `at`, big-endian after it.
void put_both32(std::string &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = b[at + 7 - i] = (char)(v >> (8 * i));
}

// Where the record named `name` starts in the one-sector directory at `lba`.
size_t record_of(const std::string &bodies, uint32_t lba, const std::string &name) {
    for (size_t at = user_data(lba); bodies[at] != 0; at += (uint8_t)bodies[at]) {
        const std::string id = bodies.substr(at + 33, (uint8_t)bodies[at + 32]);
        if (id.substr(0, id.find(';')) == name) return at;
    }
    ADD_FAILURE() << name << " not found";
    return 0;
}

ModMode2Disc disc_of(const std::string &bytes) { return ModMode2Disc{(const uint8_t *)bytes.data(), bytes.size()}; }

std::string read_text(const ModMode2Disc &disc, const std::string &path) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(disc.read(path, out)) << path;
    return std::string(out.begin(), out.end());
}

TEST(ModMode2Disc, FindsAndReadsFilesByPath) {
    const ModMode2Disc disc = disc_of(mod_test_donor_disc().bodies);
    uint32_t lba = 7, size = 7;
    ASSERT_TRUE(disc.find("DIR/FILE.BIN", lba, size));
    EXPECT_GT(lba, 17u);
    EXPECT_EQ(size, 3000u);
    EXPECT_EQ(read_text(disc, "DIR/FILE.BIN"), std::string(3000, 'F'));
    EXPECT_EQ(read_text(disc, "dir\\sub\\nested.txt"), "nested text\n");
    EXPECT_EQ(read_text(disc, "//DIR//SUB/NESTED.TXT/"), "nested text\n");
    EXPECT_EQ(read_text(disc, "TOP.DAT"), std::string(5000, 'T'));
}

TEST(ModMode2Disc, PathsThatNameNoFileFail) {
    const ModMode2Disc disc = disc_of(mod_test_donor_disc().bodies);
    for (const char *path : {"", "/", "//", ".", "..", "DIR", "DIR/SUB", "./TOP.DAT", "DIR/../TOP.DAT", "MISSING",
                             "DIR/FILE.BIN/MORE", "TOP.DAT;1X"}) {
        uint32_t lba = 7, size = 7;
        EXPECT_FALSE(disc.find(path, lba, size)) << path;
        EXPECT_EQ(lba, 0u);
        EXPECT_EQ(size, 0u);
        std::vector<uint8_t> out(4, 1);
        EXPECT_FALSE(disc.read(path, out)) << path;
        EXPECT_TRUE(out.empty());
    }
}

struct Damage {
    const char *name;
    std::function<void(std::string &bodies)> apply;
};

TEST(ModMode2Disc, DonorBytesThatDoNotHoldUpFailTheSearch) {
    const std::string &good = mod_test_donor_disc().bodies;
    const uint32_t root = le32(good, kRootRecord + 2);
    const size_t dir = record_of(good, root, "DIR");
    uint32_t file_lba = 0, file_size = 0;
    ASSERT_TRUE(disc_of(good).find("DIR/FILE.BIN", file_lba, file_size));
    const std::vector<Damage> damages = {
        {"no volume descriptor", [](std::string &b) { b[kPvd + 1] = 'X'; }},
        {"descriptor version 2", [](std::string &b) { b[kPvd + 6] = 2; }},
        {"size not whole sectors", [](std::string &b) { b.push_back(0); }},
        {"fewer than 17 sectors", [](std::string &b) { b.resize(16 * kBody); }},
        {"root directory of Form 2", [root](std::string &b) { b[root * kBody + 2] |= 0x20; }},
        {"root directory of length 0", [](std::string &b) { put_both32(b, kRootRecord + 10, 0); }},
        {"root directory above 16 MiB", [](std::string &b) { put_both32(b, kRootRecord + 10, 16777217); }},
        {"root directory past the image", [](std::string &b) { put_both32(b, kRootRecord + 2, 0x00FFFFFF); }},
        {"root directory cut inside a record", [](std::string &b) { put_both32(b, kRootRecord + 10, 40); }},
        {"record shorter than 34 bytes", [root](std::string &b) { b[user_data(root)] = 20; }},
        {"name longer than its record", [dir](std::string &b) { b[dir + 32] = (char)200; }},
        {"extent copies disagree", [dir](std::string &b) { b[dir + 9] ^= 1; }},
        {"length copies disagree", [dir](std::string &b) { b[dir + 17] ^= 1; }},
        {"directory past the image", [dir](std::string &b) { put_both32(b, dir + 2, 0x00FFFFFF); }},
        {"file past the image", [file_lba](std::string &b) { b.resize((file_lba + 1) * kBody); }},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.name);
        std::string bodies = good;
        d.apply(bodies);
        uint32_t lba = 7, size = 7;
        EXPECT_FALSE(disc_of(bodies).find("DIR/FILE.BIN", lba, size));
        EXPECT_EQ(lba + size, 0u);
    }
    EXPECT_FALSE(ModMode2Disc{}.find("DIR/FILE.BIN", file_lba, file_size));
}

TEST(ModMode2Disc, AFileSectorOfForm2FailsTheReadOnly) {
    std::string bodies = mod_test_donor_disc().bodies;
    uint32_t lba = 0, size = 0;
    ASSERT_TRUE(disc_of(bodies).find("DIR/FILE.BIN", lba, size));
    bodies[(lba + 1) * kBody + 2] |= 0x20;
    const ModMode2Disc disc = disc_of(bodies);
    EXPECT_TRUE(disc.find("DIR/FILE.BIN", lba, size));
    std::vector<uint8_t> out(4, 1);
    EXPECT_FALSE(disc.read("DIR/FILE.BIN", out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(read_text(disc, "TOP.DAT"), std::string(5000, 'T'));
}

}  // namespace
