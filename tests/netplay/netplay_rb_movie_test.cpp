// Movie windows and media keyframes of the rollback glue, on a booted machine: a fake media
// signal drives the windows tick by tick against a hash-confirm window of the test's own (the
// three releases and their suffixes, the desync hold and its expiry, the heartbeat once per 32
// ticks, the promote sweep taken once); the follower's keyframe install refuses a forged blob or
// one it cannot judge and ends the episode, a truncated one changes nothing at its load; its
// probe answer uses its own snapshot; and the host over 127.0.0.1 probes its snapshot of a movie
// episode, transfers it to a peer that misses, and sends nothing with keyframes off.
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
#include "znet_fake_clock.h"
#include "znet_session_harness.h"
#include "znet_test_relay.h"

namespace {

// The glue's host clock in milliseconds, read through the mono_ms hook. No test here moves it, so
// a wait measured in host milliseconds sees no time pass. The linked tests move a separate
// ZNetFakeClock for the wire.
uint64_t s_now = 1000;
uint64_t fake_now(void) { return s_now; }

// What the glue hears when it asks whether a movie is playing. It is static and outlives the
// fixture, so TearDown puts it back to false, or the next test would start inside a movie.
bool s_media = false;
bool fake_media(void) { return s_media; }

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". Tests use the count where a line has to be printed exactly once, which a plain
// find cannot show.
size_t count_of(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The glue bound as seat `local` of a two-seat session, the test's hash-confirm window and fake
// media signal in place.
class NetplayRbMovie : public ::testing::Test {
protected:
    // One CPUState shared by the suite's tests and booted again by each SetUp. The glue gets the
    // address of the cpu pointer below, not of this object.
    static inline CPUState s_cpu;
    ZNetTestSeat seat;
    ZNetSession *session = nullptr;
    CPUState *cpu = &s_cpu;
    ZNetInputHistory history{};
    // Tests write digests into this window themselves, so they choose the tick from which the two
    // sides agree, differ or stay unconfirmed.
    ZNetHashConfirm window{};
    // Bound by address: a change made after bind reaches the glue. The integrity case relies on
    // this when it sets bios to 0 after its snapshot was saved.
    uint32_t bios = 0x1234, entry = 0x80010000;
    int32_t seats = 2, local = 0, delay = 5;

    void SetUp() override { ASSERT_TRUE(psx_test_boot(&s_cpu)); }
    // Runs before the fixture's members are destroyed, so the glue is shut down and unbound while
    // the session, history and window it points to still exist. The hooks, the media source and
    // the resume flag are global and would otherwise leak into the next test.
    void TearDown() override {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
        psx_netplay_set_host_hooks(nullptr);
        rb_fmv_set_media_source_for_tests(nullptr);
        g_run_loop.top_level_resume = 0;
        s_media = false;
    }
    // History and window are reset before the glue starts on them. What the start prints is
    // captured and dropped; gtest allows one stderr capture at a time, so a test has to call this
    // before it opens its own.
    void bind(ZNetSession *s, int32_t slot) {
        session = s;
        local = slot;
        s_now = 1000;
        const PsxNetplayHostHooks hooks = {.sleep_ms = nullptr, .mono_ms = fake_now, .force_sw_gpu = nullptr,
                                           .rb_snap_loaded = nullptr, .build_identity = nullptr};
        psx_netplay_set_host_hooks(&hooks);
        znet_ih_reset(&history, 2);
        znet_hc_reset(&window);
        const PsxNetplayRbBinding b = {&session, &cpu, &history, &window, &bios, &entry, &seats, &local, &delay,
                                       nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        testing::internal::CaptureStderr();
        psx_netplay_rb_start();
        testing::internal::GetCapturedStderr();
        // A fatal assertion in a helper returns from the helper only: the calling test runs on
        // after a failed bind.
        ASSERT_NE(rb_glue().rb, nullptr);
        rb_fmv_set_media_source_for_tests(fake_media);
    }
    // A seat with no peer behind it. The cases that use it hand the glue the digests, probes and
    // blobs a peer would have sent.
    void bind_bare(int32_t slot) {
        ASSERT_TRUE(seat.create(2, (uint8_t)slot, 5));
        bind(seat.session, slot);
    }
    void at_sim(uint32_t tick) { znet_session_set_sim_tick(session, tick); }
    // The booted machine's snapshot in the ring at tick.
    void snap_at(uint32_t tick) { ASSERT_TRUE(netplay_snap_ring_save(rb_glue().snaps, tick, cpu, bios, entry)); }
    // Returns a copy, so the bytes outlive the ring's entry: the install test drops tick 40 and
    // then offers this copy as the peer's. A tick the ring does not hold gives an empty vector.
    std::vector<uint8_t> ring_blob(uint32_t tick) {
        uint64_t size = 0;
        const uint8_t *b = rbe_snap_ring_peek(rb_glue().snaps, tick, &size);
        return b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>{};
    }
    // A peer's media-keyframe episode as the follower began it.
    void media_episode(uint32_t epoch, uint32_t load, uint32_t target) {
        // The mismatch is placed one tick after the load: load 40 with target 44 gives mismatch
        // 41. Seat 1 runs the episode as one noticed from the peer, seat 0 as its own, so the host
        // tests share this helper.
        ZNetRbEpisode ep{};
        ep.epoch_id = epoch;
        ep.mismatch_tick = load + 1;
        ep.load_tick = load;
        ep.target_tick = target;
        ep.corrected_seat = 1;
        ep.from_peer_notice = local != 0;
        ASSERT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
        rb_clear_episode_wire_state();
        // Marks the episode as one that loads from a keyframe. With it a pending load waits for
        // the keyframe's verdict; AnEpisodeLoadIntoTheMovieWithoutAKeyframeRealigns begins a
        // similar episode without it.
        rb_fmv().media_kf_episode = 1;
    }
};

// ---- The windows ----

const uint32_t kMovieLo = 100, kMovieEnd = 160;

// Ticks are counted from the movie's end, 160, the first tick without media. The settle runs to
// 184 (+24), a release comes at 340 (+180) at the earliest and at 460 (+300) at the latest.
struct WindowCase {
    const char *name;
    uint32_t confirm_from;   // the peer's digests arrive from this tick on (0: never)
    uint32_t differ_from;    // ... and differ from this tick on (0: never)
    // Both bounds are exclusive: 260 and 460 skip ticks 261..459, so the glue is asked at 260 and
    // next at 460. 0 and 0 skip nothing.
    uint32_t quiet_lo, quiet_hi;   // no window query on these ticks (the query cadence varies)
    uint32_t release_sim;
    const char *suffix;
    bool hold;               // the desync hold armed
};

class NetplayRbMovieWindow : public NetplayRbMovie, public ::testing::WithParamInterface<WindowCase> {};

// Each tick sets the session tick and the media signal, notes both digests and only then asks the
// glue, so that the answer rests on this tick's state. The glue's log is compared with the case
// after the loop.
TEST_P(NetplayRbMovieWindow, ReleasesWithItsSuffix) {
    const WindowCase &c = GetParam();
    bind_bare(0);
    testing::internal::CaptureStderr();
    // after_release starts at -1 so that a loop which never reached the tick after the release
    // cannot pass for a sweep that was not asked for.
    int lockstep_in_movie = 1, after_release = -1;
    // 1100 lies past the end of the longest hold: armed at 460, it expires 600 ticks later, at
    // 1060.
    for (uint32_t t = 1; t <= 1100; ++t) {
        at_sim(t);
        s_media = t >= kMovieLo && t < kMovieEnd;
        // Local and peer digests are equal unless the case says otherwise. In CoresDiffer at tick
        // 162 the local one is 0xA0A2 and the peer's 0xB0A2.
        znet_hc_note_local(&window, t, 0xA000 + t);
        if (c.confirm_from && t >= c.confirm_from)
            znet_hc_note_peer(&window, t, c.differ_from && t >= c.differ_from ? 0xB000 + t : 0xA000 + t);
        znet_hc_heal_stale_gap(&window);
        // Only the query is skipped; the digests above are still noted. The window is therefore
        // already confirmed when the glue is next asked at 460, and the release carries "; MAX"
        // without "unmatched".
        if (t > c.quiet_lo && t < c.quiet_hi) continue;
        // This query carries the windows forward as well as answering: a release is logged on a
        // tick that asks, which is why a gap in the queries can delay it to the cap.
        const int lockstep = psx_netplay_rb_lockstep_no_invent();
        if (s_media) lockstep_in_movie &= lockstep;
        // The request is read one tick after the expected release and nowhere earlier in the loop,
        // because taking it clears it.
        if (t == c.release_sim + 1) after_release = psx_netplay_rb_take_promote_sweep();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(lockstep_in_movie, 1) << "no input is invented while the movie plays";
    EXPECT_EQ(count_of(err, "psxzorvek: rb FMV rewind-defer ON (depth24/mdec; no invent)"), 1u) << err;
    EXPECT_NE(err.find("psxzorvek: rb FMV settle until sim=184 invent_hold=340 dense_lockstep min=340 max=460 confirm=16"),
              std::string::npos)
        << err;
    // The space after the number keeps a longer tick with the same leading digits from matching.
    const std::string release = "psxzorvek: rb FMV lockstep RELEASE sim=" + std::to_string(c.release_sim) + " ";
    EXPECT_EQ(count_of(err, "psxzorvek: rb FMV lockstep RELEASE"), 1u) << err;
    const size_t at = err.find(release);
    ASSERT_NE(at, std::string::npos) << err;
    // Cuts out the one release line. If it is the last text without a newline, find gives npos and
    // substr runs to the end.
    const std::string line = err.substr(at, err.find('\n', at) - at);
    // The "; " after the suffix closes it, so "; MAX" does not match a line that says "; MAX
    // unmatched".
    EXPECT_NE(line.find(std::string("promote_sweep") + c.suffix + "; "), std::string::npos) << line;
    EXPECT_EQ(after_release, 1) << "the release asks for the promote sweep";
    EXPECT_EQ(psx_netplay_rb_take_promote_sweep(), 0) << "taken once";
    const std::string desync = "psxzorvek: rb DESYNC — FMV lockstep MAX unmatched sim=" + std::to_string(c.release_sim);
    // Checked in both directions: a case without a hold fails if the desync line appears at all.
    EXPECT_EQ(err.find(desync) != std::string::npos, c.hold) << err;
    if (c.hold) {
        EXPECT_NE(err.find("psxzorvek: rb rewind cooldown until sim=" + std::to_string(c.release_sim + 600)),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("psxzorvek: rb FMV DESYNC invent-hold cleared (invent-hold expired (no rematch))"),
                  std::string::npos)
            << "the hold expires 600 ticks after it was armed\n"
            << err;
    }
    at_sim(1200);
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 0) << "invention comes back after the unlock grace";
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
}

// Agreement before 340 still waits for 340: digests from tick 1 and from 176 release on the same
// tick. Agreement first seen at 410 releases at 410. With no digests, or with ones that differ
// from 162 on, the cap at 460 releases unmatched and arms the hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbMovieWindow,
    ::testing::Values(
        WindowCase{"CoresMatched", 1, 0, 0, 0, kMovieEnd + 180, "; cores matched", false},
        WindowCase{"ConfirmedSixteenAfterTheEnd", kMovieEnd + 16, 0, 0, 0, kMovieEnd + 180, "; cores matched", false},
        WindowCase{"ConfirmedLateBeforeTheCap", kMovieEnd + 250, 0, 0, 0, kMovieEnd + 250, "; cores matched", false},
        WindowCase{"ConfirmedFirstSeenAtTheCap", 1, 0, kMovieEnd + 100, kMovieEnd + 300, kMovieEnd + 300, "; MAX",
                   false},
        WindowCase{"NeverConfirmed", 0, 0, 0, 0, kMovieEnd + 300, "; MAX unmatched", true},
        WindowCase{"CoresDiffer", 1, kMovieEnd + 2, 0, 0, kMovieEnd + 300, "; MAX unmatched", true}),
    [](const testing::TestParamInfo<WindowCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRbMovie, TheMediaHeartbeatComesEvery32TicksOnce) {
    bind_bare(0);
    testing::internal::CaptureStderr();
    for (uint32_t t = 1; t <= 200; ++t) {
        at_sim(t);
        s_media = t >= 10;
        // Both queries run on every tick of the movie. Six lines, not twelve, show that the second
        // query of a tick does not print the heartbeat again.
        psx_netplay_rb_lockstep_no_invent();
        psx_netplay_rb_fmv_defer_rewind();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "psxzorvek: rb FMV media sim="), 6u) << err;   // 32, 64, ... 192
    EXPECT_NE(err.find("psxzorvek: rb FMV media sim=64 depth24="), std::string::npos) << err;
}

// The same tick and media signal are asked about twice with only the keyframe switch changed, so
// the change from 1 to 0 in both answers comes from the switch.
TEST_F(NetplayRbMovie, KeyframesOffDeferRewindsThroughTheWholeMovie) {
    bind_bare(0);
    at_sim(120);
    s_media = true;
    testing::internal::CaptureStderr();
    rb_fmv_set_media_kf_for_tests(0);
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_episode_unsafe(120), 1);
    rb_fmv_set_media_kf_for_tests(1);
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 0) << "with keyframes a movie episode may begin";
    EXPECT_EQ(psx_netplay_rb_fmv_episode_unsafe(120), 0);
    testing::internal::GetCapturedStderr();
}

// ---- The follower's keyframe ----

struct InstallCase {
    const char *name;
    int damage;          // 0 none, 1 forged magic, 2 integrity words unset
    bool installed;
    const char *line;
};

class NetplayRbMovieInstall : public NetplayRbMovie, public ::testing::WithParamInterface<InstallCase> {};

// The peer's blob is made from this machine's own snapshot, so it is valid until the case damages
// it. The ring's copy is dropped first: if tick 40 is there afterwards, the install put it there.
TEST_P(NetplayRbMovieInstall, AKeyframeFromThePeerIsCheckedFirst) {
    const InstallCase &c = GetParam();
    bind_bare(1);
    snap_at(40);
    std::vector<uint8_t> blob = ring_blob(40);
    // Guards the write to blob[0] below: ring_blob returns an empty vector when the snapshot is
    // missing.
    ASSERT_GT(blob.size(), 64u);
    rbe_snap_ring_drop_tick(rb_glue().snaps, 40);
    media_episode(9, 40, 44);
    if (c.damage == 1) blob[0] ^= 0x5A;
    if (c.damage == 2) bios = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
    // The call returns 1 for refused blobs as well, so its result is no verdict. The verdict is
    // read from the episode, the ring and the pin.
    EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(blob.data(), (uint32_t)blob.size()), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(rb_episode_active(), c.installed) << err;
    EXPECT_EQ(rbe_snap_ring_has(rb_glue().snaps, 40) != 0, c.installed) << "a refused blob changes nothing";
    EXPECT_EQ(rb_pin_holds(40), c.installed);
    if (c.installed) {
        EXPECT_EQ(ring_blob(40), blob);
        EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 0);
    } else {
        EXPECT_NE(err.find("psxzorvek: rb episode ABORT — MEDIA-KF install integrity reject"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbMovieInstall,
    ::testing::Values(
        InstallCase{"Whole", 0, true, "psxzorvek: rb MEDIA-KF installed load=40 bytes="},
        InstallCase{"ForgedHeader", 1, false, "psxzorvek: rb MEDIA-KF install reject load=40 bytes="},
        InstallCase{"IntegrityUnset", 2, false, " — integrity unset (bios=00000000 entry=80010000)"}),
    [](const testing::TestParamInfo<InstallCase> &i) { return std::string(i.param.name); });

TEST_F(NetplayRbMovie, ATruncatedKeyframeChangesNothingAndEndsTheEpisode) {
    bind_bare(1);
    snap_at(40);
    std::vector<uint8_t> blob = ring_blob(40);
    blob.resize(blob.size() / 2);
    media_episode(9, 40, 44);
    // The ring still holds the whole snapshot of tick 40 here. The load below fails only because
    // the cut blob has taken its place, and the damage shows at the load, not at the install.
    psx_netplay_rb_media_kf_on_ready(blob.data(), (uint32_t)blob.size());
    // The machine moves on from the snapshot; a load of the cut blob must leave it there.
    g_psx_ram[0x1000] ^= 0xFF;
    // Read after the flip, so this byte differs from the snapshot's. A load that wrote part of the
    // blob's RAM before giving up could put the old value back and would be caught here.
    const uint8_t ram = g_psx_ram[0x1000];
    const CPUState before = *cpu;
    rb_glue().pending_load_tick = 40;
    rb_glue().pending_load_valid = 1;
    testing::internal::CaptureStderr();
    rb_try_apply_pending_load(cpu);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb episode ABORT — snap load failed"), std::string::npos) << err;
    EXPECT_FALSE(rb_episode_active());
    EXPECT_EQ(g_psx_ram[0x1000], ram);
    EXPECT_EQ(std::memcmp(&before, cpu, sizeof before), 0);
}

// The first attempt has to leave the load pending. A ready call with no blob then settles the wait
// in favour of the ring's own tick 40, and the second attempt applies it.
TEST_F(NetplayRbMovie, TheLoadWaitsForTheKeyframe) {
    bind_bare(1);
    snap_at(40);
    media_episode(9, 40, 44);
    rb_glue().pending_load_tick = 40;
    rb_glue().pending_load_valid = 1;
    testing::internal::CaptureStderr();
    rb_try_apply_pending_load(cpu);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 1) << "no keyframe yet";
    EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(nullptr, 0), 1) << "the local snapshot stands in";
    rb_try_apply_pending_load(cpu);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0) << err;
    EXPECT_NE(err.find("psxzorvek: rb snap applied tick=40"), std::string::npos) << err;
}

TEST_F(NetplayRbMovie, AnEpisodeLoadIntoTheMovieWithoutAKeyframeRealigns) {
    bind_bare(1);
    snap_at(40);
    ZNetRbEpisode ep{};
    ep.epoch_id = 9;
    ep.mismatch_tick = 41;
    ep.load_tick = 40;
    ep.target_tick = 44;
    ep.from_peer_notice = 1;
    ASSERT_TRUE(znet_rb_begin_episode(rb_glue().rb, &ep));
    rb_clear_episode_wire_state();
    // The signal goes up after the episode began, so it is the load that meets the movie. The glue
    // aborts there although the ring holds tick 40.
    s_media = true;
    rb_glue().pending_load_tick = 40;
    rb_glue().pending_load_valid = 1;
    testing::internal::CaptureStderr();
    rb_try_apply_pending_load(cpu);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb FMV rewind-defer ON (depth24/mdec; media_kf=0)"), std::string::npos) << err;
    EXPECT_NE(err.find("psxzorvek: rb episode ABORT — episode load into FMV media (load=40)"), std::string::npos) << err;
    EXPECT_FALSE(rb_episode_active());
}

struct ProbeCase {
    const char *name;
    // Added to the true size and checksum. Each miss is off by one in a single field, which shows
    // that agreement in the other field is not enough.
    int size_delta, sum_delta;
    int match;
};

class NetplayRbMovieProbe : public NetplayRbMovie, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(NetplayRbMovieProbe, TheFollowerAnswersWithItsOwnSnapshot) {
    const ProbeCase &c = GetParam();
    bind_bare(1);
    snap_at(40);
    const std::vector<uint8_t> blob = ring_blob(40);
    media_episode(9, 40, 44);
    const uint32_t sum = znet_checksum(blob.data(), blob.size());
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match((uint32_t)blob.size() + c.size_delta, sum + c.sum_delta), c.match);
    testing::internal::GetCapturedStderr();
    // After a miss the follower stays busy, as it still needs the host's blob. After a match it is
    // done, with its own snapshot pinned.
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), !c.match);
    EXPECT_EQ(rb_pin_holds(40), c.match != 0);
    EXPECT_EQ(rb_fmv().media_crc_peer_match_through, c.match ? 40u : 0u);
    const RbGlue &g = rb_glue();
    bool recorded = false;
    // One entry has to carry the tick, the checksum and the size together; values spread over
    // different entries do not count.
    for (int i = 0; i < g.media_crc_n; ++i)
        recorded |= g.media_crc[i].tick == 40 && g.media_crc[i].checksum == sum && g.media_crc[i].size == blob.size();
    EXPECT_EQ(recorded, c.match != 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, NetplayRbMovieProbe,
                         ::testing::Values(ProbeCase{"Same", 0, 0, 1}, ProbeCase{"OtherSize", 1, 0, 0},
                                           ProbeCase{"OtherChecksum", 0, 1, 0}),
                         [](const testing::TestParamInfo<ProbeCase> &i) { return std::string(i.param.name); });

// ---- The host over 127.0.0.1 ----

class NetplayRbMovieHost : public NetplayRbMovie {
protected:
    // Declared before the pair, so it is constructed first and destroyed last.
    ZNetFakeClock clock;
    ZNetRelayedPair pair;

    // The sessions have to be running before the host's one is bound. The guest gets no glue: the
    // tests answer for it through the session calls, which lets them choose a match or a miss.
    void link(void) {
        ASSERT_TRUE(pair.start());
        ASSERT_TRUE(run([&] {
            return znet_session_is_running(pair.host.session) && znet_session_is_running(pair.guest.session);
        }));
        bind(pair.host.session, 0);
    }
    // Rounds go on until done() holds or the budget is spent. done() is also where callers step
    // the host's glue, since the relay moves only the sessions.
    template <class Done>
    bool run(Done done, int rounds = 20000) {
        return pair.run([&](int ms) { clock.advance_ms(ms); }, done, rounds);
    }
    // Host steps and transport rounds until the guest sees a keyframe probe (or rounds run out).
    bool probed(uint32_t *size, uint32_t *sum, int rounds = 2000) {
        uint8_t kind = 0;
        return run(
            [&] {
                rb_media_kf_host_step();
                return znet_session_state_probe_pending(pair.guest.session, &kind, nullptr, size, sum) == 1 &&
                       kind == 3;
            },
            rounds);
    }
};

TEST_F(NetplayRbMovieHost, AMatchSealsTheHostsOwnSnapshot) {
    link();
    snap_at(40);
    const std::vector<uint8_t> blob = ring_blob(40);
    media_episode(8, 40, 44);
    testing::internal::CaptureStderr();
    uint32_t size = 0, sum = 0;
    ASSERT_TRUE(probed(&size, &sum));
    EXPECT_EQ(size, blob.size());
    EXPECT_EQ(sum, znet_checksum(blob.data(), blob.size()));
    ASSERT_EQ(znet_session_state_probe_reply(pair.guest.session, 1), 0);
    // The reply needs some rounds to cross the relay, so the host is stepped until it has read it
    // and is no longer busy.
    ASSERT_TRUE(run([&] {
        rb_media_kf_host_step();
        return !psx_netplay_rb_media_kf_busy();
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("psxzorvek: rb MEDIA-KF hash match load=40 — local pin sealed"), std::string::npos) << err;
    EXPECT_EQ(err.find("MEDIA-KF transfer start"), std::string::npos) << err;
}

TEST_F(NetplayRbMovieHost, AMissTransfersTheSnapshot) {
    link();
    snap_at(40);
    const std::vector<uint8_t> blob = ring_blob(40);
    media_episode(8, 40, 44);
    testing::internal::CaptureStderr();
    uint32_t size = 0, sum = 0;
    ASSERT_TRUE(probed(&size, &sum));
    ASSERT_EQ(znet_session_state_probe_reply(pair.guest.session, 0), 0);
    uint8_t kind = 0;
    const uint8_t *data = nullptr;
    uint32_t got = 0;
    ASSERT_TRUE(run([&] {
        rb_media_kf_host_step();
        return znet_session_state_take_ready(pair.guest.session, &kind, nullptr, &data, &got) == 1;
    }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(std::vector<uint8_t>(data, data + got), blob);
    EXPECT_NE(err.find("psxzorvek: rb MEDIA-KF transfer start load=40 bytes=" + std::to_string(blob.size())),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 0) << "the host seals its own copy";
}

// A mismatch inside a movie that has ended and been released: with keyframes the host's episode
// is a media one and its snapshot is probed; without them the episode is refused and nothing goes.
struct KeyframeSwitchCase {
    const char *name;
    // Both the switch and the expected result of begin_rewind: 1 begins the episode, 0 is the
    // refusal.
    int keyframes;
    const char *line;
};

class NetplayRbMovieSwitch : public NetplayRbMovieHost, public ::testing::WithParamInterface<KeyframeSwitchCase> {};

TEST_P(NetplayRbMovieSwitch, OnlyKeyframesOnProbe) {
    const KeyframeSwitchCase &c = GetParam();
    link();
    rb_fmv_set_media_kf_for_tests(c.keyframes);
    RbFmv &f = rb_fmv();
    // A finished movie written straight into the glue's state: media from 30 to 50, settled at 74,
    // lockstep released. At tick 400 those windows are past, so the refusal can only rest on
    // mismatch 45 lying within 30..50.
    f.media_lo = 30;
    f.media_hi = f.media_end_sim = 50;
    f.settle_until = 74;
    f.lockstep_until = 60;
    f.lockstep_released = 1;
    snap_at(32);
    znet_hc_prime_after(&window, 48);
    at_sim(400);
    testing::internal::CaptureStderr();
    const int began = psx_netplay_rb_begin_rewind(45, 1);
    uint32_t size = 0, sum = 0;
    // 400 rounds in place of 2000, because the case without keyframes has to use up the whole
    // budget to show that no probe comes.
    const bool seen = probed(&size, &sum, 400);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(began, c.keyframes) << err;
    EXPECT_NE(err.find(c.line), std::string::npos) << err;
    EXPECT_EQ(seen, c.keyframes != 0) << err;
    // The host is stepped on every round, yet the probe is logged once.
    EXPECT_EQ(count_of(err, "psxzorvek: rb MEDIA-KF probe load="), c.keyframes ? 1u : 0u) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayRbMovieSwitch,
    ::testing::Values(KeyframeSwitchCase{"On", 1, "media_kf=1"},
                      KeyframeSwitchCase{"Off", 0,
                                         "psxzorvek: rb begin REFUSED mismatch=45 — FMV media-range (lo=30 hi=50 "
                                         "settle_until=74; no episode into media)"}),
    [](const testing::TestParamInfo<KeyframeSwitchCase> &i) { return std::string(i.param.name); });

}  // namespace
