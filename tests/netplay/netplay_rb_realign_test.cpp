// Aborts that cannot end in agreement and what follows a verified episode, on a booted machine
// whose session is linked to a second session of the test's own that reads what the glue tells
// the peer: the class and realign tick of each abort reason, its cooldown and the fork cap; the
// fork and replay-divergence storms; a peer's abort honoured below the watermark or not at all;
// repeated follower refusals; Live, chain or tip hold after a POST match, and the replay's target
// raised towards the confirmed frontier.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpu_state.h"
#include "netplay_rb_internal.h"
#include "netplay_rb_link.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_machine.h"

namespace {

// The glue's host clock, reset to 1000 by SetUp. Only the ownership test moves it, to let a tip
// hold run out; the wire runs on the fixture's ZNetFakeClock.
uint64_t s_now = 1000;
uint64_t fake_now(void) { return s_now; }

size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One sync as the peer receives it. In kind 2, an abort, w0 is the epoch, w1 the class and w2 the
// realign tick, 0 for none. In kind 3, a commit, w2 is the tip. Kind 0 carries a follower's
// refusal.
struct Sync {
    uint32_t w0, w1, w2, w3;
    uint8_t kind;
};

// The chain settings unset for one test, put back after it.
class ChainEnvGuard {
public:
    // The value is copied into a string before unsetenv, as getenv's pointer may not outlive the
    // change. An empty optional records a name that was not set, which differs from one set to an
    // empty string.
    ChainEnvGuard() {
        for (const char *name : kNames) {
            const char *v = std::getenv(name);
            m_saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
    }
    ~ChainEnvGuard() {
        for (const auto &[name, value] : m_saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // A copy would put the environment back a second time, at the end of its own life.
    ChainEnvGuard(const ChainEnvGuard &) = delete;
    ChainEnvGuard &operator=(const ChainEnvGuard &) = delete;

private:
    static constexpr const char *kNames[] = {"PSX_RB_CHAIN_MIN_AHEAD", "PSX_RB_CHAIN_MAX_HOPS", "PSX_RB_CHAIN_MAX_TICKS",
                                             "PSX_RB_CHAIN_SUPPRESS_TICKS", "PSX_RB_CHAIN_SUPPRESS_MS"};
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

class NetplayRbRealign : public ::testing::Test {
protected:
    static inline CPUState s_cpu;
    // The first of the per-test members, so the settings are gone before SetUp starts the glue and
    // come back after TearDown. The expected lines depend on the defaults: min_ahead=6,
    // max_hops=2, max_ticks=48.
    ChainEnvGuard env;
    ZNetFakeClock clock;
    ZNetTestSeat host, peer;
    ZNetSession *session = nullptr;
    CPUState *cpu = &s_cpu;
    ZNetInputHistory history{};
    ZNetHashConfirm window{};
    uint32_t bios = 0x1234, entry = 0x80010000;
    int32_t seats = 2, local = 0, delay = 5;
    // Source of distinct epoch ids: episode() shifts it left by three, giving 40, then 48. A test
    // that runs several episodes never reuses an id.
    uint32_t epoch_n = 5;

    // The link comes first, since the glue is bound to the host's running session. The other
    // session has no glue and only receives, so a test can read there what was sent. The start's
    // output is dropped.
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_cpu));
        ASSERT_TRUE(netplay_rb_link(host, peer, clock));
        session = host.session;
        znet_ih_reset(&history, 2);
        znet_hc_reset(&window);
        s_now = 1000;
        const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = fake_now, .force_sw_gpu = nullptr,
                                           .rb_snap_loaded = nullptr, .build_identity = nullptr};
        psx_netplay_set_host_hooks(&hooks);
        const PsxNetplayRbBinding b = {&session, &cpu,  &history, &window, &bios,   &entry,
                                       &seats,   &local, &delay,  nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        testing::internal::CaptureStderr();
        psx_netplay_rb_start();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(rb_glue().rb, nullptr);
        // Cleared after the start, so that the counts hold only what the test itself causes.
        psx_netplay_rb_clear_calls_for_tests();
    }
    void TearDown() override {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        psx_netplay_rb_clear_calls_for_tests();
        g_run_loop.top_level_resume = 0;
    }
    void wire(int rounds = 1) {
        for (int i = 0; i < rounds; i++) netplay_rb_wire(host, peer, clock);
    }
    // Stores both ends: 480..499 is twenty snapshots. The blobs are eight unwritten bytes, enough
    // for tests that look at which ticks the ring holds and which load is queued, but not for one
    // that applies a load. They pass to the ring and are not freed here.
    void fill(uint32_t lo, uint32_t hi) {
        for (uint32_t t = lo; t <= hi; ++t) {
            uint8_t *blob = (uint8_t *)std::malloc(8);
            ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, t, blob, 8));
        }
    }
    // An episode of this side's own in phase, with the session at sim.
    uint32_t episode(uint32_t load, uint32_t target, uint32_t phase, uint32_t sim) {
        // Places an episode straight into a phase without playing it there: begin, seal the inputs
        // from load to target, then set the phase. The checks are EXPECT because gtest's ASSERT
        // cannot be used in a function that returns a value.
        ZNetRbEpisode ep{};
        ep.epoch_id = epoch_n++ << 3;
        ep.mismatch_tick = load + 1;
        ep.load_tick = load;
        ep.target_tick = target;
        ep.corrected_seat = 1;
        EXPECT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
        rb_clear_episode_wire_state();
        EXPECT_TRUE(znet_rb_seal_inputs(rb_glue().rb, load, target));
        znet_rb_set_phase(rb_glue().rb, phase);
        rb_glue().episode_load_tick = load;
        znet_session_set_sim_tick(session, sim);
        return ep.epoch_id;
    }
    // The reason text is the only argument, so class, cooldown and cap follow from it together
    // with the glue's state at the time.
    std::string abort_realign(const char *why) {
        testing::internal::CaptureStderr();
        rb_abort_episode_realign(why);
        return testing::internal::GetCapturedStderr();
    }
    // Three rounds bring over what was just sent, then the peer's queue is emptied. Syncs of other
    // kinds are thrown away, so a test that needs two kinds cannot ask for them one after the
    // other. A later call returns only what was sent since.
    std::vector<Sync> peer_syncs(uint8_t kind) {
        wire(3);
        std::vector<Sync> out;
        Sync s{};
        uint8_t seat = 0, flags = 0;
        while (znet_session_take_rb_sync(peer.session, &s.w0, &s.w1, &s.w2, &s.w3, &seat, &s.kind, &flags))
            if (s.kind == kind) out.push_back(s);
        return out;
    }
    // Both seats' real input for ticks lo..hi.
    void confirm(uint32_t lo, uint32_t hi) {
        // The rows are put without a gap and for both seats, because the confirmed frontier under
        // test needs each seat's input.
        for (int seat = 0; seat < 2; ++seat)
            for (uint32_t t = lo; t <= hi; ++t) {
                ZNetInputRow r{};
                r.tick = t;
                r.buttons = 0xFFFF;
                r.valid = 1;
                r.right_x = r.right_y = 0x80;
                ASSERT_TRUE(znet_ih_put(&history, seat, &r));
            }
    }
    std::string on_post_match(uint32_t tip) {
        testing::internal::CaptureStderr();
        rb_ownership_on_post_match(tip);
        return testing::internal::GetCapturedStderr();
    }
};

const uint32_t kNoCap = 0;

// An abort of the episode that loaded 500 and replays to 505, with the session at 510.
struct RealignCase {
    // The cap is an exclusive bound on the next load: with cap 500 the newest usable snapshot is
    // 499. Zero means none for the cap, the watermark and the realign tick.
    const char *name;
    const char *why;
    uint32_t ring_lo, ring_hi;   // ring snapshots (0, 0: none)
    uint32_t agreed;             // agreed watermark end (0: none)
    uint32_t cap_before;
    uint32_t cooldown_before;
    uint32_t want_class, want_realign;
    uint32_t want_cooldown;      // 0: cleared
    uint32_t want_cap;
};

class NetplayRbRealignClass : public NetplayRbRealign, public ::testing::WithParamInterface<RealignCase> {};

// The abort is checked from three sides: the sync the peer receives, the glue's cooldown and cap,
// and where the session stands. A realign moves the session back; without one it stays at 510.
TEST_P(NetplayRbRealignClass, TheReasonDecidesClassCooldownAndCap) {
    const RealignCase &c = GetParam();
    // An upper end of 0 leaves the ring empty; fill(0, 0) would store a snapshot of tick 0.
    if (c.ring_hi) fill(c.ring_lo, c.ring_hi);
    if (c.agreed) {
        // The watermark is set as a span of a single tick, with both ends and the valid flag
        // written together.
        rb_glue().agreed_valid = 1;
        rb_glue().agreed_through = rb_glue().agreed_span_lo = c.agreed;
    }
    rb_glue().bl_fork_cap = c.cap_before;
    rb_glue().rewind_cooldown_until = c.cooldown_before;
    const uint32_t epoch = episode(500, 505, ZNET_RB_VERIFY, 510);
    const std::string err = abort_realign(c.why);
    const std::vector<Sync> sent = peer_syncs(2);
    ASSERT_FALSE(sent.empty()) << err;
    EXPECT_EQ(sent[0].w0, epoch);
    EXPECT_EQ(sent[0].w1, c.want_class) << err;
    EXPECT_EQ(sent[0].w2, c.want_realign) << err;
    EXPECT_EQ(rb_glue().rewind_cooldown_until, c.want_cooldown) << err;
    EXPECT_EQ(rb_glue().bl_fork_cap, c.want_cap) << err;
    EXPECT_FALSE(rb_episode_active());
    if (c.want_realign) {
        // The load is only queued here, but the session is moved at once: realign tick 495 leaves
        // it at 496, with 495 as the newest snapshot in the ring.
        EXPECT_TRUE(rb_glue().live_realign_pending);
        EXPECT_EQ(rb_glue().pending_load_tick, c.want_realign);
        EXPECT_EQ(znet_session_sim_tick(session), c.want_realign + 1) << "the session stands after the realign tick";
        EXPECT_FALSE(rbe_snap_ring_has(rb_glue().snaps, c.want_realign + 1)) << "newer snapshots are void";
    } else {
        EXPECT_FALSE(rb_glue().live_realign_pending);
        EXPECT_EQ(znet_session_sim_tick(session), 510u) << "play goes on live";
    }
}

// Cooldowns count from 510: class 1 gives 534, class 3 gives 600, class 0 clears an earlier 700,
// and 900 stays because it is later than 534. A baseline mismatch lowers the cap to the load, 500,
// but keeps a lower 400, which makes 399 the realign tick although the ring reaches 420. A timeout
// goes to the watermark 490, not to the newest snapshot 499.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbRealignClass,
    ::testing::Values(
        RealignCase{"PostDivergeWithATip", "post core diverge local=00000001 peer=00000002", 480, 499, 495, kNoCap,
                    700, 0, 495, 0, kNoCap},
        RealignCase{"PostDivergeWithoutATip", "post core diverge local=00000001 peer=00000002", 0, 0, 0, kNoCap, 0, 3,
                    0, 510 + 90, kNoCap},
        RealignCase{"BaselineMismatchCapsAtTheLoad", "baseline core mismatch local=00000001 peer=00000002", 480, 499,
                    0, kNoCap, 0, 1, 499, 510 + 24, 500},
        RealignCase{"BaselineMismatchLowersAHigherCap", "baseline core mismatch local=00000001 peer=00000002", 480,
                    499, 0, 700, 0, 1, 499, 510 + 24, 500},
        RealignCase{"BaselineMismatchKeepsALowerCap", "baseline av mismatch local=00000001 peer=00000002", 380, 420,
                    0, 400, 0, 1, 399, 510 + 24, 400},
        RealignCase{"BaselineMismatchWithNothingBelowTheCap", "baseline core mismatch local=00000001 peer=00000002",
                    500, 505, 0, kNoCap, 0, 3, 0, 510 + 90, 500},
        RealignCase{"ReadyTimeoutRealignsToTheWatermark", "ready timeout (initiator never sent GO)", 480, 499, 490,
                    kNoCap, 0, 1, 490, 510 + 24, kNoCap},
        RealignCase{"TheCooldownIsNeverLowered", "verify timeout (peer POST missing)", 480, 499, 490, kNoCap, 900, 1,
                    490, 900, kNoCap}),
    [](const testing::TestParamInfo<RealignCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRbRealign, APostDivergenceRealignsToTheMatchedBaselineNotItsOwnTip) {
    fill(480, 505);
    episode(500, 505, ZNET_RB_VERIFY, 506);
    // The baseline at load tick 500 was verified with the peer, so 500 is a tick both sides share.
    // Ticks 501..505 come from the replay that diverged, although the ring holds them and the pin
    // below stands on 505.
    rb_realign().baseline_matched = 1;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(rb_pin_baseline_from_cpu(505));   // the verification pins its own (diverged) tip
    testing::internal::GetCapturedStderr();
    const std::string err = abort_realign("post core diverge local=00000001 peer=00000002");
    const std::vector<Sync> sent = peer_syncs(2);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].w1, 0u);
    EXPECT_EQ(sent[0].w2, 500u) << err;
    EXPECT_NE(err.find("psxzorvek: rb POST-DIVERGE diag epoch="), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb realign queued tick=500 → sim=501"), std::string::npos) << err;
}

// The cap stays at 500 throughout, so the repeats count as one fork. The first abort is class 1
// and the later ones class 2; the fourth gives up on realigning and starts a long cooldown.
TEST_F(NetplayRbRealign, RepeatedMismatchesRaiseTheClassAndTheFourthAtOneCapIsAStorm) {
    fill(480, 499);
    const uint32_t want_class[4] = {1, 2, 2, 2};
    for (int i = 0; i < 4; ++i) {
        // Sets the session back to 510 on each pass, because the previous realign moved it to 500.
        // The storm's cooldown therefore counts from 510 and ends at 1110.
        episode(500, 505, ZNET_RB_BASELINE, 510);
        const std::string err = abort_realign("baseline core mismatch local=00000001 peer=00000002");
        const std::vector<Sync> sent = peer_syncs(2);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].w1, want_class[i]) << i << "\n" << err;
        EXPECT_EQ(rb_glue().bl_fork_cap, 500u);
        if (i < 3) {
            EXPECT_EQ(sent[0].w2, 499u) << i;
            EXPECT_EQ(err.find("DESYNC"), std::string::npos) << i << "\n" << err;
            // The first three aborts end here; the checks below belong to the storm alone.
            continue;
        }
        EXPECT_EQ(sent[0].w2, 0u) << "a storm names no realign tick";
        EXPECT_NE(err.find("psxzorvek: rb DESYNC — unrecoverable fork at tick=499 (4 consecutive baseline mismatches"),
                  std::string::npos)
            << err;
        EXPECT_EQ(rb_glue().rewind_cooldown_until, 510u + 600u);
        EXPECT_NE(err.find("psxzorvek: rb rewind cooldown until sim=1110 (DESYNC fork storm)"), std::string::npos);
    }
}

// The diverging tick reaches the glue in the reason text. At 503 the first time, the cap becomes
// the load 500 and the next load is 499. The same tick again is a storm with a cooldown to 504 +
// 600 = 1104. Tick 502 then starts a new count.
TEST_F(NetplayRbRealign, TheSameReplayDivergenceTwiceIsAStorm) {
    fill(480, 500);
    episode(500, 505, ZNET_RB_REPLAY, 504);
    std::string err = abort_realign("resim core diverge sim=503 local=00000001 peer=00000002");
    EXPECT_NE(err.find("psxzorvek: rb fork cap — next load must be < 500 (resim diverge there)"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("DESYNC"), std::string::npos) << err;
    EXPECT_EQ(rb_glue().pending_load_tick, 499u);
    episode(500, 505, ZNET_RB_REPLAY, 504);
    err = abort_realign("resim core diverge sim=503 local=00000001 peer=00000002");
    EXPECT_NE(err.find("psxzorvek: rb DESYNC — resim diverge storm sim=503 (2× same tick"), std::string::npos) << err;
    EXPECT_EQ(rb_glue().rewind_cooldown_until, 504u + 600u);
    EXPECT_EQ(rb_glue().bl_fork_cap, 0u) << "the storm clears the cap it set at the load";
    episode(500, 505, ZNET_RB_REPLAY, 504);
    err = abort_realign("resim core diverge sim=502 local=00000001 peer=00000002");
    EXPECT_EQ(err.find("DESYNC"), std::string::npos) << "another tick starts again at one\n" << err;
}

// A peer's abort of an epoch this side does not run, with realign tick 50; this side's ring holds
// 40..59 and its pin 55.
struct PeerAbortCase {
    // The abort's tick 50 is honoured only when the session is more than one tick past it. At 51
    // the session already stands where a realign to 50 would put it.
    const char *name;
    uint32_t agreed;   // the local watermark (0: none)
    uint32_t sim;
    uint32_t cls;
    bool realigned;
    // A watermark above 50 is lowered to 50, since the peer no longer holds the ticks after it;
    // one at 45 stays. The pin at 55 goes only when the watermark was lowered.
    uint32_t want_agreed;
    bool pin_kept;
    uint32_t want_cooldown;
};

class NetplayRbPeerAbort : public NetplayRbRealign, public ::testing::WithParamInterface<PeerAbortCase> {};

// The abort goes over the wire from the peer's session and is read by the pump, so the whole
// receiving path is covered, not just the decision.
TEST_P(NetplayRbPeerAbort, BelowTheWatermarkTheAgreedTipIsRolledBack) {
    const PeerAbortCase &c = GetParam();
    fill(40, 59);
    testing::internal::CaptureStderr();
    rb_pin_baseline_from_ring(55);
    testing::internal::GetCapturedStderr();
    if (c.agreed) {
        rb_glue().agreed_valid = 1;
        rb_glue().agreed_through = rb_glue().agreed_span_lo = c.agreed;
    }
    znet_session_set_sim_tick(session, c.sim);
    // The same layout that peer_syncs reads for kind 2. Epoch 77 << 3 | 1 is 617, which no episode
    // of this side uses, so the abort cannot be taken for one of its own.
    znet_session_send_rb_sync(peer.session, 77u << 3 | 1, c.cls, 50, 0, 0, 2, 0);
    // The sync has to be in the host's session before the glue's pump looks for it.
    wire(3);
    testing::internal::CaptureStderr();
    psx_netplay_rb_pump();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rb_glue().live_realign_pending != 0, c.realigned) << err;
    EXPECT_EQ(rb_glue().agreed_through, c.want_agreed) << err;
    uint32_t pin = 0;
    EXPECT_EQ(rb_pin_blob(&pin, nullptr) != nullptr, c.pin_kept) << err;
    EXPECT_EQ(rb_glue().rewind_cooldown_until, c.want_cooldown) << err;
    if (c.realigned) {
        EXPECT_EQ(rb_glue().pending_load_tick, 50u);
        EXPECT_EQ(znet_session_sim_tick(session), 51u);
    } else {
        EXPECT_EQ(znet_session_sim_tick(session), c.sim);
    }
}

// The cooldown counts from the tick before the realign: class 1 at 60 ends at 84 although the
// session then stands at 51. At sim 51 a class 1 abort changes nothing, while class 3 still cools
// to 141.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbPeerAbort,
    ::testing::Values(PeerAbortCase{"BelowTheWatermark", 58, 60, 0, true, 50, false, 0},
                      PeerAbortCase{"BelowTheWatermarkWithAClass", 58, 60, 1, true, 50, false, 60 + 24},
                      PeerAbortCase{"LiveAheadOfTheSnapshot", 45, 60, 0, true, 45, true, 0},
                      PeerAbortCase{"AtMostOneTickPastTheSnapshot", 45, 51, 1, false, 45, true, 0},
                      PeerAbortCase{"ANoTipClassStillCools", 45, 51, 3, false, 45, true, 51 + 90}),
    [](const testing::TestParamInfo<PeerAbortCase> &i) { return std::string(i.param.name); });

// Of 65 equal refusals the first, the 33rd and the 65th print, the later two with +32 and +64. All
// of them share one NACK as long as it is pending.
TEST_F(NetplayRbRealign, RepeatedRefusalsPrintOncePer32AndSendOneNackWhilePending) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 65; ++i) rb_follow_refuse_nack(9, 41, 40, 44, 1, "no snapshot at the load");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "psxzorvek: rb follow REFUSED epoch=9 load=40 — no snapshot at the load"), 1u) << err;
    EXPECT_EQ(count_of(err, "psxzorvek: rb follow REFUSED (+32 similar epoch=9 load=40) — no snapshot"), 1u) << err;
    EXPECT_EQ(count_of(err, "psxzorvek: rb follow REFUSED (+64 similar epoch=9 load=40) — no snapshot"), 1u) << err;
    EXPECT_EQ(count_of(err, "psxzorvek: rb follow REFUSED"), 3u) << err;
    EXPECT_EQ(peer_syncs(0).size(), 1u) << "one NACK while it is pending";
    rb_follow_nack().pending = 0;   // the pump sent its copies
    testing::internal::CaptureStderr();
    rb_follow_refuse_nack(9, 41, 40, 44, 1, "no snapshot at the load");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(peer_syncs(0).size(), 1u) << "a repeat after it is done sends it again";
    testing::internal::CaptureStderr();
    // A different epoch first closes the old count: 66 calls were made and the first was printed
    // in full, which leaves 65 similar. The empty reason prints no refusal line for epoch 10, but
    // its NACK still goes out.
    rb_follow_refuse_nack(10, 51, 50, 54, 1, "");
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "psxzorvek: rb follow REFUSED (+65 similar epoch=9 load=40)\n"
                   "psxzorvek: rb follow NACK epoch=10 load=50 frontier=0\n");
}

// The cooldown tick itself is free: with 120 set, 119 is still suppressed and 120 is not.
TEST_F(NetplayRbRealign, TheCooldownSuppressesRewindsUntilItsTick) {
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 0);
    rb_glue().rewind_cooldown_until = 120;
    znet_session_set_sim_tick(session, 119);
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 1);
    znet_session_set_sim_tick(session, 120);
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 0);
}

// A POST match at tip 44 of the episode that loaded 40, with every seat's input confirmed
// through the frontier.
struct OwnershipCase {
    const char *name;
    int32_t local_seat;
    uint32_t frontier;   // 44: nothing confirmed past the tip
    // Hops the chain has already taken when the match arrives. At max_hops, 2, it ends in Live
    // however far ahead the frontier is.
    uint32_t hops;
    const char *line;
    uint32_t rewinds;
};

class NetplayRbOwnership : public NetplayRbRealign, public ::testing::WithParamInterface<OwnershipCase> {};

TEST_P(NetplayRbOwnership, LiveChainOrTipHold) {
    const OwnershipCase &c = GetParam();
    // The glue reads the seat through the binding's pointer, so this takes effect after the start.
    // The session underneath is still the host's.
    local = c.local_seat;
    fill(30, 44);
    if (c.frontier > 44) confirm(45, c.frontier);
    episode(40, 44, ZNET_RB_VERIFY, 45);
    rb_ownership().chain_hops = c.hops;
    // An origin of 30 with the tip at 44 gives the span of 14 in the budget line. That is below
    // max_ticks=48, so it is the hop count that ends the chain.
    if (c.hops) rb_ownership().chain_origin_tip = 30;
    psx_netplay_rb_clear_calls_for_tests();
    std::string err = on_post_match(44);
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    if (psx_netplay_rb_tip_holding()) {   // the hold's release commits it, 2000 ms at the latest
        // Moves the clock past the hold's limit so that the pump releases it. Without this the
        // hold case would have no commit to count below.
        s_now += 2000;
        testing::internal::CaptureStderr();
        psx_netplay_rb_pump();
        err += testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(psx_netplay_rb_episode_count(), 1u) << "committed at the tip either way\n" << err;
    EXPECT_EQ(rb_glue().agreed_through, 44u);
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewinds, c.rewinds) << err;
    if (c.rewinds) {
        // The tip is agreed, so the next episode's mismatch is the first tick after it: 44 + 1 =
        // 45.
        EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewind_tick, 45u) << "the chain starts from the tip";
        EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewind_seat, 1);
    }
    EXPECT_EQ(rb_ownership().chain, 0);
    const std::vector<Sync> sent = peer_syncs(3);
    ASSERT_FALSE(sent.empty()) << "the commit is announced";
    EXPECT_EQ(sent[0].w2, 44u);
}

// The distance from tip to frontier decides against min_ahead=6. None at 44 holds the tip, one at
// 45 goes Live, and 26 at 70 chains. Only seat 0 asks for the rewind itself; seat 1 waits to
// follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbOwnership,
    ::testing::Values(
        OwnershipCase{"FrontierOnePastTheTipGoesLive", 0, 45, 0,
                      "psxzorvek: rb ownership final tip=44 frontier=45 min_ahead=6 → Live (confirmed ahead)", 0},
        OwnershipCase{"FrontierAtTheTipHolds", 0, 44, 0,
                      "psxzorvek: rb ownership final tip=44 frontier=44 min_ahead=6 → tip-hold", 0},
        OwnershipCase{"FrontierWellAheadChainsOnTheHost", 0, 70, 0,
                      "psxzorvek: rb ownership chain tip=44 frontier=70 mismatch=45 (Replay owns catch-up", 1},
        OwnershipCase{"AGuestNeverChains", 1, 70, 0,
                      "psxzorvek: rb ownership chain tip=44 frontier=70 — wait FOLLOW (slot 1;", 0},
        OwnershipCase{"TheHopBudgetEndsTheChain", 0, 70, 2,
                      "psxzorvek: rb ownership chain BUDGET tip=44 frontier=70 hops=2 span=14 (max_hops=2 max_ticks=48) "
                      "→ Live",
                      0}),
    [](const testing::TestParamInfo<OwnershipCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRbRealign, ALiveExitHoldsTheNextChainFor48Ticks) {
    fill(30, 44);
    // Frontier 48 is four ticks past the tip, short of the six a chain needs, so this match goes
    // Live and arms the suppression to 44 + 48 = 92.
    confirm(45, 48);
    episode(40, 44, ZNET_RB_VERIFY, 45);
    std::string err = on_post_match(44);
    EXPECT_NE(err.find("psxzorvek: rb ownership chain suppress until tip=92 +800ms (from tip=44)"), std::string::npos)
        << err;
    // Goes on from 49 so that the input has no gap up to 100. The second tip, 60, is then 40 ticks
    // behind the frontier and could chain, but it lies below 92. The fake clock stands still, so
    // the 800 ms do not run out either.
    confirm(49, 100);
    episode(50, 60, ZNET_RB_VERIFY, 61);
    err = on_post_match(60);
    EXPECT_NE(err.find("psxzorvek: rb ownership chain SUPPRESS tip=60 frontier=100 min_ahead=6 (until_tip=92) → Live"),
              std::string::npos)
        << err;
    EXPECT_EQ(count_of(err, "chain suppress until"), 0u) << "the suppression's own exit does not arm it again";
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewinds, 0u);
}

// Input is confirmed to 100, but one step raises the target only to 63: counted from the load at
// 40, that is a span of 24 ticks.
TEST_F(NetplayRbRealign, TheReplayTargetRisesToTheSealChunkOnly) {
    confirm(41, 100);
    episode(40, 44, ZNET_RB_REPLAY, 42);
    testing::internal::CaptureStderr();
    psx_netplay_rb_ownership_step();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb ownership extend sim=42 target 44→63 frontier=100"), std::string::npos) << err;
    // Set below the target already reached. The frontier is still at 100, so the empty log shows
    // that the step extends nothing further.
    rb_ownership().replay_catchup_cap = 44;
    testing::internal::CaptureStderr();
    psx_netplay_rb_ownership_step();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << "the catch-up cap holds the target";
}

}  // namespace
