// Texture banks and texture packet memory: bank ids, definitions and their cap, forgetting, the
// resolver asked on a miss, batching, and the bank number and precision data that packets of
// the packet arenas carry.
#include <cmath>
#include <cstring>
#include <vector>

#include "mod_runtime_fixture.h"
#include "mod_runtime_gpu.h"
#include "mod_runtime_session.h"
#include "psx_loadstore.h"
#include "psx_mod_arena.h"
#include "psx_mod_plugin_api.h"

namespace {

// Drives the bank table and the packet arenas through the calls that define and forget banks, then
// reads the results back through the runtime's lookups. Both outlive a fixture object, so each
// test starts with an emptied bank table and a new memory session, and the table is emptied again
// at the end. Bank lookups mostly go through pixels_of. Packet tests build their words with
// packet, and the precision test also puts them into emulated memory with store, because that
// lookup takes an address and no words.
class TextureBanks : public ModRuntimeTest {
protected:
    void SetUp() override {
        ModRuntimeTest::SetUp();
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        // Arenas taken by one test must not count against the next: one test here uses up all 16,
        // and another asserts that it still gets one.
        ASSERT_EQ(psx_mod_memory_begin_session(1), 1);
    }
    void TearDown() override {
        // This also drops a resolver that a test installed, so later lookups can't call into it.
        mod_texture_banks_reset_session();
        ModRuntimeTest::TearDown();
    }
};

// The lookup refuses a null size pointer even for a defined bank, so locals are passed and copied
// out only where the caller wants them. They start at -1, which keeps "not written" apart from the
// 0 by 0 that a miss reports.
const uint16_t *pixels_of(int id, int *w = nullptr, int *h = nullptr) {
    int a = -1, b = -1;
    const uint16_t *p = mod_texture_bank_pixels(id, &a, &b);
    if (w) *w = a;
    if (h) *h = b;
    return p;
}

TEST_F(TextureBanks, IdsAreTheirLow16BitsAndADefinedBankKeepsItsFirstImage) {
    const std::vector<uint16_t> a(8 * 4, 0x1234), b(8 * 4, 0x4321);
    // 65536 is 0x10000, whose low 16 bits are 0, and 65537 is 0x10001, which leaves 1.
    EXPECT_EQ(psx_mod_define_texture_bank(65536, 8, 4, a.data()), 0) << "65536 is bank 0";
    ASSERT_EQ(psx_mod_define_texture_bank(65537, 8, 4, a.data()), 1) << "65537 is bank 1";
    int w = 0, h = 0;
    ASSERT_NE(pixels_of(1, &w, &h), nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    ASSERT_EQ(psx_mod_define_texture_bank(5, 8, 4, a.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 8, 4, a.data()), 1) << "the same image again";
    EXPECT_EQ(psx_mod_define_texture_bank(5, 8, 4, b.data()), 0);
    // 4 by 8 has the same 32 pixels as 8 by 4, so the dimensions have to be compared as well as
    // the contents.
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 8, a.data()), 0);
    EXPECT_EQ(pixels_of(5)[0], 0x1234);
    // Widths run from 1 to 1024 and heights from 1 to 512; each pair is just outside one end.
    for (const auto &[width, height] : {std::pair{0u, 1u}, {1025u, 1u}, {1u, 0u}, {1u, 513u}})
        EXPECT_EQ(psx_mod_define_texture_bank(7, width, height, a.data()), 0) << width << "x" << height;
    EXPECT_EQ(psx_mod_define_texture_bank(7, 1, 1, nullptr), 0);
    EXPECT_EQ(pixels_of(7, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    // 9 is neither a real size here nor the 0 that a miss writes, so it shows whether the outputs
    // were touched.
    w = h = 9;
    EXPECT_EQ(mod_texture_bank_pixels(0x10000, &w, &h), nullptr);
    EXPECT_EQ(w, 9) << "bank 0 is refused with its outputs untouched";
    EXPECT_EQ(mod_texture_bank_pixels(5, nullptr, &h), nullptr);
}

TEST_F(TextureBanks, TwoHundredFiftySixMiBInAllAndForgettingGivesTheRoomBack) {
    const std::vector<uint16_t> full(1024 * 512, 0x7FFF);
    // One bank is 1024 * 512 pixels of 2 bytes, exactly 1 MiB, so 256 of them fill the cap and
    // even a single further pixel is refused.
    for (uint32_t id = 1; id <= 256; id++) ASSERT_EQ(psx_mod_define_texture_bank(id, 1024, 512, full.data()), 1) << id;
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1024, 512, full.data()), 0) << "the 257th MiB";
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1, 1, full.data()), 0);
    ASSERT_EQ(psx_mod_forget_texture_bank_range(256, 1), 1);
    EXPECT_EQ(pixels_of(256), nullptr);
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1024, 512, full.data()), 1);

    // The arguments are a first id and a count. Forgetting an undefined bank succeeds, but the
    // range must stay within 1 to 65535: 65535 with a count of 2 would reach 65536.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65535, 1), 1);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65535, 2), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0, 1), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 0), 0);
}

uint32_t s_asked;
int s_forget_inside;
// Runs inside a lookup that missed. It tries to forget a bank and looks up the same missing bank
// again; if that inner lookup asked the resolver too, s_asked would rise above one per outer call.
// Only bank 9 gets defined, so other banks stay missing.
void resolver(uint32_t bank) {
    s_asked++;
    static const uint16_t px[4] = {1, 2, 3, 4};
    s_forget_inside = psx_mod_forget_texture_bank_range(1, 1);
    int w, h;
    mod_texture_bank_pixels((int)bank, &w, &h);   // no recursion
    if (bank == 9) psx_mod_define_texture_bank(bank, 2, 2, px);
}

TEST_F(TextureBanks, AMissAsksTheResolverOnceWhichCannotRecurseOrForget) {
    psx_mod_set_texture_bank_resolver(resolver);
    s_asked = 0;
    // -1 tells a resolver that never ran from one whose forget call was refused with 0.
    s_forget_inside = -1;
    ASSERT_NE(pixels_of(9), nullptr) << "defined by the resolver in the same call";
    EXPECT_EQ(s_asked, 1u);
    EXPECT_EQ(s_forget_inside, 0);
    EXPECT_NE(pixels_of(9), nullptr);
    EXPECT_EQ(s_asked, 1u) << "a defined bank needs no resolver";
    // Misses are not remembered: one call for bank 9 and two for bank 10 make 3.
    EXPECT_EQ(pixels_of(10), nullptr);
    EXPECT_EQ(pixels_of(10), nullptr);
    EXPECT_EQ(s_asked, 3u) << "an undefined bank is asked for again";
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    EXPECT_EQ(pixels_of(9), nullptr) << "the reset forgets banks and the resolver";
    EXPECT_EQ(s_asked, 3u);
}

TEST_F(TextureBanks, BatchingNeedsPermissionABankNoMaskCheckAndClass013) {
    // Asked before permission is given, with arguments that are accepted afterwards.
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    psx_mod_set_texture_bank_batching(1);
    for (int cls : {0, 1, 3}) EXPECT_EQ(mod_texture_bank_batchable(1, 0, cls), 1) << cls;
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 2), 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 1, 0), 0);
    EXPECT_EQ(mod_texture_bank_batchable(0, 0, 0), 0);
}

// A 9-word shaded textured triangle naming bank 0x0203, optionally with its precision record.
std::vector<uint32_t> packet(bool tagged, float weight0 = 0.5f, float x1 = 10.0f) {
    // The bank number sits in the top bytes of words 3 and 6: 0x03 is the low byte and 0x02 the
    // high byte, giving 0x0203.
    std::vector<uint32_t> w = {0x34000000u, 0, 0, 0x03000000u, 0, 0, 0x02000000u, 0, 0};
    if (!tagged) return w;
    w.push_back(0x48545031u);
    // Three weights come first, then three x, y pairs, so x1 is read back as xy[2]. Nine words,
    // the tag and nine floats make 19 words, or 76 bytes.
    const float values[9] = {weight0, 1.0f, 0.25f, -2048.0f, 2048.0f, x1, 2.5f, 0.0f, -1.0f};
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        w.push_back(bits);
    }
    return w;
}
void store(uint32_t address, const std::vector<uint32_t> &words) {
    for (size_t i = 0; i < words.size(); i++) psx_host_write_word(address + 4 * (uint32_t)i, words[i]);
}

TEST_F(TextureBanks, APacketNamesItsBankOnlyWhollyInsideAnArena) {
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(64, 4);
    ASSERT_NE(arena, 0u);
    const std::vector<uint32_t> w = packet(false);
    EXPECT_EQ(mod_texture_packet_bank(arena, w.data(), 9), 0x0203);
    // The packet takes 9 * 4 = 36 bytes. From offset 28 it ends exactly at 64; from offset 29 it
    // would end at 65.
    EXPECT_EQ(mod_texture_packet_bank(arena + 64 - 36, w.data(), 9), 0x0203) << "the last 36 bytes";
    EXPECT_EQ(mod_texture_packet_bank(arena + 64 - 35, w.data(), 9), 0) << "the last 35 bytes";
    EXPECT_EQ(mod_texture_packet_bank(arena, w.data(), 8), 0);
    std::vector<uint32_t> other = w;
    other[0] = 0x30000000u;
    EXPECT_EQ(mod_texture_packet_bank(arena, other.data(), 9), 0) << "not command 13";
    EXPECT_EQ(mod_texture_packet_bank(0x80100000u, w.data(), 9), 0) << "outside every arena";
    // Together with the first arena these make 16, and 40 bytes is the smallest size accepted, as
    // 39 was refused above.
    for (int i = 1; i < 16; i++) ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << i;
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "the 17th arena";
}

TEST_F(TextureBanks, PrecisionDataNeedsItsTagRoomAndValidValues) {
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(arena, 0u);
    float q[3], xy[6];
    store(arena, packet(true));
    ASSERT_EQ(mod_texture_packet_precision(arena, q, xy), 1);
    EXPECT_EQ(q[1], 1.0f) << "a weight of exactly 1";
    EXPECT_EQ(xy[0], -2048.0f) << "a coordinate of exactly -2048";
    EXPECT_EQ(xy[2], 10.0f);
    // 8 + 76 = 84 runs past the 80 bytes of the arena.
    EXPECT_EQ(mod_texture_packet_precision(arena + 8, q, xy), 0) << "no room for 76 bytes";
    store(arena, packet(true, 0.0f));
    EXPECT_EQ(mod_texture_packet_precision(arena, q, xy), 0) << "weight 0";
    store(arena, packet(true, 0.5f, 2049.0f));
    EXPECT_EQ(mod_texture_packet_precision(arena, q, xy), 0) << "2049";
    store(arena, packet(true, 0.5f, NAN));
    EXPECT_EQ(mod_texture_packet_precision(arena, q, xy), 0) << "not finite";
    store(arena, packet(false));
    // The plain packet rewrites only the first 36 bytes, so the tag of the previous store is still
    // in place and has to be cleared by hand.
    psx_host_write_word(arena + 36, 0);
    EXPECT_EQ(mod_texture_packet_precision(arena, q, xy), 0) << "no tag";
    const uint32_t small = psx_mod_alloc_texture_packet_memory(76, 4);
    store(small, packet(true));
    EXPECT_EQ(mod_texture_packet_precision(small, q, xy), 0) << "an arena below 80 bytes";
}

}  // namespace
