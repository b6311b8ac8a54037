// Guest cycle scale, its gates and snapshot; cycle freeze, uncharged spans and cycle replay.
#include <gtest/gtest.h>

#include <cstring>

#include "core_fixture.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_store_slow.h"

namespace {

class CycleScaleTest : public CoreTest {};

struct DivisorCase {
    const char *name;
    uint32_t set, want_cfg, want_recip;
};
class CycleScaleDivisor : public CycleScaleTest, public ::testing::WithParamInterface<DivisorCase> {};

TEST_P(CycleScaleDivisor, StoresClampedDivisorAndReciprocal) {
    const DivisorCase &c = GetParam();
    psx_guest_cycle_scale_set(c.set);
    EXPECT_EQ((uint32_t)psx_guest_cycle_scale_config(), c.want_cfg);
    EXPECT_EQ(psx_guest_cycle_scale(), c.want_cfg);
    EXPECT_EQ(g_psx_gcs_recip_q16, c.want_recip);
    EXPECT_TRUE(psx_hot_flags_consistent());
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleScaleDivisor,
                         ::testing::Values(DivisorCase{"zero_is_one", 0, 1, 0x10000}, DivisorCase{"one", 1, 1, 0x10000},
                                           DivisorCase{"two", 2, 2, 0x8000}, DivisorCase{"three", 3, 3, 0x5555},
                                           DivisorCase{"sixty_four", 64, 64, 0x400},
                                           DivisorCase{"hundred_is_64", 100, 64, 0x400}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(CycleScaleTest, DivisorThreeChargesZeroZeroZeroOne) {
    psx_guest_cycle_scale_set(3);
    const uint32_t want_frac[4] = {0x5555, 0xAAAA, 0xFFFF, 0x5554};
    const uint64_t want_added[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4; i++) {
        uint64_t before = psx_get_cycle_count();
        psx_cpu_charge(1);
        EXPECT_EQ(psx_get_cycle_count() - before, want_added[i]) << "charge " << i;
        EXPECT_EQ(g_psx_gcs_frac, want_frac[i]) << "charge " << i;
    }
}

TEST_F(CycleScaleTest, ModGateHoldsScaleAtOneUntilOpened) {
    psx_guest_cycle_scale_set(4);
    g_psx_gcs_frac = 0x1234;
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
    EXPECT_EQ(psx_guest_cycle_scale_gate_open(0), 1u);     // nothing changes: the live divisor
    g_psx_gcs_frac = 0x77;
    EXPECT_EQ(psx_guest_cycle_scale_gate_open(1), 0x4000u);  // changed: the new reciprocal
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    EXPECT_EQ(psx_mod_set_guest_cycle_scale_gate(1), 4u);
    EXPECT_TRUE(psx_hot_flags_consistent());
}

struct GateCase {
    const char *name;
    uint32_t address, width;
    int want;
};
class CycleScaleRamGate : public CycleScaleTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(CycleScaleRamGate, AcceptsOnlyAlignedRamGates) {
    const GateCase &c = GetParam();
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(c.address, c.width, 0xFFFFFFFFu, 0), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleScaleRamGate,
                         ::testing::Values(GateCase{"last_word", 0x807FFFFC, 4, 1}, GateCase{"byte", 0x00000003, 1, 1},
                                           GateCase{"past_ram", 0x80800000, 4, 0}, GateCase{"odd_half", 0x80010001, 2, 0},
                                           GateCase{"width_three", 0x80010000, 3, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

uint32_t s_gate_word;
uint32_t read_gate_word(uint32_t, uint32_t) { return s_gate_word; }

TEST_F(CycleScaleTest, RamGatesCloseTheScaleUntilVblankFindsThemMatching) {
    psx_guest_cycle_scale_set(2);
    for (int i = 0; i < 8; i++) ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80010000u + 4 * i, 4, 0xFF, 0x5A), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80020000u, 4, 0xFF, 0x5A), 0) << "a ninth gate";
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    psx_guest_cycle_scale_set_ram_reader(read_gate_word);
    s_gate_word = 0x115A;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    s_gate_word = 0x5B;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    psx_guest_cycle_scale_ram_gate_clear();
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    EXPECT_TRUE(psx_hot_flags_consistent());
}

void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }

TEST_F(CycleScaleTest, SnapshotRoundTripsFractionAndGates) {
    psx_guest_cycle_scale_set(3);
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_gate_open(1);
    g_psx_gcs_frac = 0xAAAA;
    uint8_t blob[12];
    ASSERT_EQ(psx_guest_cycle_scale_snapshot_size(), sizeof blob);
    ASSERT_EQ(psx_guest_cycle_scale_snapshot_write(blob, sizeof blob), 1);
    psx_guest_cycle_scale_gate_open(0);
    char err[128];
    ASSERT_EQ(psx_guest_cycle_scale_snapshot_read(blob, sizeof blob, err, sizeof err), 1) << err;
    EXPECT_EQ(psx_guest_cycle_scale(), 3u);
    EXPECT_EQ(g_psx_gcs_frac, 0xAAAAu);
}

struct BadSnapshot {
    const char *name;
    size_t size;
    uint32_t mod, ram;
    const char *want;
};
class CycleScaleBadSnapshot : public CycleScaleTest, public ::testing::WithParamInterface<BadSnapshot> {};

TEST_P(CycleScaleBadSnapshot, IsRefusedAndChangesNothing) {
    const BadSnapshot &c = GetParam();
    psx_guest_cycle_scale_set(2);
    g_psx_gcs_frac = 0x1111;
    uint8_t blob[16] = {};
    put32(blob, 0x2222);
    put32(blob + 4, c.mod);
    put32(blob + 8, c.ram);
    char err[128] = "";
    EXPECT_EQ(psx_guest_cycle_scale_snapshot_read(blob, c.size, err, sizeof err), 0);
    EXPECT_STREQ(err, c.want);
    EXPECT_EQ(g_psx_gcs_frac, 0x1111u);
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CycleScaleBadSnapshot,
    ::testing::Values(BadSnapshot{"short", 8, 0, 0, "cycle scale: snapshot is 8 bytes, want 12"},
                      BadSnapshot{"long", 16, 0, 0, "cycle scale: snapshot is 16 bytes, want 12"},
                      BadSnapshot{"mod_gate_two", 12, 2, 0, "cycle scale: mod gate flag 2 is neither 0 nor 1"},
                      BadSnapshot{"ram_gate_huge", 12, 1, 0xFFFFFFFFu,
                                  "cycle scale: RAM gate flag 4294967295 is neither 0 nor 1"}),
    [](const auto &i) { return std::string(i.param.name); });

int s_overruns;
void count_overrun(void) { s_overruns++; }

TEST_F(CycleScaleTest, FreezeOverrunIsSignalledOnceAndTheClockComesBack) {
    s_overruns = 0;
    psx_charge_cycles(100);
    uint64_t before = psx_cycle_count, deadline = psx_next_service_cycle;
    PsxCycleFreezeState save;
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 1000, count_overrun), 1);
    EXPECT_EQ(psx_cycle_freeze_begin(&save, 1000, count_overrun), 0) << "no nesting";
    EXPECT_TRUE(g_psx_render_pass_active && g_psx_guest_time_frozen);
    EXPECT_TRUE(psx_hot_flags_consistent());
    EXPECT_EQ(g_psx_store_slow & PSX_STORE_SLOW_RENDER_PASS, PSX_STORE_SLOW_RENDER_PASS);
    psx_charge_cycles(600);
    psx_devices_mmio_sync();
    EXPECT_EQ(s_overruns, 0) << "600 frozen cycles are within the limit";
    psx_charge_cycles(600);
    EXPECT_EQ(s_overruns, 0) << "no deadline crossed, no I/O";
    psx_devices_mmio_sync();
    EXPECT_EQ(s_overruns, 1);
    psx_charge_cycles(40000);   // crosses the frozen deadline twice
    psx_devices_service_to_now();
    EXPECT_EQ(s_overruns, 1);
    EXPECT_TRUE(g_psx_guest_time_frozen) << "a render pass stays frozen";
    psx_cycle_freeze_end(&save);
    EXPECT_EQ(psx_cycle_count, before);
    EXPECT_EQ(psx_next_service_cycle, deadline);
    EXPECT_FALSE(g_psx_render_pass_active || g_psx_guest_time_frozen);
    EXPECT_TRUE(psx_hot_flags_consistent());
    EXPECT_EQ(g_psx_store_slow & PSX_STORE_SLOW_RENDER_PASS, 0u);
}

struct SpanCase {
    const char *name;
    uint32_t charge;
    int want_end;
};
class CycleUncharged : public CycleScaleTest, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(CycleUncharged, OverrunKeepsItsCyclesAndAShortSpanLeavesNoTrace) {
    const SpanCase &c = GetParam();
    uint64_t before = psx_cycle_count;
    uint32_t acc = 7;
    psx_set_cyc_local_acc(&acc);
    PsxCycleFreezeState save;
    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 1000), 1);
    EXPECT_FALSE(g_psx_render_pass_active);
    EXPECT_EQ(g_psx_cyc_local_acc, nullptr);
    for (uint32_t done = 0; done < c.charge; done += 100) {
        psx_charge_cycles(100);
        psx_devices_mmio_sync();
    }
    if (c.want_end == 1) {
        EXPECT_EQ(psx_cycle_uncharged_counted(), c.charge);
    }
    EXPECT_EQ(psx_cycle_uncharged_end(&save), c.want_end);
    EXPECT_EQ(psx_cycle_count, c.want_end ? before : before + c.charge);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    EXPECT_EQ(acc, 7u);
    EXPECT_FALSE(g_psx_guest_time_frozen);
    psx_set_cyc_local_acc(nullptr);
    EXPECT_TRUE(psx_hot_flags_consistent());
}

INSTANTIATE_TEST_SUITE_P(Cases, CycleUncharged,
                         ::testing::Values(SpanCase{"within_limit", 900, 1}, SpanCase{"over_limit", 1500, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST_F(CycleScaleTest, CycleReplayRunsOnlyInsideALoadStoreReplay) {
    psx_charge_cycles(500);
    uint64_t live = psx_cycle_count;
    EXPECT_EQ(psx_cycle_replay_begin(123), 0);
    EXPECT_EQ(psx_cycle_count, live);
    psx_set_ls_replay_active(1);
    ASSERT_EQ(psx_cycle_replay_begin(123), 1);
    EXPECT_EQ(psx_cycle_replay_begin(5), 0);
    EXPECT_EQ(psx_cycle_count, 123u);
    psx_advance_cycles_slow(10);
    EXPECT_EQ(psx_cycle_replay_end(), 133u);
    EXPECT_EQ(psx_cycle_count, live);
    EXPECT_EQ(psx_cycle_replay_end(), live) << "no replay: the count stays";
    psx_set_ls_replay_active(0);
}

}  // namespace
