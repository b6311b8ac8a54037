// The rollback glue bound to a session of the test's own (a bare znet seat that never links) on a
// booted machine: the resume-PC rule and this game's remaps, the run loop's null-PC recovery, the
// snapshot cadence and a stale request's drop, and the episode start's load-tick choice on ring
// fixtures with its caps, its peer gate on a test clock and its refusal lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "netplay_rb_internal.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_machine.h"
#include "znet_session_harness.h"

namespace {

// Milliseconds the glue reads through the mono_ms hook. Time stands still unless a test adds to
// this, so a timeout can be hit to the exact millisecond; SetUp puts it back to 1000 for the next
// test.
uint64_t s_now = 1000;
uint64_t fake_now(void) { return s_now; }

// The search restarts one character after each hit, so overlapping matches count too: "aa" in
// "aaa" gives 2.
size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The glue is process-wide state reached through rb_glue(), so SetUp starts it and TearDown shuts
// it down around each test. It is bound to the addresses of these members, which means a test can
// change a member after the bind and the glue sees the new value.
class NetplayRb : public ::testing::Test {
protected:
    // Static, so one CPU state serves the whole suite and is booted again in each SetUp. A test
    // whose result depends on pc or gpr[31] sets them itself.
    static inline CPUState s_cpu;
    ZNetTestSeat seat;
    ZNetSession *session = nullptr;
    CPUState *cpu = &s_cpu;
    ZNetInputHistory history{};
    // The identity pair given to a snapshot load; a load with a different bios value is refused.
    uint32_t bios = 0x1234, entry = 0x80010000;
    int32_t seats = 2, local = 0, delay = 5;
    std::string start_err;

    // Order matters: the machine and the seat must exist before their pointers are bound, and the
    // clock hook and the binding must be in place before the start, which works from them.
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_cpu));
        ASSERT_TRUE(seat.create(2, 0, 5));
        session = seat.session;
        znet_ih_reset(&history, 2);
        s_now = 1000;
        const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = fake_now, .force_sw_gpu = nullptr,
                                           .rb_snap_loaded = nullptr, .build_identity = nullptr};
        psx_netplay_set_host_hooks(&hooks);
        const PsxNetplayRbBinding b = {&session, &cpu, &history, nullptr, &bios, &entry, &seats, &local, &delay,
                                       nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        // The start prints its ring line during SetUp, before a test body could capture it, so the
        // text is kept in start_err.
        testing::internal::CaptureStderr();
        psx_netplay_rb_start();
        start_err = testing::internal::GetCapturedStderr();
        // Test bodies use both pointers without checking, so a failed start has to end the test
        // here.
        ASSERT_NE(rb_glue().snaps, nullptr);
        ASSERT_NE(rb_glue().rb, nullptr);
    }
    // The glue is shut down while its binding still points at live members, and only then unbound.
    // The run-loop flag is a global outside the glue, so it is cleared by hand or the null-PC test
    // would leave it set for later ones.
    void TearDown() override {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        g_run_loop.top_level_resume = 0;
    }
    // The ring holds ticks lo..hi (placeholder blobs: the choice reads only which ticks it holds).
    void fill(uint32_t lo, uint32_t hi) {
        // Both ends are included, and lo above hi stores nothing. The ring is 40 deep, and the
        // fixtures stay within that: 1..40, 81..120 and 100..139 each fill it exactly. hi must
        // stay below the uint32_t maximum, or t would wrap and the loop would not end.
        for (uint32_t t = lo; t <= hi; ++t) {
            uint8_t *blob = (uint8_t *)std::malloc(8);
            // The stored blob is left to the ring and not freed here. A failed ASSERT in this
            // helper returns from fill only, so the calling test would run on with a partly filled
            // ring.
            ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, t, blob, 8));
        }
    }
    void at_sim(uint32_t tick) { znet_session_set_sim_tick(session, tick); }
    // A begin's stderr and its answer.
    std::string begin(uint32_t m, int slot, int *began) {
        // googletest allows one stderr capture at a time, so a caller must close its own capture
        // before calling this.
        testing::internal::CaptureStderr();
        *began = psx_netplay_rb_begin_rewind(m, slot);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(NetplayRb, StartPrintsTheRingLine) {
    EXPECT_NE(start_err.find("psxzorvek: rb snap ring ready depth=40 snap_interval=16 tip_dense=8"), std::string::npos)
        << start_err;
}

// The rule, the remaps and the sticky PC.
struct ResumeCase {
    const char *name;
    uint32_t pc;
    bool ok;
    // What rb_remap_pc returns, which is pc itself where no remap applies. Remapping does not
    // check validity, so rejected PCs come back unchanged as well.
    uint32_t remapped;
};

class NetplayRbResumePc : public NetplayRb, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(NetplayRbResumePc, RuleAndRemap) {
    const ResumeCase &c = GetParam();
    EXPECT_EQ(rb_resume_pc_ok(c.pc), c.ok);
    EXPECT_EQ(rb_remap_pc(c.pc), c.remapped);
    // Cleared first so that a rejected PC reads back as 0 and not as a leftover. The sticky value
    // is stored after the remap: 0x8006CD54 reads back as 0x8006CDA0, while the unaligned
    // 0x80012342 leaves 0.
    rb_glue().last_good_bb_pc = 0;
    rb_note_good_bb_pc(c.pc);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), c.ok ? c.remapped : 0u);
}

// GameBlockAItself feeds a remap's result back in and gets the same address, so remapping twice is
// harmless. The rejected rows each break a different part of the rule: 0x80012342 is 2 past a word
// boundary, 0x80000400 lies in the first page although it is aligned, and 0x80800000 is 8 MiB
// above the start of RAM.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbResumePc, ::testing::Values(
    ResumeCase{"GameBlockA", 0x8006CD54u, true, 0x8006CDA0u},
    ResumeCase{"GameBlockAItself", 0x8006CDA0u, true, 0x8006CDA0u},
    ResumeCase{"GameBlockB", 0x800768C8u, true, 0x80076880u},
    ResumeCase{"PlainRam", 0x80012340u, true, 0x80012340u},
    ResumeCase{"Bios", 0xBFC00400u, true, 0xBFC00400u},
    ResumeCase{"Zero", 0u, false, 0u},
    ResumeCase{"ExceptionReturn", 0x80000048u, false, 0x80000048u},
    ResumeCase{"ExceptionVector", 0x80000080u, false, 0x80000080u},
    ResumeCase{"BiosBreakVector", 0xBFC00180u, false, 0xBFC00180u},
    ResumeCase{"Unaligned", 0x80012342u, false, 0x80012342u},
    ResumeCase{"FirstPage", 0x80000400u, false, 0x80000400u},
    ResumeCase{"PastRam", 0x80800000u, false, 0x80800000u}),
    [](const testing::TestParamInfo<ResumeCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRb, LoadedSnapshotPcIsRemappedAndTickZeroRejectsAGamePc) {
    char why[96] = "";
    cpu->pc = 0x800768C8u;
    EXPECT_EQ(rb_loaded_resume_pc(cpu, 96, why, sizeof why), 0x80076880u);
    cpu->pc = 0x8006CD54u;
    EXPECT_EQ(rb_loaded_resume_pc(cpu, 96, why, sizeof why), 0x8006CDA0u);
    // Tick 0 resumes only in the BIOS: here none of the machine's candidates is one.
    cpu->pc = 0x80012340u;
    // With the return address and the sticky PC both zero, neither can stand in for the game PC,
    // and the answer has to come from the BIOS.
    cpu->gpr[31] = 0;
    rb_glue().last_good_bb_pc = 0;
    testing::internal::CaptureStderr();
    const uint32_t pc = rb_loaded_resume_pc(cpu, 0, why, sizeof why);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rb_in_bios(pc)) << std::hex << pc;
    EXPECT_NE(err.find("psxzorvek: rb snap tick=0 rejected game pc=0x80012340 -> 0x"), std::string::npos) << err;
    // No candidate at all after a later tick: the reason names the tick.
    cpu->pc = 0;
    // Compared with the picker run on the same CPU with a zero PC, not with a fixed address, so
    // the check holds whichever candidate the booted machine still offers.
    EXPECT_EQ(rb_loaded_resume_pc(cpu, 50, why, sizeof why), rb_pick_snap_resume_pc(cpu, 0));
}

TEST_F(NetplayRb, PresentDigestCopyHasNoResumePoint) {
    cpu->pc = 0x80012340u;
    cpu->gpr[5] = 77;
    CPUState copy{};
    // A nonzero marker, since copy starts zeroed: the 0 checked below must have been written by
    // the call. The marker is set again before the null-CPU call, where it has to survive.
    copy.pc = 1;
    psx_netplay_rb_cpu_for_present_digest(&copy, cpu);
    EXPECT_EQ(copy.pc, 0u);
    EXPECT_EQ(copy.gpr[5], 77u);
    EXPECT_EQ(cpu->pc, 0x80012340u) << "the machine keeps its PC";
    copy.pc = 1;
    psx_netplay_rb_cpu_for_present_digest(&copy, nullptr);
    EXPECT_EQ(copy.pc, 1u) << "nothing without a CPU";
}

TEST_F(NetplayRb, NullPcRecoveryTakesTheReturnAddressOrFails) {
    uint32_t out = 0;
    cpu->gpr[31] = 0x80012340u;
    EXPECT_EQ(psx_netplay_rb_recover_null_pc(cpu, &out), 0) << "only while a top-level resume is active";
    // The same registers failed one call earlier, so this flag alone turns the refusal into a
    // recovery.
    g_run_loop.top_level_resume = 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_recover_null_pc(cpu, &out), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, 0x80012340u);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0x80012340u);
    EXPECT_NE(err.find("psxzorvek: rb recover null-pc → 0x80012340 (ra=0x80012340 sticky=0x00000000)"), std::string::npos)
        << err;
    // Nothing usable: the failure line and the resume cleared.
    cpu->gpr[31] = 0;
    // The recovery above left 0x80012340 as the sticky PC, which would serve as a second candidate
    // if it were not cleared.
    rb_glue().last_good_bb_pc = 0;
    testing::internal::CaptureStderr();
    const int recovered = psx_netplay_rb_recover_null_pc(cpu, &out);
    err = testing::internal::GetCapturedStderr();
    // Both outcomes are accepted because the booted machine may still offer a PC of its own. On
    // failure the flag set above must be gone; on success the PC must pass the resume rule.
    if (!recovered) {
        EXPECT_NE(err.find("psxzorvek: rb recover null-pc FAILED ra=0x00000000 sticky=0x00000000"), std::string::npos)
            << err;
        EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0);
    } else {
        EXPECT_TRUE(rb_resume_pc_ok(out)) << "an interrupt-check PC of the machine";
    }
}

// The cadence: which requests latch a snapshot.
struct CadenceCase {
    const char *name;
    uint32_t tick;
    // Snapshots up to and including this tick count as already supplied by a replay; 0 leaves
    // every tested tick above it.
    uint32_t auth_through;
    bool episode_at_load;   // an episode whose load tick is the tick
    // Size of the dense window near the tip, in which ticks off the interval are latched too; 0
    // turns it off.
    uint32_t dense;
    bool requested;
};

class NetplayRbCadence : public NetplayRb, public ::testing::WithParamInterface<CadenceCase> {};

TEST_P(NetplayRbCadence, RequestLatchesOrNot) {
    const CadenceCase &c = GetParam();
    rb_glue().auth_snap_through = c.auth_through;
    rb_glue().tip_dense = c.dense;
    if (c.episode_at_load) {
        // For tick 96 this gives load 96, mismatch 101 and target 106. The corrected seat is 1
        // because the local seat is 0.
        ZNetRbEpisode ep{};
        ep.epoch_id = 8;
        ep.mismatch_tick = c.tick + 5;
        ep.load_tick = c.tick;
        ep.target_tick = c.tick + 10;
        ep.corrected_seat = 1;
        ASSERT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
    }
    psx_netplay_rb_request_snap(c.tick);
    // A request only latches here; the snapshot itself is taken by a later poll. The tick is
    // compared only when the valid flag is set.
    EXPECT_EQ(rb_glue().pending_save_valid != 0, c.requested);
    if (c.requested) {
        EXPECT_EQ(rb_glue().pending_save_tick, c.tick);
    }
}

// The interval is 16, so 96 and 112 are interval ticks (6 and 7 times 16) and 97 is not. Tick 97
// therefore latches only through the dense window. With a replay's snapshots through 100, 96 is
// skipped and 112 latches; an episode's own load tick is skipped even though it is on the
// interval.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbCadence, ::testing::Values(
    CadenceCase{"IntervalTick", 96, 0, false, 8, true},
    CadenceCase{"OffIntervalInTheDenseWindow", 97, 0, false, 8, true},
    CadenceCase{"OffIntervalWithoutDenseWindow", 97, 0, false, 0, false},
    CadenceCase{"IntervalTickWithoutDenseWindow", 112, 0, false, 0, true},
    CadenceCase{"AtOrBelowTheReplaysSnapshots", 96, 100, false, 8, false},
    CadenceCase{"AboveTheReplaysSnapshots", 112, 100, false, 8, true},
    CadenceCase{"TheEpisodesLoadTick", 96, 0, true, 8, false}),
    [](const testing::TestParamInfo<CadenceCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRb, StaleRequestDropsOnceWithoutASnapshot) {
    at_sim(7);
    // Written straight into the glue to get past the cadence rule, so that only the poll's
    // staleness check is tested: 5 and then 6 are both behind sim tick 7. The second request is
    // dropped as well, but without a line.
    rb_glue().pending_save_tick = 5;
    rb_glue().pending_save_valid = 1;
    testing::internal::CaptureStderr();
    psx_netplay_rb_poll(cpu, 0x80012340u);
    rb_glue().pending_save_tick = 6;
    rb_glue().pending_save_valid = 1;
    psx_netplay_rb_poll(cpu, 0x80012340u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "psxzorvek: rb snap save DROP tick=5 — sim advanced to 7"), 1u) << err;
    EXPECT_EQ(count_of(err, "DROP"), 1u) << "once per session";
    EXPECT_EQ(rb_glue().pending_save_valid, 0);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 0u);
}

TEST_F(NetplayRb, RequestedSnapshotIsTakenAtTheSafePointAndLoadsBack) {
    // The simulation stands on the requested tick, so the poll saves it and does not drop it as
    // stale. 96 is also an interval tick, so the request latches.
    at_sim(96);
    psx_netplay_rb_request_snap(96);
    testing::internal::CaptureStderr();
    psx_netplay_rb_poll(cpu, 0x80012340u);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(psx_netplay_rb_snap_count(), 1u) << err;
    EXPECT_NE(err.find("psxzorvek: rb snap save ok tick=96 pc=0x"), std::string::npos) << err;
    EXPECT_EQ(netplay_snap_ring_load(rb_glue().snaps, 96, cpu, bios, entry), 1);
    // Another machine's blob is refused before anything is applied.
    testing::internal::CaptureStderr();
    EXPECT_EQ(netplay_snap_ring_load(rb_glue().snaps, 96, cpu, bios + 1, entry), 0);
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_NE(refused.find("psxzorvek: rb snap tick=96 refused: "), std::string::npos) << refused;
    EXPECT_EQ(netplay_snap_ring_load(rb_glue().snaps, 95, cpu, bios, entry), 0) << "a tick the ring does not hold";
}

TEST_F(NetplayRb, ARefusedBlobChangesNothingAndAbortsTheEpisode) {
    fill(96, 96);   // not a machine-state blob
    ZNetRbEpisode ep{};
    ep.epoch_id = 8;
    ep.mismatch_tick = 100;
    ep.load_tick = 96;
    ep.target_tick = 110;
    ep.corrected_seat = 1;
    ASSERT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
    // The episode was begun directly on the rollback object, not through the glue's begin, so the
    // pending load has to be set by hand.
    rb_glue().pending_load_tick = 96;
    rb_glue().pending_load_valid = 1;
    cpu->pc = 0x80012340u;
    // Taken after the PC is set and compared byte for byte at the end, so a load that applied part
    // of the blob before refusing it would show.
    const CPUState before = *cpu;
    testing::internal::CaptureStderr();
    rb_try_apply_pending_load(cpu);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb snap load FAILED tick=96 (pin=0 has=1 count=1 newest=96)"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb episode ABORT — snap load failed"), std::string::npos) << err;
    // The abort leaves phase 0 and no pending resume, so the run loop is not sent to a PC from a
    // snapshot that was never applied.
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
    EXPECT_EQ(rb_glue().pending_resume_valid, 0);
    EXPECT_EQ(std::memcmp(&before, cpu, sizeof before), 0) << "the machine is untouched";
}

// The load-tick choice on ring fixtures.
struct ChoiceCase {
    const char *name;
    uint32_t lo, hi;   // ring ticks
    // Loads must lie strictly below this tick; 0 means no cap.
    uint32_t fork_cap;
    uint32_t mismatch;
    uint32_t sim;
    uint32_t force;    // a peer-ahead forced load
    int began;
    // Matched as a substring, so a row may stop partway through the printed line, as the refusal
    // rows do.
    const char *line;  // a line the begin prints
};

class NetplayRbChoice : public NetplayRb, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(NetplayRbChoice, LoadTargetAndLine) {
    const ChoiceCase &c = GetParam();
    fill(c.lo, c.hi);
    rb_glue().bl_fork_cap = c.fork_cap;
    rb_glue().peer_ahead_force_load = c.force;
    at_sim(c.sim);
    int began = 0;
    const std::string err = begin(c.mismatch, 1, &began);
    EXPECT_EQ(began, c.began) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_rb_active(), c.began) << "a begun episode waits for the peers' seals";
}

// Ring 1..40 holds interval ticks 16 and 32, and the choice is 16, not the newer 32. The span cap
// then gives 16 + 24 = 40 in place of 92, while a forced load at 32 is cut to 32 + 4 = 36. Fork
// cap 100 allows 96, but a ring of 100..139 has nothing below the cap and refuses. Ring 1..11 has
// no interval tick, so mismatch 11 loads 10. Ring 50..60 lies wholly above mismatch 41 and
// refuses.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbChoice, ::testing::Values(
    ChoiceCase{"NothingConfirmedTakesTheIntervalBelowTheNewest", 1, 40, 0, 41, 41, 0, 1,
               "psxzorvek: rb begin epoch=8 mismatch=41 load=16 target=40 slot=1"},
    ChoiceCase{"ForkCapBisects", 81, 120, 100, 120, 120, 0, 1, "psxzorvek: rb choose_load bisect load=96 (< fork cap 100)"},
    ChoiceCase{"ForkCapNeverLoadsItsOwnTick", 100, 139, 100, 139, 139, 0, 0,
               "psxzorvek: rb begin REFUSED mismatch=139 slot=1 — no confirmed snap (ring count=40 oldest=100"},
    ChoiceCase{"AnEarlyMismatchLoadsBelowIt", 1, 11, 0, 11, 12, 0, 1,
               "psxzorvek: rb begin epoch=8 mismatch=11 load=10 target=11 slot=1"},
    ChoiceCase{"SpanCapCutsTheTarget", 1, 40, 0, 41, 90, 0, 1,
               "psxzorvek: rb begin SPAN CAP mismatch=41 load=16 target 92→40 (max_span=24)"},
    ChoiceCase{"PeerAheadIsShort", 1, 40, 0, 41, 60, 32, 1,
               "psxzorvek: rb begin peer-ahead light CAP target 62→36 (load=32 depth=4)"},
    ChoiceCase{"NoSnapshotBelowTheMismatchRefuses", 50, 60, 0, 41, 41, 0, 0,
               "psxzorvek: rb begin REFUSED mismatch=41 slot=1 — no confirmed snap (ring count=11 oldest=50 newest=60"}),
    [](const testing::TestParamInfo<ChoiceCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRb, TheEpisodeIsAnnouncedAndWaitsForTheSeals) {
    fill(1, 40);
    at_sim(41);
    int began = 0;
    const std::string err = begin(41, 1, &began);
    ASSERT_EQ(began, 1) << err;
    EXPECT_EQ(err.find("ABORT"), std::string::npos) << err;
    // The seat has no linked peer to send a seal, so the episode stays in this phase.
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_SEAL);
    EXPECT_EQ(rb_glue().last_begin_mismatch, 41u);
    EXPECT_EQ(psx_netplay_rb_aborted_count(), 0u);
    EXPECT_NE(rb_seal_wait_ms(), 0u) << "the seal watchdog runs from the start";
}

TEST_F(NetplayRb, RepeatedRefusalPrintsOnceThenItsCount) {
    fill(50, 60);
    at_sim(45);
    int began = 0;
    // The order in which the three calls run is unspecified, but they are identical and their
    // output is counted together, so it does not matter.
    std::string err = begin(41, 1, &began) + begin(41, 1, &began) + begin(41, 1, &began);
    EXPECT_EQ(count_of(err, "REFUSED mismatch=41"), 1u) << err;
    // Moving to another mismatch releases the held-back count: three refusals of 41, one of them
    // printed, leave +2.
    err = begin(42, 1, &began);
    EXPECT_NE(err.find("psxzorvek: rb begin REFUSED (+2 similar for mismatch=41)"), std::string::npos) << err;
    EXPECT_NE(err.find("REFUSED mismatch=42"), std::string::npos) << err;
}

// The wait is measured from the first deferral at 1000: at 1499 the begin still defers, and at
// 1500 it goes ahead although the peer has still resolved only through 10. The sim tick stays at
// 41 throughout, which is why the second deferral prints nothing.
TEST_F(NetplayRb, PeerResolvedGateDefersUntilFiveHundredMilliseconds) {
    fill(1, 40);
    at_sim(41);
    rb_apply_peer_resolved(1, 10);   // the peer has resolved only through 10, below the load 16
    ASSERT_EQ(rb_glue().peer_resolved_through, 10u);
    int began = 0;
    std::string err = begin(41, 1, &began);
    EXPECT_EQ(began, 0);
    EXPECT_NE(err.find("psxzorvek: rb begin DEFER mismatch=41 load=16 frontier=10 hc_floor=0 — peer RESOLVED"),
              std::string::npos)
        << err;
    s_now += 499;
    err = begin(41, 1, &began);
    EXPECT_EQ(began, 0) << "still within 500 ms";
    EXPECT_EQ(err.find("DEFER"), std::string::npos) << "one line per simulated tick: " << err;
    s_now += 1;
    err = begin(41, 1, &began);
    EXPECT_EQ(began, 1) << err;
    EXPECT_NE(err.find("psxzorvek: rb peer RESOLVED stall force — waited 500 ms want=16 peer=10"), std::string::npos)
        << err;
}

TEST_F(NetplayRb, WithoutASessionTheBeginIsRefusedQuietly) {
    // The glue holds the address of this member, so it sees the null at once. The seat keeps its
    // own copy of the pointer.
    session = nullptr;
    // Starts at 1 so that the 0 checked below has to come from the call.
    int began = 1;
    const std::string err = begin(41, 1, &began);
    EXPECT_EQ(began, 0);
    EXPECT_TRUE(err.empty()) << err;
}

}  // namespace
