// The rollback glue's replay, verification and message pump on a booted machine whose session is
// linked to a second session of the test's own, which plays the peer on the wire: a replay armed
// from the sealed rows tick by tick and snapshotted at each end, the POST comparison and its
// commit or abort, the ready handshake's budget on a test clock, the pump's answers to repeated,
// empty and forged control messages, and the boot digest-0 gate's hold and resends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "netplay_rb_internal.h"
#include "netplay_rb_link.h"
#include "netplay_sched.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"
#include "psx_test_machine.h"

namespace {

// The glue reads this millisecond clock through the mono_ms hook. Only the tests move it, so a
// timeout can be checked on both sides of its limit, such as 3999 and 4000 ms. The link between
// the sessions has a ZNetFakeClock of its own, and running the wire leaves this one where it was.
uint64_t s_now = 1000;
uint64_t fake_now(void) { return s_now; }

struct Applied {
    int seat;
    uint32_t tick;
    uint16_t buttons;
};
std::vector<Applied> s_applied;
// Bound as the glue's input callback. It keeps seat, tick and buttons in call order, since the
// order of the calls is part of what the replay test checks.
void apply_slot(int seat, uint32_t tick, uint16_t buttons, int8_t, int8_t, uint8_t, uint8_t, uint8_t) {
    s_applied.push_back({seat, tick, buttons});
}

// The log tests use this to prove that a line was printed exactly once, or once per tick, where a
// plain find would also accept repeats.
size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Gives each seat and tick a value of its own within 256 ticks, so a row applied to the wrong seat
// or tick shows up. Seat 0 at tick 21 gives 0xA015, seat 1 gives 0xA115.
uint16_t buttons_of(int seat, uint32_t tick) { return (uint16_t)(0xA000 + seat * 0x100 + (tick & 0xFF)); }

// One control message as the peer takes it off its queue. In these tests w0 is the epoch and kind
// says how to read the rest: 0 is a refusal (w2 load, w3 frontier), 1 a begin, 2 an abort (w1
// class, w2 the realign tick) and 3 a commit (w2 the tick).
struct Sync {
    uint32_t w0, w1, w2, w3;
    uint8_t kind;
};

class NetplayRbReplay : public ::testing::Test {
protected:
    // One CPU state serves the whole suite and SetUp boots it again for each test. A test that
    // changes it outside the glue should put it back.
    static inline CPUState s_cpu;
    ZNetFakeClock clock;
    ZNetTestSeat host, peer;
    ZNetSession *session = nullptr;
    CPUState *cpu = &s_cpu;
    ZNetInputHistory history{};
    ZNetHashConfirm window{};
    uint32_t bios = 0x1234, entry = 0x80010000;
    int32_t seats = 2, local = 0, delay = 5;

    // The order matters: the machine boots and the link exists before the binding is made, and the
    // hooks are in place before the glue starts. A failed ASSERT here makes gtest skip the test
    // body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(psx_test_boot(&s_cpu));
        ASSERT_TRUE(netplay_rb_link(host, peer, clock));
        session = host.session;
        znet_ih_reset(&history, 2);
        znet_hc_reset(&window);
        s_now = 1000;
        s_applied.clear();
        const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = fake_now, .force_sw_gpu = nullptr,
                                           .rb_snap_loaded = nullptr, .build_identity = nullptr};
        psx_netplay_set_host_hooks(&hooks);
        // The binding is given addresses of fixture members, not values, so a test can change the
        // history or window directly. For the same reason it must be removed before the fixture is
        // destroyed.
        const PsxNetplayRbBinding b = {&session, &cpu,  &history, &window, &bios,   &entry,
                                       &seats,   &local, &delay,  nullptr, apply_slot};
        psx_netplay_rb_bind(&b);
        // The start's own log lines are swallowed here so that they don't mix with the output a
        // test examines.
        testing::internal::CaptureStderr();
        psx_netplay_rb_start();
        testing::internal::GetCapturedStderr();
        ASSERT_NE(rb_glue().rb, nullptr);
        // The baseline record lives outside the fixture, so it is cleared before the test and
        // again in TearDown, and no handshake carries over to the next test.
        rb_baseline_clear_episode();
    }
    // Undoes SetUp roughly in reverse: the glue shuts down while it is still bound, and only then
    // are the binding and the hooks taken away.
    void TearDown() override {
        rb_baseline_clear_episode();
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        // This flag is in a global of the run loop, so a resume left over from one test would
        // otherwise be seen by the next.
        g_run_loop.top_level_resume = 0;
    }
    void wire(int rounds = 1) {
        for (int i = 0; i < rounds; i++) netplay_rb_wire(host, peer, clock);
    }
    // The peer's control messages reach the host's queues, then the glue's pump runs.
    std::string pump_after_wire() {
        // gtest allows one stderr capture at a time, so neither this helper nor replay_to_target
        // may be called while a test has its own capture open.
        wire(3);
        testing::internal::CaptureStderr();
        psx_netplay_rb_pump();
        return testing::internal::GetCapturedStderr();
    }
    // Empties the peer's queue, so a second call returns only what has arrived since the first.
    // Tests also call it just to discard earlier messages.
    std::vector<Sync> peer_syncs() {
        wire(3);
        std::vector<Sync> out;
        Sync s{};
        uint8_t seat = 0, flags = 0;
        while (znet_session_take_rb_sync(peer.session, &s.w0, &s.w1, &s.w2, &s.w3, &seat, &s.kind, &flags))
            out.push_back(s);
        return out;
    }
    // An episode of the host's own (or a peer's notice) with both seats' real rows sealed, its load
    // applied and equal baselines exchanged, ready to enter the replay.
    uint32_t ready_episode(uint32_t load, uint32_t target, bool from_peer = false) {
        // Both ends are included: the replay arms load + 1 to target, but the seal below covers
        // the load tick as well. The rows must be in the history before the seal, which has no
        // other source for them here.
        for (int seat = 0; seat < 2; ++seat)
            for (uint32_t t = load; t <= target; ++t) {
                ZNetInputRow r{};
                r.tick = t;
                r.buttons = buttons_of(seat, t);
                r.valid = 1;
                r.right_x = r.right_y = 0x80;
                EXPECT_TRUE(znet_ih_put(&history, seat, &r));
            }
        // Puts the live run beyond the target, as it is when a rewind starts. A span of 20..26
        // leaves it at 28, and the replay then has to bring it back to 27.
        znet_session_set_sim_tick(session, target + 2);
        ZNetRbEpisode ep{};
        // The low three bits of an epoch hold the initiator's seat. The host's own episode is
        // therefore 40 and the peer's 41, the number that appears in the log lines.
        ep.epoch_id = from_peer ? (5u << 3 | 1) : (5u << 3);
        ep.mismatch_tick = load + 1;
        ep.load_tick = load;
        ep.target_tick = target;
        ep.corrected_seat = 1;
        ep.from_peer_notice = from_peer ? 1 : 0;
        EXPECT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
        EXPECT_TRUE(znet_rb_seal_inputs(rb_glue().rb, load, target));
        // Since both seats' rows are real, the seal is complete at once and the peer has no seal
        // rows to send.
        EXPECT_TRUE(znet_rb_all_peer_seal_rows_complete(rb_glue().rb));
        // The phase is set by hand, as is the flag below that says the snapshot was applied, so a
        // test can start at the replay without a real load. Tests of a refusal before the load set
        // that flag back to 0.
        znet_rb_set_phase(rb_glue().rb, ZNET_RB_BASELINE);
        rb_glue().episode_snap_applied = 1;
        RbBaseline &h = rb_baseline();
        // With peer_ready set the replay may start at the next admit. The handshake tests take it
        // back to make the glue wait, and they count that wait from handshake_ms, stamped below
        // with the current s_now.
        h.local_sent = h.peer_ok = h.peer_ready = 1;
        h.local_core = h.peer_core = 0x1111;
        h.handshake_ms = s_now;
        return ep.epoch_id;
    }
    // Runs the replay to its target as the session's frames would: admit, run, finish.
    std::string replay_to_target() {
        testing::internal::CaptureStderr();
        // The first admit also moves the episode from baseline into replay. The guard of 64 is far
        // above the longest span used here, six ticks, so a replay that never reaches verify fails
        // the test instead of hanging it.
        for (int guard = 0; guard < 64 && psx_netplay_rb_phase() != (int)ZNET_RB_VERIFY; ++guard) {
            if (!psx_netplay_rb_try_admit()) break;
            psx_netplay_rb_finish_frame();
        }
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(NetplayRbReplay, EachTickIsArmedFromTheSealedRowsAndSnapshottedAtItsEnd) {
    ready_episode(20, 26);
    const std::string err = replay_to_target();
    EXPECT_NE(err.find("psxzorvek: rb replay 20..26 (first_arm=21"), std::string::npos) << err;
    ASSERT_EQ(s_applied.size(), 12u) << "two seats for each of ticks 21..26";
    for (size_t i = 0; i < s_applied.size(); ++i) {
        // Calls come tick by tick with seat 0 before seat 1, so index 5 must be tick 23 for seat
        // 1.
        const uint32_t tick = 21 + (uint32_t)(i / 2);
        EXPECT_EQ(s_applied[i].tick, tick);
        EXPECT_EQ(s_applied[i].seat, (int)(i % 2));
        EXPECT_EQ(s_applied[i].buttons, buttons_of((int)(i % 2), tick));
    }
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_VERIFY);
    EXPECT_EQ(znet_session_sim_tick(session), 27u) << "the session stands after the target";
    EXPECT_EQ(psx_netplay_rb_replay_ticks_total(), 6u);
    // The load tick is left out because the replay starts from it. Each tick that was run must
    // have its own snapshot, so that a later rewind can load a replayed state and not the
    // mispredicted one.
    for (uint32_t t = 21; t <= 26; ++t) EXPECT_TRUE(rbe_snap_ring_has(rb_glue().snaps, t)) << t;
    EXPECT_EQ(count_of(err, "psxzorvek: rb finish_frame sim="), 6u) << err;
    EXPECT_NE(err.find("psxzorvek: rb post sent tip=26 dig_m="), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb audit fin sim=26 dig="), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0) << "nothing runs while the verification waits";
}

TEST_F(NetplayRbReplay, ThePostDigestIgnoresTheResumePoint) {
    ready_episode(20, 21);
    replay_to_target();
    // Copied now because the second verify below writes its digest to the same field.
    const uint32_t first = rb_replay().post_digest;
    // One flipped bit of pc is the only change the test makes between the two digests, so a
    // difference could only come from pc being hashed. The second flip at the end restores the
    // shared CPU state.
    cpu->pc ^= 0x40;
    testing::internal::CaptureStderr();
    // Called directly at the same tip, which recomputes the digest without running another tick.
    rb_enter_verify_at_tip(21);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rb_replay().post_digest, first);
    cpu->pc ^= 0x40;
}

TEST_F(NetplayRbReplay, AnEmptySpanVerifiesAtOnceOrAtItsResume) {
    ready_episode(30, 30);
    // With load equal to target there is no tick whose end could start the verify. A pending
    // resume means the machine is not yet settled at the load, so the digest has to wait until
    // that resume is flushed.
    rb_glue().pending_resume_valid = 1;
    testing::internal::CaptureStderr();
    rb_maybe_enter_replay();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb replay empty span load=target=30 (resume_pending=1"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb empty span defer verify (flush_resume will POST)"), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_REPLAY);
    EXPECT_EQ(rb_glue().empty_span_verify_pending, 1);
    // The session goes back to the load itself, from the live tick 32 to 30, and no tick is added
    // because none was run.
    EXPECT_EQ(znet_session_sim_tick(session), 30u);
    // The deferred verify is cancelled by hand, since no resume is flushed in this test. Left set,
    // these flags would make the second episode take the first one's path.
    rb_glue().pending_resume_valid = 0;
    rb_glue().empty_span_verify_pending = 0;
    // Marks the abort as the peer's, so that it is not announced on the wire. The flag is cleared
    // again afterwards because it outlives the episode.
    rb_glue().abort_from_peer = 1;
    testing::internal::CaptureStderr();
    rb_abort_episode("test");
    testing::internal::GetCapturedStderr();
    rb_glue().abort_from_peer = 0;
    // The same empty span with no resume pending: this time entering the replay goes straight on
    // to verify and sends the POST for tick 30.
    ready_episode(30, 30);
    testing::internal::CaptureStderr();
    rb_maybe_enter_replay();
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_VERIFY) << err;
    EXPECT_NE(err.find("psxzorvek: rb post sent tip=30"), std::string::npos) << err;
}

// The peer's POST for the target, against the local one.
struct PostCase {
    const char *name;
    // XORed into the local digests to make the peer's. Zero gives equal values and a nonzero value
    // is certain to differ, whatever the machine hashed to.
    uint32_t core_xor, av_xor;
    const char *line;
    bool committed;
};

class NetplayRbPost : public NetplayRbReplay, public ::testing::WithParamInterface<PostCase> {};

// The peer's POST is built from the local digests, so the test needs no second machine. A match
// must pass through the commit hold before the episode ends, while either difference ends it at
// once with an abort.
TEST_P(NetplayRbPost, CommitsOnAMatchAndRealignsToTheBaselineOtherwise) {
    const PostCase &c = GetParam();
    // The ring needs an entry at the load for the realign to find. Eight bytes of unset memory are
    // enough, as the test looks only at which tick is chosen; the buffer is handed to the ring and
    // not freed here.
    ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, 40, (uint8_t *)std::malloc(8), 8));   // the episode's load
    const uint32_t epoch = ready_episode(40, 44);
    replay_to_target();
    ASSERT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_VERIFY);
    // Drops what the replay sent so far, so that sent[0] below is the message that announces the
    // episode's end.
    peer_syncs();
    const RbReplay &r = rb_replay();
    char want[128];
    // All four digests are passed in each case and the case's format takes what it needs: the
    // match takes none, the core case the first two, and the av case picks the third and fourth
    // with POSIX positional arguments.
    std::snprintf(want, sizeof want, c.line, r.post_digest, r.post_digest ^ c.core_xor, r.post_av,
                  r.post_av ^ c.av_xor);
    // The local POST went out at 1000 and the peer's arrives at 1030, which makes the 30 ms round
    // trip expected below.
    s_now += 30;
    znet_session_send_rb_post(peer.session, epoch, 44, r.post_digest ^ c.core_xor, r.post_av ^ c.av_xor, 1);
    std::string err = pump_after_wire();
    if (c.committed) {
        EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_COMMIT) << "nothing confirmed past the tip: it holds there";
        s_now += 500;   // the peer's button held at the target caps the hold at 500 ms
        err += pump_after_wire();
    }
    EXPECT_NE(err.find(want), std::string::npos) << want << "\n" << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0) << "the episode has ended either way";
    // Only a committed episode is counted here; an aborted one leaves the count at zero.
    EXPECT_EQ(psx_netplay_rb_episode_count(), c.committed ? 1u : 0u);
    const std::vector<Sync> sent = peer_syncs();
    ASSERT_FALSE(sent.empty()) << "announced (three copies, one queued)";
    EXPECT_EQ(sent[0].kind, c.committed ? 3 : 2);
    EXPECT_EQ(sent[0].w0, epoch);
    if (c.committed) {
        EXPECT_EQ(sent[0].w2, 44u);
        EXPECT_EQ(rb_glue().rewind_cooldown_until, 0u);
        EXPECT_EQ(psx_netplay_rb_rtt_estimate_ms(), 30u) << "the POST's round trip is the first sample";
    } else {
        EXPECT_EQ(sent[0].w1, 0u) << "class 0: realigned at once";
        EXPECT_EQ(sent[0].w2, 40u) << "to the matched baseline";
        EXPECT_EQ(rb_glue().rewind_cooldown_until, 0u);
        // The abort asks for a load of the baseline both sides agreed on, tick 40, so neither side
        // keeps a replayed state that the other disputes.
        EXPECT_EQ(rb_glue().pending_load_tick, 40u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbPost, ::testing::Values(
    PostCase{"Match", 0, 0, "psxzorvek: rb episode commit through=44", true},
    PostCase{"CoreDiffers", 1, 0, "post core diverge local=%08x peer=%08x", false},
    PostCase{"OnlyAvDiffers", 0, 4, "post av diverge local=%3$08x peer=%4$08x", false}),
    [](const testing::TestParamInfo<PostCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRbReplay, APeerCommitAtTheTargetEndsAVerifyWhoseCopyOfItsPostWasLost) {
    const uint32_t epoch = ready_episode(40, 44);
    replay_to_target();
    ASSERT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_VERIFY);
    // The peer sends no POST in this test. Its commit for 43 is one short of the target 44, so it
    // says nothing about the last replayed tick and the verify has to go on waiting.
    znet_session_send_rb_sync(peer.session, epoch, 0, 43, 0, 0, 3, 0);
    pump_after_wire();
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_VERIFY) << "a commit below the target proves nothing";
    znet_session_send_rb_sync(peer.session, epoch, 0, 44, 0, 0, 3, 0);
    const std::string err = pump_after_wire();
    // The commit's frontier proves every POST matched: the verify holds at the tip, which the
    // peer has already left.
    EXPECT_NE(err.find("psxzorvek: rb verify accept peer RESOLVED tip=44"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb tip-hold peer COMMIT epoch=" + std::to_string(epoch) +
                       " tick=44 — finalize (peer left episode)"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
    // Ending on the peer's word counts as a normal commit and not as an abort.
    EXPECT_EQ(psx_netplay_rb_episode_count(), 1u);
    EXPECT_EQ(psx_netplay_rb_aborted_count(), 0u);
}

TEST_F(NetplayRbReplay, ALostPeerCommitHealsOnceALaterTickAgrees) {
    // Makes 100 the first tick to be settled. The peer's digest for 101 is never noted, which
    // stands for the lost message.
    znet_hc_prime_after(&window, 99);
    for (uint32_t t = 100; t <= 103; ++t) znet_hc_note_local(&window, t, 0xA000 + t);
    znet_hc_note_peer(&window, 100, 0xA000 + 100);
    znet_hc_note_peer(&window, 102, 0xB000);   // differs: a divergence waits there
    pump_after_wire();
    EXPECT_EQ(znet_hc_resolved_through(&window), 100u) << "101 lost, and the next tick both hold disagrees";
    // A second digest for the same tick replaces the first. With 102 now equal on both sides, the
    // state at 101 must have been equal too, because a difference there would have carried
    // forward, so the frontier may step over the hole.
    znet_hc_note_peer(&window, 102, 0xA000 + 102);
    pump_after_wire();
    EXPECT_EQ(znet_hc_resolved_through(&window), 102u) << "102 agrees: the hole at 101 counts as agreed";
    znet_hc_note_peer(&window, 103, 0xC000);
    pump_after_wire();
    EXPECT_EQ(znet_hc_resolved_through(&window), 102u) << "a real difference is never healed";
}

// Rows past the peer's newest input can only be predicted, so replaying them would build on a
// guess again. The target is cut to that newest row.
TEST_F(NetplayRbReplay, TheTargetStopsAtTheNewestInputThePeerSent) {
    for (uint32_t t = 1; t <= 40; ++t) ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, t, (uint8_t *)std::malloc(8), 8));
    // Each prepare sends input for the current tick plus the delay of 5, so the last one, at tick
    // 30, carries the peer's input to 35.
    for (uint32_t t = 0; t <= 30; ++t) {   // the peer's input through 35
        znet_session_set_sim_tick(peer.session, t);
        znet_session_set_sim_tick(session, t);
        ASSERT_TRUE(znet_session_prepare_local_tip(peer.session, t));
        wire(2);
    }
    uint32_t tip = 0;
    ASSERT_TRUE(znet_session_remote_tip(session, 1, &tip));
    ASSERT_EQ(tip, 35u);
    znet_session_set_sim_tick(session, 40);
    testing::internal::CaptureStderr();
    // A mismatch at 33 loads the tick before it, 32. With the live run at 40 the usual target
    // would be 42, and the peer's tip pulls it down to 35.
    ASSERT_EQ(psx_netplay_rb_begin_rewind(33, 1), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb begin TIP CAP mismatch=33 load=32 target 42→35"), std::string::npos) << err;
    EXPECT_EQ(znet_rb_get_target_tick(rb_glue().rb), 35u) << "the peer's row past 35 would be sealed invented";
}

// The same cap on a second path: a further mismatch found before the replay has begun stretches
// the running episode instead of opening another.
TEST_F(NetplayRbReplay, AnExtensionBeforeTheReplayStopsAtTheNewestInputThePeerSent) {
    for (uint32_t t = 1; t <= 40; ++t) ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, t, (uint8_t *)std::malloc(8), 8));
    for (uint32_t t = 0; t <= 30; ++t) {   // the peer's input through 35
        znet_session_set_sim_tick(peer.session, t);
        znet_session_set_sim_tick(session, t);
        ASSERT_TRUE(znet_session_prepare_local_tip(peer.session, t));
        wire(2);
    }
    znet_session_set_sim_tick(session, 40);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(33, 1), 1);
    ASSERT_EQ(znet_rb_get_target_tick(rb_glue().rb), 35u);
    // Only the peer moves here. Its tip rises from 35 to 37 while the host stays at 40, so the new
    // target must follow the peer's input and not the live tick.
    for (uint32_t t = 31; t <= 32; ++t) {   // then through 37, while this side waits at 40
        znet_session_set_sim_tick(peer.session, t);
        ASSERT_TRUE(znet_session_prepare_local_tip(peer.session, t));
        wire(2);
    }
    uint32_t tip = 0;
    ASSERT_TRUE(znet_session_remote_tip(session, 1, &tip));
    ASSERT_EQ(tip, 37u);
    ASSERT_LT(psx_netplay_rb_phase(), (int)ZNET_RB_REPLAY) << "sealing or comparing baselines";
    ASSERT_EQ(znet_session_sim_tick(session), 40u);
    // Tick 36 lies past the old target of 35, so the episode has to grow to cover it. It stops at
    // 37 although the live tick alone would allow more.
    ASSERT_EQ(rb_tip_extend(36, 1), 1);
    EXPECT_EQ(znet_rb_get_target_tick(rb_glue().rb), 37u) << "the peer's rows past 37 would be sealed invented";
}

TEST_F(NetplayRbReplay, ABaselineThatNeverComesEndsTheEpisodeAfterFourSeconds) {
    ready_episode(40, 44);
    RbBaseline &h = rb_baseline();
    // Takes back the peer's half of the exchange that ready_episode filled in, so the episode
    // waits for a baseline that does not arrive.
    h.peer_ok = h.peer_ready = 0;
    pump_after_wire();
    // At 3999 ms the episode must still be waiting, and one more millisecond reaches the limit, so
    // the comparison is checked exactly at its edge.
    s_now += 3999;
    EXPECT_EQ(pump_after_wire().find("ABORT"), std::string::npos);
    ASSERT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_BASELINE);
    s_now += 1;
    const std::string err = pump_after_wire();
    EXPECT_NE(err.find("psxzorvek: rb episode ABORT — baseline timeout (peer baseline missing)"), std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
}

// A match of a tick count: an episode's target never passes its last tick, and a mismatch past it
// begins none.
struct MatchEndCase {
    // A ticks value of 0 means a match without an end; otherwise the last tick is ticks - 1. The
    // target is read only when begun is 1.
    uint32_t ticks, mismatch;
    int begun;
    uint32_t target;
};

class NetplayRbMatchEnd : public NetplayRbReplay, public ::testing::WithParamInterface<MatchEndCase> {};

TEST_P(NetplayRbMatchEnd, TheTargetStopsAtTheMatchsLastTick) {
    const MatchEndCase c = GetParam();
    for (uint32_t t = 1; t <= 40; ++t) ASSERT_TRUE(rbe_snap_ring_store(rb_glue().snaps, t, (uint8_t *)std::malloc(8), 8));
    // The peer's input here reaches 40 + 5 = 45, beyond the usual target of 42, so the cap on the
    // peer's newest input plays no part and only the match's end can lower the target.
    for (uint32_t t = 0; t <= 40; ++t) {
        znet_session_set_sim_tick(peer.session, t);
        znet_session_set_sim_tick(session, t);
        ASSERT_TRUE(znet_session_prepare_local_tip(peer.session, t));
        wire(2);
    }
    znet_session_set_sim_tick(session, 40);
    psx_netplay_rb_set_match_ticks(c.ticks);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_begin_rewind(c.mismatch, 1), c.begun);
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.begun) EXPECT_EQ(znet_rb_get_target_tick(rb_glue().rb), c.target) << err;
    else EXPECT_FALSE(psx_netplay_rb_active()) << err;
}

// The target is the smaller of 42 and ticks - 1: 36 ticks give 35, and 34 give 33, a replay of the
// single mismatched tick. With 30 ticks the last is 29, so a mismatch at 33 has nothing left to
// correct.
INSTANTIATE_TEST_SUITE_P(Ends, NetplayRbMatchEnd,
                         ::testing::Values(MatchEndCase{0, 33, 1, 42},     // no end: the usual target
                                           MatchEndCase{41, 33, 1, 40},    // the last tick holds the span
                                           MatchEndCase{36, 33, 1, 35},
                                           MatchEndCase{34, 33, 1, 33},    // the mismatch is the last tick
                                           MatchEndCase{30, 33, 0, 0}));   // past the end: none begins

TEST_F(NetplayRbReplay, APostForAnotherTickIsDroppedWithOneLine) {
    const uint32_t epoch = ready_episode(40, 44);
    replay_to_target();
    // The epoch is right but the tick is not 44. The digests 1 and 2 are made up, so comparing
    // them would end the episode as a divergence; the final phase check shows that they were
    // dropped instead.
    znet_session_send_rb_post(peer.session, epoch, 43, 1, 2, 1);
    std::string err = pump_after_wire();
    znet_session_send_rb_post(peer.session, epoch, 42, 1, 2, 1);
    err += pump_after_wire();
    // The second stale POST names another tick, 42, and still adds no line, so a peer that repeats
    // itself cannot flood the log.
    EXPECT_EQ(count_of(err, "psxzorvek: rb post ignore stale tip="), 1u) << err;
    EXPECT_NE(err.find("psxzorvek: rb post ignore stale tip=43 (episode tip=44 dig_m=00000001)"), std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_VERIFY);
}

TEST_F(NetplayRbReplay, VerifyWatchdogRealignsAfterFourSecondsWithoutProgress) {
    ready_episode(40, 44);
    replay_to_target();
    // No POST arrives, so the verify waits from the end of the replay. Up to 3999 ms it prints its
    // waiting line once, and at 4000 ms it gives up and aborts.
    s_now += 3999;
    std::string err = pump_after_wire();
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_VERIFY) << err;
    EXPECT_EQ(count_of(err, "psxzorvek: rb verify wait peer POST core="), 1u) << err;
    s_now += 1;
    err = pump_after_wire();
    EXPECT_NE(err.find("psxzorvek: rb episode ABORT — verify timeout (peer POST missing)"), std::string::npos) << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
}

// The ready handshake of a follower whose initiator never says go: the budget is ten round trips
// within 4000..12000 ms.
struct BudgetCase {
    const char *name;
    uint32_t rtt_ms;
    uint32_t budget_ms;
};

class NetplayRbReadyBudget : public NetplayRbReplay, public ::testing::WithParamInterface<BudgetCase> {};

// The host is the follower here and holds an equal baseline, but peer_ready is cleared, so it must
// wait for the initiator's go. The entry function is called directly and the pump is not run,
// which keeps the pump's own timeouts out of the test.
TEST_P(NetplayRbReadyBudget, FollowerAbortsAtTheBudget) {
    const BudgetCase &c = GetParam();
    ready_episode(40, 44, true);
    rb_baseline().peer_ready = 0;
    rb_replay().rtt_ema_ms = c.rtt_ms;
    s_now += c.budget_ms - 1;
    testing::internal::CaptureStderr();
    rb_maybe_enter_replay();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_phase(), (int)ZNET_RB_BASELINE) << err;
    s_now += 1;
    testing::internal::CaptureStderr();
    // The second call comes after the abort. It must find no episode and stay quiet, which is why
    // the timeout line is counted and not merely searched for.
    rb_maybe_enter_replay();
    rb_maybe_enter_replay();
    err = testing::internal::GetCapturedStderr();
    char want[128];
    std::snprintf(want, sizeof want, "psxzorvek: rb ready timeout — abort (no initiator GO) waited=%ums budget=%u",
                  c.budget_ms, c.budget_ms);
    EXPECT_EQ(count_of(err, want), 1u) << err;
    EXPECT_NE(err.find("psxzorvek: rb episode ABORT — ready timeout (initiator never sent GO)"), std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_phase(), 0);
}

// Ten times the estimate, clamped: 400 gives exactly the lower limit of 4000, 700 gives 7000
// unclamped, and 3000 would give 30000 but is cut to 12000. With no estimate the lower limit
// applies.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbReadyBudget, ::testing::Values(
    BudgetCase{"NoEstimate", 0, 4000},
    BudgetCase{"FourHundred", 400, 4000},
    BudgetCase{"SevenHundred", 700, 7000},
    BudgetCase{"TwelveHundred", 1200, 12000},
    BudgetCase{"Slower", 3000, 12000}),
    [](const testing::TestParamInfo<BudgetCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRbReplay, ARepeatedAbortChangesNothingTheSecondTime) {
    const uint32_t epoch = ready_episode(40, 44, true);
    // Kind 2 is an abort and the 2 after the epoch is its class. Unlike class 0 this one starts a
    // cooldown: with the live tick at 46 it runs until 94, 48 ticks later.
    znet_session_send_rb_sync(peer.session, epoch, 2, 0, 0, 0, 2, 0);
    std::string err = pump_after_wire();
    EXPECT_NE(err.find("psxzorvek: rb episode ABORT — peer abort epoch=41 class=2"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb rewind cooldown until sim=94 (peer abort epoch=41 class=2)"), std::string::npos)
        << err;
    EXPECT_EQ(rb_replay().bl_mismatch_streak, 2u);
    EXPECT_TRUE(peer_syncs().empty()) << "a peer's abort is not echoed";
    // Reopening epoch 41 gives the repeated abort an episode it could end. The glue must recognise
    // it as already handled, otherwise a late copy would stop the new run and raise the streak a
    // second time.
    ready_episode(40, 44, true);   // the same epoch again
    znet_session_send_rb_sync(peer.session, epoch, 2, 0, 0, 0, 2, 0);
    err = pump_after_wire();
    EXPECT_EQ(err.find("ABORT"), std::string::npos) << err;
    EXPECT_NE(psx_netplay_rb_phase(), 0) << "the episode goes on";
    EXPECT_EQ(rb_replay().bl_mismatch_streak, 2u);
}

TEST_F(NetplayRbReplay, ACommitAtTickZeroOrNotAheadIsIgnored) {
    // A commit through tick 0 covers nothing, so the peer's commit epoch keeps -1, its value for
    // none.
    znet_session_send_rb_sync(peer.session, 9, 0, 0, 0, 0, 3, 0);
    pump_after_wire();
    EXPECT_EQ(rb_replay().peer_commit_epoch, -1);
    znet_session_send_rb_sync(peer.session, 9, 0, 50, 0, 0, 3, 0);
    pump_after_wire();
    EXPECT_EQ(rb_replay().peer_commit_epoch, 9);
    EXPECT_EQ(rb_replay().peer_commit_tick, 50u);
    EXPECT_EQ(rb_glue().peer_resolved_through, 50u);
    // The peer's frontier only moves forward through commits: after 50, a late one for 40 must
    // leave the record unchanged.
    znet_session_send_rb_sync(peer.session, 9, 0, 40, 0, 0, 3, 0);
    pump_after_wire();
    EXPECT_EQ(rb_replay().peer_commit_tick, 50u);
}

// The host sits at seat 0, so a message from the peer that speaks for seat 0 cannot be real. Both
// kinds tried here are dropped before they reach any episode state.
TEST_F(NetplayRbReplay, ForgedSeatsAreDroppedAndCounted) {
    ZNetInputRow rows[2] = {};
    rows[0].valid = rows[1].valid = 1;
    // Seal rows that claim the host's own seat, and a notice whose epoch names it as initiator.
    znet_session_send_rb_seal_rows(peer.session, 9 << 3 | 1, 10, 11, 0, 0, rows, 2);
    // Epoch 72 has 0 in its low bits and so claims that the host started the episode, yet this
    // begin comes from the peer. It is the second of the two drops counted below.
    znet_session_send_rb_sync(peer.session, 9 << 3, 11, 10, 11, 1, 1, 0);
    pump_after_wire();
    EXPECT_EQ(rb_replay().forged_dropped, 2u);
    // The first stash entry is still free, so the dropped rows were not kept for a later episode
    // either.
    EXPECT_EQ(rb_seal_stash()[0].used, 0u);
    // The same rows with the sender's seat are kept for their episode.
    znet_session_send_rb_seal_rows(peer.session, 9 << 3 | 1, 10, 11, 1, 0, rows, 2);
    const std::string err = pump_after_wire();
    EXPECT_EQ(rb_replay().forged_dropped, 2u);
    EXPECT_EQ(rb_seal_stash()[0].used, 1u);
    EXPECT_EQ(rb_seal_stash()[0].count, 2u);
    EXPECT_NE(err.find("psxzorvek: rb seal_rows stashed epoch=73 slot=1 row_begin=0 n=2 (episode not active yet)"),
              std::string::npos)
        << err;
}

TEST_F(NetplayRbReplay, AnEarlyBaselineIsStashedUnderItsSender) {
    // No episode is running, so there is nothing to compare this baseline with. It may simply have
    // overtaken the begin it belongs to, and it is kept instead of thrown away.
    znet_session_send_rb_baseline(peer.session, 77, 10, 0xABCD, 1, 2, 3);
    const std::string err = pump_after_wire();
    EXPECT_NE(err.find("psxzorvek: rb baseline stashed epoch=77 load=10 dig=0000abcd (episode not active yet)"),
              std::string::npos)
        << err;
}

// A follower's refusal of the host's episode (load 40, live 46 or 60).
struct NackCase {
    const char *name;
    bool from_peer;       // the episode is a follower's: the refusal is not for it
    uint32_t epoch_xor;   // another episode's refusal
    bool applied;
    // The host's live tick and the agreed frontier that the follower sends with its refusal. Their
    // positions relative to each other and to the load at 40 decide the answer.
    uint32_t live, frontier;
    bool aborted;
    const char *line;
    uint32_t rewind_at;   // the reopened episode's mismatch (0: none)
};

class NetplayRbNack : public NetplayRbReplay, public ::testing::WithParamInterface<NackCase> {};

TEST_P(NetplayRbNack, AnswersTheRefusal) {
    const NackCase &c = GetParam();
    const uint32_t epoch = ready_episode(40, 44, c.from_peer);
    rb_glue().episode_snap_applied = c.applied ? 1 : 0;
    // A nonzero cooldown is planted so that a reopen which failed to clear it would be noticed.
    rb_glue().rewind_cooldown_until = 500;
    znet_session_set_sim_tick(session, c.live);
    // Resets the record of rewind calls, so that the count below holds only what this refusal
    // caused.
    psx_netplay_rb_clear_calls_for_tests();
    rb_glue().abort_from_peer = c.from_peer;   // no abort echoed by a follower in this fixture
    // XOR with 8 turns epoch 40 into 32: another episode, but with the same initiator seat in its
    // low bits, so only the number tells them apart.
    znet_session_send_rb_sync(peer.session, epoch ^ c.epoch_xor, 41, 40, c.frontier, 1, 0, 0);
    const std::string err = pump_after_wire();
    rb_glue().abort_from_peer = 0;
    // In the two cases where the refusal does not concern this episode, the phase must stay as it
    // was.
    EXPECT_EQ(psx_netplay_rb_phase() == 0, c.aborted) << err;
    if (c.line) {
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
    }
    EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewinds, c.rewind_at ? 1u : 0u) << err;
    if (c.rewind_at) {
        EXPECT_EQ(psx_netplay_rb_calls_for_tests()->rewind_tick, c.rewind_at);
        EXPECT_EQ(rb_glue().rewind_cooldown_until, 0u) << "the reopen clears the cooldown";
        EXPECT_EQ(rb_glue().peer_nack_floor, 40u);
    }
}

// A frontier of 50 is ahead of the load at 40. With the live tick at 46 the episode reopens at 51
// from load 50; with it at 60 the live state is kept and the recorded mismatch is 60. A frontier
// of 35 is behind the load, and then no rewind is called.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbNack, ::testing::Values(
    NackCase{"AnotherEpisode", false, 8, true, 46, 50, false, nullptr, 0},
    NackCase{"ToAFollower", true, 0, true, 46, 50, false, nullptr, 0},
    NackCase{"PeerAheadReopensFromItsFrontier", false, 0, true, 46, 50, true,
             "psxzorvek: rb peer-ahead light reopen mismatch=51 load=50", 51},
    NackCase{"PeerAheadPastTheLiveTick", false, 0, false, 60, 50, true,
             "psxzorvek: rb NACK keep-live peer-ahead load=40 frontier=50 live=60 (no rewind)", 60},
    NackCase{"FarBehindWithoutALoadOnlyDemotes", false, 0, false, 60, 35, true,
             "psxzorvek: rb NACK keep-live deep frontier=35 soft_agreed=39 live=60 load=40", 0},
    NackCase{"BehindWithoutASnapshotKeepsLive", false, 0, true, 46, 35, true,
             "psxzorvek: rb NACK keep-live demote=35 realign_wire=0 live=46 (snap never applied", 0}),
    [](const testing::TestParamInfo<NackCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRbReplay, FarBehindDemotesThePeerFrontier) {
    ready_episode(40, 44);
    rb_glue().episode_snap_applied = 0;
    // The host believes the peer has settled everything through 45. The refusal below reports only
    // 35, and the record has to come down, the one direction that a commit message cannot move it.
    rb_apply_peer_resolved(1, 45);
    znet_session_set_sim_tick(session, 60);
    znet_session_send_rb_sync(peer.session, 5u << 3, 41, 40, 35, 1, 0, 0);
    pump_after_wire();
    EXPECT_EQ(rb_glue().peer_resolved_through, 35u);
    EXPECT_EQ(rb_glue().past_frontier_sticky, 1);
    EXPECT_EQ(rb_glue().rewind_cooldown_until, 0u);
}

TEST_F(NetplayRbReplay, APendingRefusalIsSentTwentyFourTimesAtMost) {
    rb_glue().agreed_valid = 1;
    rb_glue().agreed_through = 33;
    // Filled in by hand as a refusal of epoch 73 for load 40, pending and not sent yet, so the
    // pump alone does the sending.
    rb_follow_nack() = RbFollowNack{1, 9 << 3 | 1, 41, 40, 44, 1, 0};
    std::string err;
    // Thirty pumps are more than the limit of 24, so the cap must take effect within the loop.
    // s_now stands still throughout, which shows that the limit is a count and not a time.
    for (int i = 0; i < 30; ++i) err += pump_after_wire();
    EXPECT_EQ(rb_follow_nack().sends, 24u);
    EXPECT_EQ(rb_follow_nack().pending, 0);
    EXPECT_EQ(err.find("psxzorvek: rb follow NACK"), std::string::npos) << "the resends are quiet: " << err;
    const std::vector<Sync> sent = peer_syncs();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().kind, 0);
    EXPECT_EQ(sent.back().w2, 40u);
    EXPECT_EQ(sent.back().w3, 33u) << "the agreed frontier goes with the refusal";
}

TEST_F(NetplayRbReplay, AJoinWaitsForTheLiveRunToPassItsLoad) {
    // A BEGIN for a load the live run has not reached is deferred as a JOIN.
    znet_session_set_sim_tick(session, 50);
    // The live tick equals the load, which is not enough: the join needs the run to have passed
    // tick 50, so it stays pending until the session stands at 51.
    znet_session_send_rb_sync(peer.session, 9 << 3 | 1, 51, 50, 54, 1, 1, 0);
    std::string err = pump_after_wire();
    ASSERT_TRUE(rb_join_pending(nullptr, nullptr)) << err;
    znet_session_set_sim_tick(session, 51);
    err = pump_after_wire();
    EXPECT_FALSE(rb_join_pending(nullptr, nullptr));
    EXPECT_NE(err.find("psxzorvek: rb follow JOIN epoch=73 load=50 (sim=51)"), std::string::npos) << err;
    // An episode already committed is not joined again.
    znet_session_set_sim_tick(session, 60);
    znet_session_send_rb_sync(peer.session, 10 << 3 | 1, 61, 60, 64, 1, 1, 0);
    err = pump_after_wire();
    ASSERT_TRUE(rb_join_pending(nullptr, nullptr)) << err;
    // The episode is marked as committed while its join is still waiting. When the live run passes
    // the load, the join must be dropped without a word, since joining would replay a span that is
    // already settled.
    rb_set_last_commit_epoch(10 << 3 | 1);
    znet_session_set_sim_tick(session, 61);
    err = pump_after_wire();
    EXPECT_FALSE(rb_join_pending(nullptr, nullptr));
    EXPECT_EQ(err.find("JOIN"), std::string::npos) << err;
}

// The boot gate on its own window: held until the peer's tick-0 digest is known and equal.
TEST_F(NetplayRbReplay, BootGateHoldsResendsAndReportsAMismatch) {
    testing::internal::CaptureStderr();
    // A result of 1 means hold and 0 means go. The gate is asked again and again while it waits,
    // so the second call must not print the line a second time.
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "psxzorvek: rb boot dig0 wait — local dig0 not published"), 1u) << err;
    znet_hc_note_local(&window, 0, 0xC0DE);
    // Counts the copies of the tick-0 digest that reached the peer since the last call. The tick
    // starts at 1 and the digest at 0, so a take that failed to fill them would fail the checks.
    auto resends = [&]() {
        wire(3);
        int n = 0;
        uint32_t tick = 1, digest = 0;
        while (znet_session_take_rb_frame_commit(peer.session, &tick, &digest)) {
            EXPECT_EQ(tick, 0u);
            EXPECT_EQ(digest, 0xC0DEu);
            ++n;
        }
        return n;
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    // The first copy goes out as soon as the digest is known. The next call comes at 99 ms and
    // sends nothing, and the one at 100 ms sends again.
    EXPECT_EQ(resends(), 1);
    s_now += 99;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(resends(), 0) << "at most every 100 ms";
    s_now += 1;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(resends(), 1);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), 0u) << "waiting is not a mismatch";
    // A different digest from the peer: held, dated once, printed once.
    psx_netplay_rb_boot_dig0_note_peer(0xBEEF);
    s_now += 200;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    const uint64_t since = psx_netplay_rb_boot_dig0_mismatch_since_ms();
    EXPECT_EQ(since, s_now);
    s_now += 200;
    // The mismatch was dated at the first gate call that saw the pair. Asking again 200 ms later
    // must not move that time, or its age could never grow.
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), since) << "the same pair keeps its first time";
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "psxzorvek: rb boot dig0 MISMATCH local=0000c0de peer=0000beef (hold; rematch BIOS "
                            "backend / HLE plan?)"),
              1u)
        << err;
    // The same digest: synced for the session.
    psx_netplay_rb_boot_dig0_note_peer(0xC0DE);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "psxzorvek: rb boot dig0 synced core=0000c0de"), 1u) << err;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), 0u);
    // A cold reset boots again: the gate compares the new boot.
    psx_netplay_rb_cold_reset();
    // The window belongs to the fixture and still holds the old tick-0 digest, so it is emptied as
    // well. Without a local digest the gate has to hold again.
    znet_hc_reset(&window);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    testing::internal::GetCapturedStderr();
}

// Every copy of this side's tick-0 digest lost after the gate passed: the peer, held at tick 1 with
// its input sent through 1 + D, repeats its own, and is answered; once its input passed 1 + D it is
// not (two peers past the gate would answer each other for ever).
TEST_F(NetplayRbReplay, BootGateAnswersAPeerStillHeldAtTickOne) {
    znet_hc_note_local(&window, 0, 0xC0DE);
    psx_netplay_rb_boot_dig0_note_peer(0xC0DE);
    testing::internal::CaptureStderr();
    ASSERT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    testing::internal::GetCapturedStderr();
    auto answers = [&]() {
        wire(3);
        int n = 0;
        uint32_t tick = 1, digest = 0;
        while (znet_session_take_rb_frame_commit(peer.session, &tick, &digest)) n += tick == 0 && digest == 0xC0DEu;
        return n;
    };
    // Discards the copies sent while the gate was opening, so the counts below hold only answers
    // to the peer's repeats.
    answers();
    // At tick 1 with a delay of 5 the peer's input reaches 6, which is how the host can tell that
    // it has not moved past the gate.
    znet_session_set_sim_tick(peer.session, 1);
    ASSERT_TRUE(znet_session_prepare_local_tip(peer.session, 1));
    wire(2);
    uint32_t tip = 0;
    ASSERT_TRUE(znet_session_remote_tip(session, 1, &tip));
    ASSERT_EQ(tip, 1u + (uint32_t)delay);
    s_now += 100;
    psx_netplay_rb_boot_dig0_note_peer(0xC0DE);
    EXPECT_EQ(answers(), 1) << "held at tick 1";
    znet_session_set_sim_tick(peer.session, 2);
    ASSERT_TRUE(znet_session_prepare_local_tip(peer.session, 2));
    wire(2);
    // Waiting another 100 ms rules out the resend spacing as the cause of the silence: only the
    // peer's tip, now 7, can explain it.
    s_now += 100;
    psx_netplay_rb_boot_dig0_note_peer(0xC0DE);
    EXPECT_EQ(answers(), 0) << "past tick 1";
}

// The scheduler's pre-admit gate: while the boot digest-0 gate holds it holds tick 1 only, and
// never while an episode runs.
TEST_F(NetplayRbReplay, ThePreAdmitGateHoldsOnlyTickOneAndNeverInAnEpisode) {
    // The scheduler is bound to a variable that holds no session, so the hold can be called by
    // itself without a running loop. Both locals end with the test, which is why the binding is
    // removed on the last line.
    ZNetSession *none = nullptr;
    ZNetSchedBinding head{};
    head.session_var = &none;
    np_sched_bind(&head);
    const ZNetSchedBinding *b = np_sched_binding_for_tests();
    testing::internal::CaptureStderr();
    const char *reason = nullptr;
    // No tick-0 digest has been noted in this test, so the boot gate is holding. It still holds
    // during the later calls, which pass because of their tick or the episode.
    EXPECT_EQ(b->pre_admit_hold(nullptr, 1, 1, &reason), 1);
    EXPECT_STREQ(reason, "boot_dig0_wait");
    for (uint32_t tick : {0u, 2u, 40u}) EXPECT_EQ(b->pre_admit_hold(nullptr, tick, tick, &reason), 0) << tick;
    ready_episode(20, 26);
    ASSERT_TRUE(psx_netplay_rb_active());
    EXPECT_EQ(b->pre_admit_hold(nullptr, 1, 1, &reason), 0) << "never in an episode";
    testing::internal::GetCapturedStderr();
    np_sched_bind(nullptr);
}

TEST_F(NetplayRbReplay, ConfirmedFrontierStopsAtTheFirstIncompleteTick) {
    // Fills 128 ticks, 200 to 327, with one invented row for seat 1 at tick 250. A tick counts as
    // confirmed only when both seats' rows are real, so that single row is enough to stop the
    // scan.
    for (uint32_t t = 200; t < 200 + 128; ++t)   // the history's whole window
        for (int seat = 0; seat < 2; ++seat) {
            ZNetInputRow r{};
            r.tick = t;
            r.valid = 1;
            r.invented = (seat == 1 && t == 250) ? 1 : 0;
            znet_ih_put(&history, seat, &r);
        }
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(200), 249u);
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(250), 249u) << "start - 1 when start itself is not real";
    // Starting beyond the invented row, the scan runs to the newest tick in the history, 327.
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(251), 327u);
    // With start at 0, start - 1 would wrap to a huge unsigned tick, so the answer is 0 instead.
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(0), 0u);
    // While an episode replays, what remains stops at its target.
    ZNetRbEpisode ep{};
    ep.epoch_id = 5u << 3;
    ep.load_tick = 260;
    ep.target_tick = 270;
    ASSERT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
    znet_session_set_sim_tick(session, 264);
    // The rows are real up to 327, but the episode ends at 270, so from tick 264 only 6 ticks
    // remain.
    EXPECT_EQ(psx_netplay_rb_confirmed_remaining(), 6u);
    znet_session_set_sim_tick(session, 272);
    // Past the target the result is 0; an unsigned 270 - 272 would otherwise wrap to an enormous
    // count.
    EXPECT_EQ(psx_netplay_rb_confirmed_remaining(), 0u);
}

}  // namespace
