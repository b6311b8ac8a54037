// The texture residency record of save slots and the tracking state inside it: the bare record,
// a round trip that brings a match back, refusals of another pack or other VRAM, and the table
// of tracking states the parser refuses or accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu_hd_textures.h"
#include "gpu_hd_textures_internal.h"
#include "hd_pack_fixture.h"
#include "hd_test_images.h"
#include "psx_test_tempdir.h"

namespace {

namespace fs = std::filesystem;

// made tells a refused save apart from a record, whatever its bytes.
struct Record {
    std::string bytes;
    bool made = false;
};

// Copies the record out and frees the block at once, so tests can edit the bytes freely. block
// starts null, and freeing null does nothing when no record was made.
Record save_record() {
    void *block = nullptr;
    size_t size = 0;
    Record r;
    r.made = gpu_hd_textures_residency_save(&block, &size) == 1;
    if (r.made) r.bytes.assign((const char *)block, size);
    std::free(block);
    return r;
}

int load_record(const std::string &bytes) { return gpu_hd_textures_residency_load((const uint8_t *)bytes.data(), bytes.size()); }

// Starts each test with pack "a" open over zeroed VRAM. Both packs hold the key of tex, but "b"
// has one key more, so a record made with "a" meets a different identity there. The session and
// its VRAM pointer outlive a test object, so TearDown closes and unbinds them before the vector is
// freed.
class Residency : public ::testing::Test {
protected:
    PsxTempDir dir;
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
    std::vector<uint16_t> tex = std::vector<uint16_t>(32 * 16);
    uint32_t tex_hash = 0;
    void SetUp() override {
        for (size_t i = 0; i < tex.size(); i++) tex[i] = (uint16_t)(i * 2654435761u >> 9);
        tex_hash = hd_texture_crc32_words_le(tex.data(), tex.size());
        // The key is in the file name, so the hash must be taken from tex first. The content "x"
        // is no PNG, which is enough here: these tests match keys and never look at pixels.
        hd_test_write_file(dir.path() / "a" / hd_test_key_name(tex_hash, 0), "x");
        hd_test_write_file(dir.path() / "b" / hd_test_key_name(tex_hash, 0), "x");
        hd_test_write_file(dir.path() / "b" / "00000001-0.png", "x");
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(vram.data());
        open("a");
    }
    void TearDown() override {
        gpu_hd_textures_shutdown();
        gpu_hd_textures_set_vram(nullptr);
    }
    // Opens with replacements on and dumps off, and swallows the lines that opening prints.
    void open(const char *name) {
        char err[256];
        testing::internal::CaptureStdout();
        ASSERT_EQ(gpu_hd_textures_configure((dir.path() / name).c_str(), 1, 0, err, sizeof err), 1) << err;
        testing::internal::GetCapturedStdout();
    }
    // The order matters: begin comes before VRAM changes, and tracking comes after, because it
    // takes the words from VRAM. Each row is 32 words, 64 bytes, at a stride of 1024 words.
    // Nothing wraps here, so x + 32 must stay within 1024 and y + 16 within 512.
    void upload(uint32_t x, uint32_t y) {
        gpu_hd_textures_begin_upload(x, y, 32, 16);
        for (uint32_t j = 0; j < 16; j++) std::memcpy(&vram[(y + j) * 1024 + x], &tex[j * 32], 64);
        gpu_hd_textures_track_upload(x, y, 32, 16);
    }
    // Asks for texels 0..31 by 0..15 in colour mode 2, where one texel is one word. A page_x of 64
    // therefore covers words 64..95, exactly one upload made at x 64.
    int matches(uint32_t page_x) {
        HdTextureDrawQuery q{(uint16_t)page_x, 0, 2, 0, 31, 0, 15, 0, 0, vram.data(), vram.size()};
        return hd_texture_pack_match(hd_session::current()->hd_pack, &q, nullptr);
    }
};

TEST_F(Residency, APackWithNothingTrackedGivesA40ByteRecord) {
    const Record r = save_record();
    ASSERT_TRUE(r.made);
    // The record's own header takes 16 bytes (magic, version, VRAM checksum, pack identity, 4
    // each) and the empty tracking state 24.
    ASSERT_EQ(r.bytes.size(), 40u);
    std::string want = "PHDR";
    auto put = [&](uint64_t v, int n) {
        for (int i = 0; i < n; i++) want.push_back((char)(v >> (8 * i)));
    };
    put(2, 4);
    // The checksum runs over all 524288 words, not just the tracked rectangles.
    put(hd_texture_crc32_words_le(vram.data(), vram.size()), 4);
    put(hd_texture_pack_identity(hd_session::current()->hd_pack), 4);
    want += "HDT1";
    put(1, 4);
    // Serials start at 1, so the next serial is 1 while the upload count after it is 0.
    put(1, 8);
    put(0, 8);
    EXPECT_EQ(r.bytes, want);
}

TEST_F(Residency, ARoundTripBringsTheMatchBack) {
    upload(64, 0);
    upload(128, 0);
    // Cuts words 130..133 of rows 2..5 out of the second upload, which spans 128..159, so the
    // record also has to carry an upload in several fragments.
    gpu_hd_textures_invalidate(130, 2, 4, 4);
    const Record r = save_record();
    ASSERT_TRUE(r.made);
    HdTestTracking before;
    ASSERT_TRUE(hd_test_tracking(hd_session::current()->hd_pack, &before));
    // Only the tracking goes; VRAM keeps its words, so the record's checksum still holds. The zero
    // matches below show that the later match comes from the record.
    gpu_hd_textures_reset_tracking();
    EXPECT_EQ(matches(64), 0);
    ASSERT_EQ(load_record(r.bytes), 1);
    HdTestTracking after;
    ASSERT_TRUE(hd_test_tracking(hd_session::current()->hd_pack, &after));
    EXPECT_EQ(after.next_serial, before.next_serial);
    ASSERT_EQ(after.uploads.size(), before.uploads.size());
    for (size_t i = 0; i < after.uploads.size(); i++) {
        EXPECT_EQ(after.uploads[i].serial, before.uploads[i].serial);
        EXPECT_EQ(after.uploads[i].hash, before.uploads[i].hash);
        EXPECT_EQ(after.uploads[i].fragments, before.uploads[i].fragments);
    }
    EXPECT_EQ(matches(64), 1);
    EXPECT_EQ(matches(128), 0);   // its middle was written over
}

// The record holds one upload while the session tracks two, so a refused load that still changed
// something would show in the count.
TEST_F(Residency, AnotherPackOrOtherVramIsRefusedAndChangesNothing) {
    upload(64, 0);
    const Record r = save_record();
    const std::vector<uint16_t> saved = vram;
    upload(256, 0);
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(hd_session::current()->hd_pack), 2u);
    vram = saved;   // the slot's VRAM comes back with the state, but for one word
    // One flipped bit in the very last word is enough for a refusal.
    vram[524287] ^= 0x8000;
    EXPECT_EQ(load_record(r.bytes), 0);
    // With VRAM right again, the refusals that follow come from the record's bytes alone.
    vram[524287] ^= 0x8000;
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(hd_session::current()->hd_pack), 2u);
    std::string bad = r.bytes;
    bad[0] = 'X';
    EXPECT_EQ(load_record(bad), 0);
    bad = r.bytes;
    bad[4] = 1;   // version 1
    EXPECT_EQ(load_record(bad), 0);
    // 15 bytes is one short of the record's header; the next line adds one byte past the end,
    // since the length must fit exactly.
    EXPECT_EQ(load_record(r.bytes.substr(0, 15)), 0);
    EXPECT_EQ(load_record(r.bytes + std::string(1, '\0')), 0);
    EXPECT_EQ(gpu_hd_textures_residency_load(nullptr, 40), 0);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(hd_session::current()->hd_pack), 2u);
    open("b");   // another set of keys: another identity
    EXPECT_EQ(load_record(r.bytes), 0);
    open("a");
    // Reopening the same keys gives the same identity, so the untouched record loads. The count of
    // 1 is the record's single upload.
    EXPECT_EQ(load_record(r.bytes), 1);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(hd_session::current()->hd_pack), 1u);
}

TEST_F(Residency, NoRecordWithoutAnUploadHashPackOrBeyondTheLimits) {
    // Both outputs start with values that are neither null nor zero, so the checks prove that a
    // refused save clears the one it was given.
    void *block = reinterpret_cast<void *>(1);
    size_t size = 9;
    EXPECT_EQ(gpu_hd_textures_residency_save(nullptr, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(gpu_hd_textures_residency_save(&block, nullptr), 0);
    EXPECT_EQ(block, nullptr);
    // 8193 uploads of one word each.
    HdTexturePack *pack = hd_session::current()->hd_pack;
    // One upload past the limit of 8192. Each takes its own word, so none cuts out another: the
    // last, i = 8192, lands at x 0, y 8.
    for (uint32_t i = 0; i < 8193; i++) {
        const uint16_t w = (uint16_t)i;
        hd_texture_pack_track_upload(pack, (uint16_t)(i % 1024), (uint16_t)(i / 1024), 1, 1, &w, 1, nullptr);
    }
    EXPECT_FALSE(save_record().made);
    gpu_hd_textures_set_vram(nullptr);
    // Drops the surplus uploads, so that the next refusal is due to the unbound VRAM and not to
    // the count.
    hd_texture_pack_reset_tracking(pack);
    EXPECT_FALSE(save_record().made);
    // VRAM is bound again before the shutdown, which leaves the closed session as the reason for
    // the last refusals.
    gpu_hd_textures_set_vram(vram.data());
    gpu_hd_textures_shutdown();
    EXPECT_FALSE(save_record().made);
    EXPECT_EQ(load_record(std::string(40, 'x')), 0);
}

struct StateCase {
    const char *name;
    std::string bytes;
    int accepted;
};

// The default fragment is the top left 4 x 4 of an 8 x 8 image, placed at VRAM (0, 0). Cases with
// a second upload put it at x 8 to keep the two apart.
HdTestUpload one(uint64_t serial, std::vector<HdTestFragment> fragments = {{0, 0, 4, 4, 0, 0}}) {
    return HdTestUpload{serial, 0x1234, 8, 8, std::move(fragments)};
}

// Overwrites bytes 16..23, the upload count, after magic 4, version 4 and next serial 8. No
// uploads are added, so the count alone is wrong.
std::string with_count(std::string s, uint64_t count) {
    for (int i = 0; i < 8; i++) s[16 + i] = (char)(count >> (8 * i));
    return s;
}

class TrackingState : public ::testing::TestWithParam<StateCase> {};

// Loading into a null pack gives the verdict without a pack to fill, and it has to equal that of
// the check.
TEST_P(TrackingState, CheckAndLoadAgree) {
    const StateCase &c = GetParam();
    const uint8_t *data = (const uint8_t *)c.bytes.data();
    EXPECT_EQ(hd_texture_pack_tracking_state_check(data, c.bytes.size()), c.accepted);
    EXPECT_EQ(hd_texture_pack_tracking_state_load(nullptr, data, c.bytes.size()), c.accepted);
}

// 100 bytes: header 24, first upload 20 + 12, second 20 + 2 * 12. The cases below cut or patch it
// by offset.
const std::string kGood = hd_test_tracking_bytes(3, {one(1), one(2, {{8, 0, 4, 4, 0, 0}, {8, 4, 4, 4, 0, 4}})});

// Most refused rows break one rule by a small step. A fragment at x 1022, 4 wide, ends at 1026,
// past 1024; source x 6 plus 4 is 10, past the width of 8. Fragments covering 0..3 overlap one
// that starts at 3 but only touch one that starts at 4. The count 1 << 32 has zero low bits, so
// reading just 32 of them would take it for an empty state. The version bytes need an explicit
// length because they contain zeros.
INSTANTIATE_TEST_SUITE_P(
    Table, TrackingState,
    ::testing::Values(
        StateCase{"good", kGood, 1},
        StateCase{"empty", hd_test_tracking_bytes(1, {}), 1},
        StateCase{"serials_not_ascending", hd_test_tracking_bytes(9, {one(5), one(2, {{8, 0, 1, 1, 0, 0}})}), 1},
        StateCase{"one_byte_more", kGood + "x", 0},
        StateCase{"one_byte_less", kGood.substr(0, kGood.size() - 1), 0},
        StateCase{"header_short", kGood.substr(0, 23), 0},
        StateCase{"magic", "HDT2" + kGood.substr(4), 0},
        StateCase{"version", kGood.substr(0, 4) + std::string("\x02\0\0\0", 4) + kGood.substr(8), 0},
        StateCase{"next_serial_0", hd_test_tracking_bytes(0, {}), 0},
        StateCase{"count_8193", with_count(hd_test_tracking_bytes(1, {}), 8193), 0},
        StateCase{"count_high_bits", with_count(hd_test_tracking_bytes(1, {}), 1ull << 32), 0},
        StateCase{"serial_0", hd_test_tracking_bytes(3, {one(0)}), 0},
        StateCase{"serial_at_next", hd_test_tracking_bytes(3, {one(3)}), 0},
        StateCase{"same_serial_twice", hd_test_tracking_bytes(3, {one(1), one(1, {{8, 0, 1, 1, 0, 0}})}), 0},
        StateCase{"no_fragment", hd_test_tracking_bytes(3, {one(1, {})}), 0},
        StateCase{"overlapping_fragments", hd_test_tracking_bytes(3, {one(1, {{0, 0, 4, 4, 0, 0}, {3, 3, 2, 2, 3, 3}})}), 0},
        StateCase{"touching_fragments", hd_test_tracking_bytes(3, {one(1, {{0, 0, 4, 4, 0, 0}, {4, 0, 2, 2, 4, 0}})}), 1},
        StateCase{"fragment_past_vram", hd_test_tracking_bytes(3, {one(1, {{1022, 0, 4, 4, 0, 0}})}), 0},
        StateCase{"fragment_past_image", hd_test_tracking_bytes(3, {one(1, {{0, 0, 4, 4, 6, 0}})}), 0},
        StateCase{"fragment_empty", hd_test_tracking_bytes(3, {one(1, {{0, 0, 0, 4, 0, 0}})}), 0},
        StateCase{"width_0", hd_test_tracking_bytes(3, {HdTestUpload{1, 1, 0, 8, {{0, 0, 1, 1, 0, 0}}}}), 0},
        StateCase{"height_513", hd_test_tracking_bytes(3, {HdTestUpload{1, 1, 8, 513, {{0, 0, 1, 1, 0, 0}}}}), 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(TrackingStateLimits, MoreThan262144FragmentsAreRefused) {
    // 262145 one-word fragments over 257 uploads of 1024 x 1.
    std::vector<HdTestUpload> uploads;
    size_t total = 0;
    // 256 full uploads give 262144 fragments and the 257th adds one. Each upload has its own row,
    // 0..256, so no two fragments overlap and the total is the only thing out of range.
    for (uint64_t s = 1; total < 262145; s++) {
        HdTestUpload u{s, 1, 1024, 1, {}};
        const uint32_t y = (uint32_t)(s - 1);
        for (uint32_t x = 0; x < 1024 && total < 262145; x += 1, total++) u.fragments.push_back({x, y % 512, 1, 1, x, 0});
        uploads.push_back(u);
    }
    // Serials run from 1 to the number of uploads, and each must lie below the next serial, hence
    // the + 1.
    const std::string bytes = hd_test_tracking_bytes(uploads.size() + 1, uploads);
    // The block is 24 + 257 * 20 + 262145 * 12 = 3150904 bytes, so its size stays well under 8 MiB
    // and does not explain the refusal.
    ASSERT_LT(bytes.size(), 8388608u);
    EXPECT_EQ(hd_texture_pack_tracking_state_check((const uint8_t *)bytes.data(), bytes.size()), 0);
    uploads.pop_back();   // the 257th upload held the 262145th fragment alone
    const std::string fits = hd_test_tracking_bytes(uploads.size() + 1, uploads);
    EXPECT_EQ(hd_texture_pack_tracking_state_check((const uint8_t *)fits.data(), fits.size()), 1);
}

}  // namespace
