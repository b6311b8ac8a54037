// Load acceleration on the test game: while the CD-ROM reads, a loading screen's wait
// (tg_wait_cd, interpreted) polls the compiled VSync query (tg_vsync) until the next sector.
// A game.toml's [load_accel.vsync_query] table, handed over as the session start hands it,
// lets the VSync-query emulation take each call and, at the listed polling site, move guest
// time to the drive's event: the wait then makes a query or two. Without the table, or with
// the loop's site not listed, every query runs and the wait spins. The sector arrives at the
// same guest cycle either way.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cdrom_test_util.h"
#include "config_test_project.h"
#include "load_accel.h"
#include "load_accel_config.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_test_irq.h"
#include "testgame.h"
#include "tgame_machine.h"

namespace {

// The query's variables (behind lui 0x8009 in tg_vsync).
constexpr uint32_t kGpustatPtr = 0x80090010u, kTimer1Ptr = 0x80090014u, kTimer1Cache = 0x80090018u,
                   kCounter = 0x8009001Cu;

std::string vsync_query_table(uint32_t site) {
    char text[512];
    snprintf(text, sizeof text,
             "[load_accel.vsync_query]\nfunc = \"%08X\"\ncounter_addr = \"%08X\"\ngpustat_ptr_addr = \"%08X\"\n"
             "timer1_ptr_addr = \"%08X\"\ntimer1_cache_addr = \"%08X\"\nevent_horizon_sites = [\"%08X\"]\n",
             TG_VSYNC, kCounter, kGpustatPtr, kTimer1Ptr, kTimer1Cache, site);
    return text;
}

struct WaitCase {
    const char *name;
    std::string tables;   // of game.toml, after [game] and [recompiler]
    bool skips;           // the wait's queries move time to the sector
    friend void PrintTo(const WaitCase &c, std::ostream *os) { *os << c.name; }
};

struct WaitOutcome {
    uint32_t queries;
    uint64_t cycles;   // from the wait's start to its end
    uint64_t horizon_hits;
};

class LoadAccelGuest : public CdromTest {
protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }
    void start() {
        CdromTest::SetUp();
        m_machine = std::make_unique<TgMachine>(true, false);
        mount(cdrom_disc().cue.string());
        cdrom_set_speed(1);
        psx_host_write_word(kGpustatPtr, 0x1F801814u);
        psx_host_write_word(kTimer1Ptr, 0x1F801110u);
        psx_host_write_word(kTimer1Cache, 0x1234u);
        psx_host_write_word(kCounter, 42);
        psx_devices_recompute_deadline();
    }
    void stop() {
        m_machine.reset();
        psx_machine_reset();
        CdromTest::TearDown();
    }

    // The title's table reaches the emulation as at a session start; the drive reads from LBA 16
    // and delivers its first sector; the guest waits for the next one.
    WaitOutcome wait_for_the_next_sector(const std::string &tables) {
        Project project;
        psx_vsync_query_hle_apply_config(psx_vsync_query_config(project.load(kGame + kRec + tables)));
        seek_to(16);
        command(0x06);
        ack();
        int type = 0;
        next(&type);
        EXPECT_EQ(type, 1) << "the first sector";
        EXPECT_TRUE(cdrom_load_in_progress());
        CPUState &cpu = m_machine->cpu;
        cpu.cop0[PSX_COP0_SR] = 0;   // the drive's interrupt is polled, not taken
        psx_irq_set_lines(0, 4);
        cpu.gpr[R_RA] = 0;
        psx_devices_recompute_deadline();
        const uint64_t c0 = psx_get_cycle_count();
        m_machine->run(TG_WAIT_CD);
        WaitOutcome out{cpu.gpr[R_V0], psx_get_cycle_count() - c0, 0};
        psx_vsync_query_hle_horizon_totals(&out.horizon_hits, nullptr);
        EXPECT_EQ(i_stat & 4, 4u) << "the wait ended at the drive's interrupt";
        EXPECT_EQ(cpu.gpr[R_V1], 0x1234u) << "the query leaves the cached count, emulated or not";
        return out;
    }

    std::unique_ptr<TgMachine> m_machine;
};

class LoadAccelWait : public LoadAccelGuest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(LoadAccelWait, SkipsToTheSectorOnlyWhenConfiguredForTheLoop) {
    const WaitCase &c = GetParam();
    const WaitOutcome got = wait_for_the_next_sector(c.tables);
    RecordProperty("queries", std::to_string(got.queries));
    if (c.skips) {
        EXPECT_LE(got.queries, 2u) << "one move to the sector, one to the controller's interrupt";
        EXPECT_GE(got.horizon_hits, 1u);
    } else {
        EXPECT_GT(got.queries, 1000u) << "every query runs while the drive reads";
        EXPECT_EQ(got.horizon_hits, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Titles, LoadAccelWait,
    ::testing::Values(WaitCase{"configured", vsync_query_table(TG_WAIT_CD_SITE), true},
                      WaitCase{"without_the_table", "", false},
                      WaitCase{"another_loop_listed", vsync_query_table(TG_WAIT_CD_SITE + 0x100), false}),
    [](const auto &i) { return std::string(i.param.name); });

// The skip moves time, it does not shorten it: the guest leaves the wait at the cycle the
// interrupt is due, give or take one pass of the loop.
TEST_F(LoadAccelGuest, TheSectorArrivesAtTheSameCycleWithOrWithoutTheSkip) {
    const WaitOutcome plain = wait_for_the_next_sector("");
    stop();
    start();
    const WaitOutcome skipped = wait_for_the_next_sector(vsync_query_table(TG_WAIT_CD_SITE));
    ASSERT_GT(plain.queries, 1000u);
    ASSERT_LE(skipped.queries, 2u);
    const uint64_t pass = plain.cycles / plain.queries;
    EXPECT_GE(plain.cycles, 451584u) << "a sector period at single speed";
    EXPECT_LE(skipped.cycles > plain.cycles ? skipped.cycles - plain.cycles : plain.cycles - skipped.cycles, 2 * pass)
        << plain.cycles << " and " << skipped.cycles << " cycles, " << pass << " a pass";
}

}  // namespace
