// The scheduler's gates with a rollback core behind them: the pre-admit gate holds only tick 1 while
// the boot digest-0 gate waits, and never while an episode runs; every rollback accessor answers 0
// again once the core is shut down; the snapshot cadence skips the pinned baseline's tick; and the
// null-PC recovery's failure, with no candidate left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "netplay_rb_internal.h"
#include "netplay_sched.h"
#include "psx_irq.h"
#include "psx_netplay.h"
#include "psx_netplay_rb.h"
#include "psx_run_loop.h"
#include "psx_test_machine.h"
#include "znet_session_harness.h"

namespace {

// The clock handed to the core through the mono_ms hook. It stands still until a test writes it,
// and SetUp puts it back to 1000, so no tick count or wait depends on real time.
uint64_t s_now = 1000;
uint64_t fake_now(void) { return s_now; }

// One answer per accessor, widened to uint64_t so that a single loop can compare them. The order
// matters to the shutdown test: index 0 is the active flag, index 3 the phase and the last one the
// boot gate.
std::vector<uint64_t> accessor_answers(void) {
    return {(uint64_t)psx_netplay_rb_active(), (uint64_t)psx_netplay_rb_is_resimulating(),
            (uint64_t)psx_netplay_rb_tip_holding(), (uint64_t)psx_netplay_rb_phase(), psx_netplay_rb_episode_target(),
            psx_netplay_rb_tip_runway(), psx_netplay_rb_tip_hold_invent_slack(),
            (uint64_t)psx_netplay_rb_tip_hold_rereplay_pending(), psx_netplay_rb_tip_hold_rereplay_from(),
            (uint64_t)psx_netplay_rb_load_pending(), (uint64_t)psx_netplay_rb_baseline_fork_cap(),
            (uint64_t)psx_netplay_rb_platform_fork_accepted(0), psx_netplay_rb_episode_count(),
            psx_netplay_rb_take_replay_ticks(), psx_netplay_rb_replay_ticks_total(), psx_netplay_rb_rtt_estimate_ms(),
            psx_netplay_rb_snap_count(), (uint64_t)psx_netplay_rb_boot_dig0_gate()};
}

class NetplaySchedGates : public ::testing::Test {
protected:
    static inline CPUState s_cpu;
    ZNetTestSeat seat;
    ZNetSession *session = nullptr;
    CPUState *cpu = &s_cpu;
    ZNetInputHistory history{};
    ZNetHashConfirm window{};
    // The core and the scheduler are bound to the addresses of these members, not to their values,
    // so both bindings have to be dropped before the fixture goes away.
    uint32_t bios = 0x1234, entry = 0x80010000;
    int32_t seats = 2, local = 0, delay = 5, prediction = 8, rollback = 1;
    ZNetSchedBinding head{};

    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_cpu));
        ASSERT_TRUE(seat.create(2, 0, 5));
        session = seat.session;
        znet_ih_reset(&history, 2);
        znet_hc_reset(&window);
        s_now = 1000;
        const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = fake_now, .force_sw_gpu = nullptr,
                                           .rb_snap_loaded = nullptr, .build_identity = nullptr};
        psx_netplay_set_host_hooks(&hooks);
        const PsxNetplayRbBinding b = {&session, &cpu, &history, &window, &bios, &entry, &seats, &local, &delay,
                                       nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        testing::internal::CaptureStderr();
        psx_netplay_rb_start();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(rb_glue().rb, nullptr);
        head.session_var = &session;
        head.delay_var = &delay;
        head.prediction_var = &prediction;
        head.local_slot_var = &local;
        head.rollback_mode_var = &rollback;
        np_sched_bind(&head);
    }
    // The scheduler lets go of its binding before the core behind it shuts down, and the core's
    // own binding goes last. One test has already shut the core down by itself, so the shutdown
    // here can be the second in a row.
    void TearDown() override {
        np_sched_bind(nullptr);
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        // The null-PC test sets this global flag; clearing it here keeps it from the next test
        // even when an assertion ended that test early.
        g_run_loop.top_level_resume = 0;
    }
    // The gate's answer at a tick, and the reason it names (empty when it names none).
    int hold(uint32_t tick, std::string *reason) {
        // Starts as null so that a gate which names no reason can be told apart; null becomes an
        // empty string below, because a std::string must not be built from a null pointer.
        const char *why = nullptr;
        testing::internal::CaptureStderr();
        const int held = np_sched_binding_for_tests()->pre_admit_hold(nullptr, tick, tick, &why);
        testing::internal::GetCapturedStderr();
        *reason = why ? why : "";
        return held;
    }
    // Stores a snapshot for each tick from 1 to 40 and puts the session at 41 before it rewinds,
    // so the ticks behind the rewind are in the ring. A failed ASSERT leaves only this helper, not
    // the test that called it.
    void begin_episode(void) {
        for (uint32_t t = 1; t <= 40; ++t) {
            uint8_t *blob = (uint8_t *)std::malloc(8);
            ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, t, blob, 8));
        }
        znet_session_set_sim_tick(session, 41);
        testing::internal::CaptureStderr();
        const int began = psx_netplay_rb_begin_rewind(41, 1);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(began, 1) << err;
        ASSERT_EQ(psx_netplay_rb_active(), 1);
    }
};

TEST_F(NetplaySchedGates, PreAdmitHoldsOnlyTickOneWhileTheBootGateWaits) {
    // The ticks on both sides of 1 and one far beyond it: no digest has been noted, so the gate
    // waits throughout and only the tick decides the answer.
    for (uint32_t tick : {0u, 1u, 2u, 100u}) {
        std::string reason;
        EXPECT_EQ(hold(tick, &reason), tick == 1 ? 1 : 0) << tick;
        EXPECT_EQ(reason, tick == 1 ? "boot_dig0_wait" : "") << tick;
    }
}

TEST_F(NetplaySchedGates, PreAdmitNeverHoldsInAnEpisode) {
    std::string reason;
    // Shows that the gate would hold tick 1 here, so the 0 further down can only come from the
    // episode.
    ASSERT_EQ(hold(1, &reason), 1) << "the boot gate waits for the peer's tick-0 digest";
    begin_episode();
    EXPECT_EQ(hold(1, &reason), 0);
    EXPECT_EQ(reason, "");
}

TEST_F(NetplaySchedGates, PreAdmitOpensOnceBothTickZeroDigestsAgree) {
    znet_hc_note_local(&window, 0, 0xC0DE);
    psx_netplay_rb_boot_dig0_note_peer(0xC0DE);
    std::string reason;
    EXPECT_EQ(hold(1, &reason), 0);
    EXPECT_EQ(reason, "");
}

TEST_F(NetplaySchedGates, EveryAccessorAnswersZeroAfterTheShutdown) {
    begin_episode();
    testing::internal::CaptureStderr();
    // Taken while an episode runs, because zeros after the shutdown prove little unless some of
    // the answers were nonzero before it.
    const std::vector<uint64_t> running = accessor_answers();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(running[0], 0u) << "an episode runs";
    EXPECT_NE(running[3], 0u) << "in its seal phase";
    EXPECT_NE(running.back(), 0u) << "the boot gate waits";
    psx_netplay_rb_shutdown();
    const std::vector<uint64_t> after = accessor_answers();
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], 0u) << "accessor " << i;
    std::string reason;
    EXPECT_EQ(hold(1, &reason), 0) << "no boot gate without the core";
}

TEST_F(NetplaySchedGates, NoSnapshotIsRequestedForThePinnedBaselinesTick) {
    const uint8_t blob[16] = {1, 2, 3};
    ASSERT_EQ(rb_pin_from_bytes(96, blob, sizeof blob), 1);
    ASSERT_TRUE(rb_pin_holds(96));
    psx_netplay_rb_request_snap(96);
    EXPECT_EQ(rb_glue().pending_save_valid, 0) << "the pin holds that tick";
    // A tick that the pin does not hold is taken, which shows that the refusal of 96 came from the
    // pin and not from a request path that is closed altogether.
    psx_netplay_rb_request_snap(112);
    EXPECT_EQ(rb_glue().pending_save_valid, 1);
    EXPECT_EQ(rb_glue().pending_save_tick, 112u);
}

TEST_F(NetplaySchedGates, NullPcRecoveryWithoutACandidateFailsWithItsLine) {
    // Empties the sources a resume address could come from: the latches, the last good PC and,
    // next, the return address in register 31.
    psx_irq_clear_resume_latches();
    rb_glue().last_good_bb_pc = 0;
    cpu->gpr[31] = 0;
    // Set to 1 so that the 0 checked at the end shows the failing recovery cleared it.
    g_run_loop.top_level_resume = 1;
    // A marker value: if the recovery wrote to its output in spite of failing, the comparison
    // below would see it.
    uint32_t out = 0x5A5A5A5Au;
    testing::internal::CaptureStderr();
    const int recovered = psx_netplay_rb_recover_null_pc(cpu, &out);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recovered, 0);
    EXPECT_EQ(out, 0x5A5A5A5Au) << "nothing handed back";
    EXPECT_NE(err.find("psxzorvek: rb recover null-pc FAILED ra=0x00000000 sticky=0x00000000"), std::string::npos) << err;
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 0) << "the resume is cleared";
}

}  // namespace
