// The MDEC snapshot section: round trips, the version-1 age, and refusals that change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "mdec_internal.h"
#include "psx_machine.h"
#include "mdec_test_util.h"
#include "psx_clock.h"

namespace {

std::vector<uint8_t> section(void) {
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    EXPECT_EQ(mdec_snapshot_write(b.data()), 1);
    return b;
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// A decoder mid-way: tables loaded, a decode's output partly read, the next command waiting.
void busy_state(void) {
    psx_cycle_count = 2000000;
    mdec_write(MDEC_CTRL, 0x60000000);
    mdec_test_load_tables(mdec_test_tables());
    const std::vector<uint8_t> w = mdec_test_words(mdec_test_stream(6, 5));
    mdec_write(MDEC_DATA, 0x30000000 | (uint32_t)w.size() / 4);
    mdec_dma_write_words(w.data(), (uint32_t)w.size() / 4);
    for (int i = 0; i < 10; i++) mdec_read(MDEC_DATA);
    mdec_read(MDEC_CTRL);
    psx_cycle_count += 12345;
}

class MdecSnapshot : public MdecTest {};

TEST_F(MdecSnapshot, IdleSectionIs340BytesAndReadsBack) {
    EXPECT_EQ(mdec_snapshot_bytes(), 340u);
    const std::vector<uint8_t> a = section();
    char err[128];
    ASSERT_EQ(mdec_snapshot_read(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    EXPECT_EQ(section(), a);
}

TEST_F(MdecSnapshot, BusySectionRoundTripsByteForByte) {
    busy_state();
    const std::vector<uint8_t> a = section();
    EXPECT_EQ(a.size(), 340u + 2 * g_mdec.received + g_mdec.output_length);
    EXPECT_EQ(a.size(), 340u + 768);
    const std::vector<uint8_t> rest_before = mdec_test_drain();
    g_mdec_device.reset();   // a fresh decoder, the rest of the machine as it stands
    char err[128];
    ASSERT_EQ(mdec_snapshot_validate(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    ASSERT_EQ(mdec_snapshot_read(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    EXPECT_EQ(section(), a);
    EXPECT_EQ(mdec_color_age_cycles(), 12345);
    EXPECT_EQ(mdec_test_drain(), rest_before);
}

TEST_F(MdecSnapshot, WaitingParametersRoundTrip) {
    mdec_write(MDEC_DATA, 0x30000010);
    for (uint32_t i = 0; i < 5; i++) mdec_write(MDEC_DATA, 0x00010002u * (i + 1));
    const std::vector<uint8_t> a = section();
    EXPECT_EQ(a.size(), 340u + 2 * 10);
    g_mdec_device.reset();   // a fresh decoder, the rest of the machine as it stands
    char err[128];
    ASSERT_EQ(mdec_snapshot_read(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    EXPECT_EQ(section(), a);
    EXPECT_EQ(mdec_read(MDEC_CTRL) & 0xFFFF, 10u);   // 11 words still missing, minus 1
}

// A snapshot in the middle of a decode, with one macroblock out and a second one half in, goes
// on after the load as the decode it was taken from.
TEST_F(MdecSnapshot, DecodeGoesOnFromTheLoadedSection) {
    mdec_test_load_tables(mdec_test_tables());
    const std::vector<uint16_t> h = mdec_test_stream(24, 91);
    const std::vector<uint8_t> whole = mdec_test_decode(0x30000000, h);
    const std::vector<uint8_t> w = mdec_test_words(h);
    const uint32_t words = (uint32_t)w.size() / 4, half = words / 2;
    mdec_write(MDEC_DATA, 0x30000000 | words);
    mdec_dma_write_words(w.data(), half);
    ASSERT_GT(mdec_test_state().output_length, 0u);
    const std::vector<uint8_t> a = section();
    g_mdec_device.reset();
    mdec_test_load_tables(mdec_test_tables());
    char err[128];
    ASSERT_EQ(mdec_snapshot_read(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    EXPECT_EQ(section(), a);
    mdec_dma_write_words(w.data() + 4 * half, words - half);
    EXPECT_EQ(mdec_test_drain(), whole);
}

TEST_F(MdecSnapshot, AgeMeansNoDecodeByVersion) {
    psx_cycle_count = 50000;
    std::vector<uint8_t> a = section();
    put64(a, 332, 1000);
    char err[128];
    put32(a, 0, 1);
    ASSERT_EQ(mdec_snapshot_read(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    put32(a, 0, 2);
    ASSERT_EQ(mdec_snapshot_read(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    EXPECT_EQ(mdec_color_age_cycles(), 1000);
    put64(a, 332, 60000);   // later than now: none
    ASSERT_EQ(mdec_snapshot_read(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    EXPECT_EQ(mdec_color_age_cycles(), -1);
}

TEST_F(MdecSnapshot, ShortTailOfTheOutputReadsInTheLowBytes) {
    std::vector<uint8_t> a = section();
    put32(a, 328, 6);
    a.insert(a.end(), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    char err[128];
    ASSERT_EQ(mdec_snapshot_read(a.data(), (uint32_t)a.size(), err, sizeof err), 1) << err;
    EXPECT_EQ(mdec_read(MDEC_DATA), 0x44332211u);
    EXPECT_EQ(mdec_read(MDEC_DATA), 0x00006655u);
    EXPECT_FALSE(mdec_dma_read_ready());
    EXPECT_EQ(mdec_test_state().output_length, 0u);
}

struct BadSection {
    const char *name;
    std::function<void(std::vector<uint8_t> &)> spoil;
    const char *message;
};

class MdecSnapshotRefuses : public MdecTest, public ::testing::WithParamInterface<BadSection> {};

TEST_P(MdecSnapshotRefuses, AndChangesNothing) {
    std::vector<uint8_t> bad;
    {
        busy_state();
        bad = section();
    }
    g_mdec_device.reset();   // a fresh decoder, the rest of the machine as it stands
    mdec_write(MDEC_DATA, 0x60000000);
    mdec_write(MDEC_DATA, 0x00080007);
    psx_cycle_count = 3000000;
    const std::vector<uint8_t> before = section();
    const MdecDebugState state_before = mdec_test_state();
    GetParam().spoil(bad);
    char err[160] = "";
    EXPECT_EQ(mdec_snapshot_validate(bad.data(), (uint32_t)bad.size(), err, sizeof err), 0);
    EXPECT_NE(std::string(err).find(GetParam().message), std::string::npos) << err;
    EXPECT_EQ(mdec_snapshot_read(bad.data(), (uint32_t)bad.size(), err, sizeof err), 0);
    EXPECT_EQ(section(), before);
    const MdecDebugState after = mdec_test_state();
    EXPECT_EQ(std::memcmp(&after, &state_before, sizeof after), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MdecSnapshotRefuses, ::testing::Values(
    BadSection{"version_3", [](std::vector<uint8_t> &b) { put32(b, 0, 3); }, "version 3"},
    BadSection{"version_0", [](std::vector<uint8_t> &b) { put32(b, 0, 0); }, "version 0"},
    BadSection{"length_below_position", [](std::vector<uint8_t> &b) { put32(b, 48, 769); }, "below position"},
    BadSection{"count_over_limit", [](std::vector<uint8_t> &b) { put32(b, 324, 0x400001); }, "parameter count"},
    BadSection{"expected_over_limit", [](std::vector<uint8_t> &b) { put32(b, 8, 0x400001); }, "expected count"},
    BadSection{"length_over_limit", [](std::vector<uint8_t> &b) { put32(b, 328, 0x800001); }, "output length"},
    BadSection{"truncated_tail", [](std::vector<uint8_t> &b) { b.pop_back(); }, "want 1108"},
    BadSection{"header_only", [](std::vector<uint8_t> &b) { b.resize(339); }, "want at least 340"},
    BadSection{"depth_4", [](std::vector<uint8_t> &b) { b[62] = 4; }, "depth 4"},
    BadSection{"current_block_8", [](std::vector<uint8_t> &b) { b[63] = 8; }, "current block 8"},
    BadSection{"active_flag_2", [](std::vector<uint8_t> &b) { b[64] = 2; }, "active flag 2"},
    BadSection{"signed_flag_255", [](std::vector<uint8_t> &b) { b[61] = 255; }, "signed flag 255"},
    BadSection{"dma_out_flag_7", [](std::vector<uint8_t> &b) { b[67] = 7; }, "DMA-out flag 7"},
    BadSection{"waiting_with_the_wrong_count", [](std::vector<uint8_t> &b) { b[64] = 1; put32(b, 4, 0x30000010); }, "wants 32 halfwords, section says 0"},
    BadSection{"waiting_with_all_received", [](std::vector<uint8_t> &b) {
        b[64] = 1;
        put32(b, 4, 0x60000000);
        put32(b, 8, 64);
        put32(b, 324, 64);
        b.insert(b.begin() + 340, 128, 0);
    }, "64 of 64 parameter halfwords received"},
    BadSection{"parameters_without_a_command", [](std::vector<uint8_t> &b) { put32(b, 324, 2); b.insert(b.begin() + 340, 4, 0); }, "no command waiting"},
    BadSection{"age_below_minus_one", [](std::vector<uint8_t> &b) { put64(b, 332, (uint64_t)-2); }, "age -2"}),
    [](const auto &i) { return std::string(i.param.name); });

TEST_F(MdecSnapshot, NullDataIsRefused) {
    char err[128];
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 400, err, sizeof err), 0);
    EXPECT_EQ(mdec_snapshot_read(nullptr, 400, err, sizeof err), 0);
    EXPECT_EQ(mdec_snapshot_write(nullptr), 0);
}

}  // namespace
