// Temporal frame blending: the rates that enable it, presents paced by an injected clock, the
// blended pixel, hold mode, and the history restarted by other presents.
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "dynres_internal.h"
#include "gl_fixture.h"
#include "gl_hold.h"
#include "gl_present_internal.h"
#include "gl_recorder.h"
#include "gpu_services.h"
#include "host_deadline.h"
#include "host_present_cadence.h"
#include "host_renderer_choice.h"
#include "host_settings.h"
#include "host_time.h"
#include "psx_fake_clock.h"

namespace {

// Drives the renderer's blending through its ordinary present calls and checks it on simulated
// time, read-back pixels and running counters. A test opens an offscreen window, switches blending
// on and presents solid colours; with blending on, one such call runs the whole interval of waits
// and blended presents before it returns. The hooks take time from the host clock functions, so a
// PsxFakeClock on the test's stack decides how long an interval lasts. Stage marks and the XR flag
// live in file-scope variables that the callbacks share with the tests, and SetUp clears both.
// Counters are cumulative, so the tests compare differences rather than totals.
constexpr int kW = 320, kH = 240;

// The latency ring's stamps as the presenter sets them, with the clock at each.
std::vector<std::pair<int, uint64_t>> s_marks;
// Reading the counter is itself a clock read, which moves the fake clock slightly, so stamping a
// present is not free in simulated time.
void note_mark(int stage) { s_marks.push_back({stage, psx_host_counter()}); }

// The initialiser is positional: eight unused hooks, then counter, frequency, wait and mark. A
// member inserted ahead of these would shift them all.
const GlRendererHooks kClockHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     psx_host_counter, psx_host_counter_frequency, psx_host_wait_until, note_mark};

// The renderer polls this through the probe. A test begins or ends a session just by assigning it,
// and the change is noticed at the renderer's next query.
int s_xr_session;
int xr_session(void) { return s_xr_session; }

class GlBlend : public GlTest {
protected:
    void SetUp() override {
        gl_renderer_set_hooks(&kClockHooks);
        s_marks.clear();
        s_xr_session = 0;
        interp_set_xr_probe(xr_session);
    }
    // Runs even when an ASSERT ends a test early, so it undoes what any single test may have
    // switched on, including the window mode and dynamic resolution. Blending goes off while the
    // clock hooks are still installed, and the base fixture is torn down last. Output is captured
    // because changing the rates prints a line.
    void TearDown() override {
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation_suspended(0);
        testing::internal::GetCapturedStdout();
        interp_set_xr_probe(nullptr);
        gl_renderer_set_hooks(nullptr);
        g_glr.hiw = 0;
        gl_renderer_set_dynamic_resolution(0);
        GlTest::TearDown();
    }
    // A requested rate of 0 makes the host rate the target, so enable(144, 60) aims at 144
    // presents/s with the linear blend.
    static void enable(double host, double guest) {
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(1, host, 0, guest, 0);
        testing::internal::GetCapturedStdout();
    }
    bool open(void) { return start() && gl_present_offscreen_window(kW, kH) == 1; }
    // Starts at -1 so that a value never written cannot pass for 0, the target reported when
    // blending is disabled.
    static double target(void) {
        double t = -1;
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, &t, nullptr);
        return t;
    }
    // Counts blended presents only: a direct present leaves it unchanged, which the suspension and
    // XR tests rely on.
    static uint64_t swaps(void) {
        uint64_t n = 0;
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &n);
        return n;
    }
    // The whole displayed area one colour, presented.
    void present(uint16_t colour) {
        // The fill makes this a new guest picture. Calling gl_renderer_present_vram again without
        // a fill is how a repeated frame is made further down.
        GL_BACKEND.fill_rect(0, 0, 320, 240, colour);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    static std::vector<uint8_t> window(void) {
        std::vector<uint8_t> px((size_t)kW * kH * 4);
        EXPECT_EQ(gl_present_read_window(px.data()), 1);
        return px;
    }
};

TEST_F(GlBlend, RatesEnableOrDisableWithTheirLine) {
    // With no request the target is the host's 144. A request of 30, below the guest rate, ends at
    // the guest's 59.94. A guest rate of 0.5 or a request of 1200 disables blending although the
    // enable argument is 1, and the target is then 0.
    const struct {
        double host, requested, guest;
        int mode;
        double target;
        const char *line;
    } cases[] = {
        {144, 0, 60, 0, 144,
         "psxzorvek: GL temporal frame blending enabled: 144.0 presents/s from 60.000 guest frames/s on the render "
         "thread (linear blend; no motion vectors)\n"},
        {144, 30, 59.94, 1, 59.94,
         "psxzorvek: GL temporal frame blending enabled: 59.9 presents/s from 59.940 guest frames/s on the render "
         "thread (change-adaptive blend; no motion vectors)\n"},
        {144, 0, 0.5, 0, 0, "psxzorvek: GL temporal frame blending disabled (host 144.0 Hz)\n"},
        {144, 1200, 60, 2, 0, "psxzorvek: GL temporal frame blending disabled (host 144.0 Hz)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(1, c.host, c.requested, c.guest, c.mode);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        // Compared exactly: the target keeps 59.94 while the printed line rounds it to 59.9.
        EXPECT_EQ(target(), c.target);
    }
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 60, 0, 60, 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("(hold, in-between frames from render passes;"),
              std::string::npos);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(2), 1);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(1), 0);
}

// 144 / 60 is 2.4 presents per guest frame, so no single frame can show the rate; only the sum
// over 60 frames comes to 144, give or take one at the edges.
TEST_F(GlBlend, SixtyGuestFramesGive144PresentsInAnInjectedSecond) {
    ASSERT_TRUE(open());
    PsxFakeClock clock;
    clock.record_sleeps = false;
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 144, 0, 60, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    present(0x001F);   // the first frame starts the chain of intervals
    const uint64_t start = clock.now, before = swaps();
    // 0x0421 adds one step to each 5-bit channel. The 60 products all fit in 16 bits and differ,
    // so no frame repeats the one before.
    for (int i = 0; i < 60; i++) present((uint16_t)(i * 0x0421));
    const double seconds = (double)(clock.now - start) / 1e9;
    EXPECT_NEAR(seconds, 1.0, 0.002);
    EXPECT_NEAR((double)(swaps() - before), 144.0, 1.0);
    GlInterpHistory h = interp_history();
    // Two valid entries mean both a previous and a current capture exist, the pair a blend needs.
    EXPECT_EQ(h.valid, 2);

    // Suspended, presents draw directly and blending no longer paces them.
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(interp_history().valid, 0) << "suspension restarts the history";
    const uint64_t at = clock.now, s = swaps();
    present(0x7C00);
    EXPECT_EQ(swaps(), s);
    // The fake clock counts nanoseconds, so the bound is 1 ms, far below the 16.67 ms a paced
    // guest frame would take.
    EXPECT_LT(clock.now - at, 1000000u) << "no interval waited";
}

TEST_F(GlBlend, ABlendedPixelIsTheMixOfPreviousAndCurrentAndHoldShowsTheCurrent) {
    ASSERT_TRUE(open());
    PsxFakeClock clock;
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 120, 0, 60, 0);
    testing::internal::GetCapturedStdout();
    present(0x0000);   // black
    present(0x7FFF);   // white
    const GlInterpHistory h = interp_history();
    ASSERT_EQ(h.valid, 2);
    for (float a : {0.0f, 0.25f, 0.5f, 1.0f}) {
        // Presents the pair at a chosen weight, bypassing the schedule, so the mix can be checked
        // at exact values: 0 shows the previous frame and 1 the current.
        interp_present_pair(h.tex[h.prev], h.tex[h.cur], a, 0);
        const std::vector<uint8_t> px = window();
        // The centre pixel, (160, 120), four bytes to a pixel with red first.
        const uint8_t *c = &px[((size_t)120 * kW + 160) * 4];
        // Black to white at 0.25 gives 62 and at 0.5 gives 124; the tolerance of 1 allows for
        // rounding.
        EXPECT_NEAR(c[0], 248.0 * a, 1.0) << a;   // white is 31 << 3
        EXPECT_NEAR(c[2], 248.0 * a, 1.0) << a;
    }
    // Hold: every in-between present shows the current frame.
    gl_renderer_set_interpolation_blend(2);
    present(0x001F);   // red over white
    const std::vector<uint8_t> px = window();
    const uint8_t *c = &px[((size_t)120 * kW + 160) * 4];
    // Any share of the previous white frame would show in green and blue, so zeros there prove
    // that red is shown alone.
    EXPECT_EQ(c[0], 248);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 0);

    // Another kind of present restarts the history.
    gl_renderer_present_blank();
    EXPECT_EQ(interp_history().valid, 0);
}

// Covers both edges of a session. The captures made before it must not be blended with a frame
// presented after it, since the pictures in between were never captured.
TEST_F(GlBlend, WhileAnXrSessionRunsPresentsDrawDirectlyAndTheHistoryRestartsAtEachChange) {
    ASSERT_TRUE(open());
    PsxFakeClock clock;
    clock.record_sleeps = false;
    enable(120, 60);
    present(0x0000);
    present(0x7FFF);
    ASSERT_EQ(interp_history().valid, 2);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);

    s_xr_session = 1;
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(interp_history().valid, 0) << "a session beginning restarts the history";
    const uint64_t at = clock.now, blended = swaps();
    present(0x001F);
    EXPECT_EQ(swaps(), blended) << "nothing blended";
    EXPECT_LT(clock.now - at, 1000000u) << "no interval waited";
    EXPECT_EQ(interp_history().valid, 0) << "nothing captured";
    const std::vector<uint8_t> px = window();
    EXPECT_EQ(px[((size_t)120 * kW + 160) * 4], 248) << "the present drew its own picture";

    s_xr_session = 0;
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    // A count of 2 here would mean that a frame from before the session had survived to be mixed
    // with this one.
    present(0x03E0);
    EXPECT_EQ(interp_history().valid, 1) << "the session's end restarted the history, then one capture";
}

// Each blended present is stamped 2 after its wait and 3 once shown; a direct present around its
// swap. Waits and blended presents are counted for planning, and with dynamic resolution on the
// host's ledger takes them with the swaps.
TEST_F(GlBlend, BlendedPresentsAreStampedAndTheirWaitsAndCostsAccounted) {
    // Switched on before the renderer starts, because the host's ledger only advances while
    // dynamic resolution is on.
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_TRUE(open());
    PsxFakeClock clock;
    clock.record_sleeps = false;
    enable(144, 60);
    present(0x001F);
    GlHostLedger l0{};
    gl_renderer_host_ledger(&l0);
    // Baselines are taken after the priming present and the marks are cleared below, so only the
    // 60 measured frames count.
    const GlBlendTimes t0 = interp_blend_times();
    const uint64_t start = clock.now;
    s_marks.clear();
    for (int i = 0; i < 60; i++) present((uint16_t)(i * 0x0421));
    const uint64_t span = clock.now - start;
    const GlBlendTimes t = interp_blend_times();
    GlHostLedger l{};
    gl_renderer_host_ledger(&l);
    const uint64_t presents = t.presents - t0.presents;
    EXPECT_NEAR((double)presents, 144.0, 1.0);
    // Checked with an ASSERT before the order: two stamps per present, stage 2 at even positions
    // and stage 3 at odd ones.
    ASSERT_EQ(s_marks.size(), 2 * presents);
    for (size_t i = 0; i < s_marks.size(); i++) EXPECT_EQ(s_marks[i].first, i % 2 ? 3 : 2) << i;
    // The clock moves only by waits and reads: the waits are nearly all of the second.
    const uint64_t idle = t.idle_ticks - t0.idle_ticks, cost = t.present_ticks - t0.present_ticks;
    EXPECT_GT(idle, span * 99 / 100);
    // Waiting and presenting are separate shares of the same span; ticks counted in both could
    // push the sum past it.
    EXPECT_LE(idle + cost, span);
    EXPECT_GT(cost, 0u);
    EXPECT_EQ(l.interp_wait_ticks - l0.interp_wait_ticks, idle);
    EXPECT_EQ(l.interp_presents - l0.interp_presents, presents);
    EXPECT_EQ(l.swaps - l0.swaps, presents);
    EXPECT_GT(l.swap_ticks, l0.swap_ticks);
    // The blender's own cost includes its swaps, while the ledger books those under swap_ticks.
    // Adding the ledger's two fields therefore counts no swap twice.
    EXPECT_LT(l.interp_present_ticks - l0.interp_present_ticks, cost) << "the swaps are left out";
    // The dynamic-resolution driver reads the same ledger.
    dynres_set_hooks(nullptr);
    DynresLedger d{};
    dynres_hooks().ledger(&d);
    EXPECT_EQ(d.interp_wait, l.interp_wait_ticks);
    EXPECT_EQ(d.interp_present, l.interp_present_ticks);
    EXPECT_EQ(d.interp_presents, l.interp_presents);
    EXPECT_EQ(d.swap, l.swap_ticks);
    EXPECT_EQ(d.swaps, l.swaps);

    // Dynamic resolution off: the ledger stands still; a direct present is stamped around its swap.
    gl_renderer_set_dynamic_resolution(0);
    gl_renderer_set_interpolation_suspended(1);
    s_marks.clear();
    present(0x7C00);
    GlHostLedger l2{};
    gl_renderer_host_ledger(&l2);
    // Compares the whole ledger at once, so a field not named in the checks above cannot move
    // unnoticed either.
    EXPECT_EQ(std::memcmp(&l, &l2, sizeof l), 0);
    ASSERT_EQ(s_marks.size(), 2u);
    EXPECT_EQ(s_marks[0].first, 2);
    EXPECT_EQ(s_marks[1].first, 3);
}

// In window mode the display's tile is what blending captures, at the output scale.
TEST_F(GlBlend, OnTheHighResolutionWindowTheTileIsBlended) {
    ASSERT_TRUE(start(1));
    // Set by hand after start and before the window opens; TearDown clears it again.
    g_glr.hiw = 1;
    g_glr.out_scale = 2;
    ASSERT_EQ(gl_present_offscreen_window(640, 480), 1);
    PsxFakeClock clock;
    clock.record_sleeps = false;
    enable(120, 60);
    const uint64_t before = swaps();
    present(0x0000);
    present(0x7FFF);
    const GlInterpHistory h = interp_history();
    EXPECT_EQ(h.valid, 2);
    // The 320 x 240 display at output scale 2 gives a 640 x 480 source.
    EXPECT_EQ(h.src_w, 640);
    EXPECT_EQ(h.src_h, 480);
    EXPECT_GT(swaps(), before);
    std::vector<uint8_t> px((size_t)640 * 480 * 4);
    ASSERT_EQ(gl_present_read_window(px.data()), 1);
    EXPECT_EQ(px[((size_t)240 * 640 + 320) * 4], 248) << "the interval ends on the current frame";
}

// A new frame handed to blending is held as its capture (no copy); a repeated frame is copied.
TEST_F(GlBlend, TheHeldFrameIsTheNewestCaptureAndShowsOnRepresent) {
    ASSERT_TRUE(open());
    PsxFakeClock clock;
    clock.record_sleeps = false;
    enable(120, 60);
    present(0x0000);
    present(0x7FFF);
    const GlInterpHistory h = interp_history();
    // Kind 2 is reported both for a capture held in place and for a copied repeat, so only
    // comparing the texture names tells the two apart.
    GlHeldFrame held = hold_current();
    EXPECT_EQ(held.kind, 2);
    EXPECT_EQ(held.image, h.tex[h.cur]);
    EXPECT_EQ(held.w, h.w);
    EXPECT_EQ(held.h, h.h);
    GLuint win = 0;
    int ww = 0, wh = 0;
    ASSERT_EQ(gl_present_window(&win, &ww, &wh), 1);
    // Without this clear the window would still show white from the last present, and the check
    // after the re-present would pass even if nothing had been drawn.
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, win);   // the window cleared to black
    g_gl.ClearColor(0, 0, 0, 1);
    g_gl.Clear(GL_COLOR_BUFFER_BIT);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    ASSERT_EQ(window()[((size_t)120 * kW + 160) * 4], 0);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(window()[((size_t)120 * kW + 160) * 4], 248) << "the held white frame";

    gl_renderer_set_interpolation_source(1);   // flip-aware: an unchanged display is a repeat
    present(0x001F);
    // No fill comes before this present, so the display is unchanged and counts as a duplicate.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    held = hold_current();
    EXPECT_EQ(interp_history().duplicates, 1u);
    EXPECT_EQ(held.kind, 2);
    EXPECT_NE(held.image, interp_history().tex[interp_history().cur]) << "a repeat is copied";
    // TearDown does not reset the source, so it is put back here for later tests.
    gl_renderer_set_interpolation_source(0);
}

// The host's wall-clock pacer stands down while blending paces the presents.
TEST_F(GlBlend, TheHostPacerStandsDownWhileBlendingOwnsTheCadence) {
    ASSERT_TRUE(open());
    // The settings, session and cadence are process-wide and the fixture does not restore them.
    // Only EXPECTs follow, so the restore at the end is reached even when a check fails.
    const HostSettings saved = host_settings();
    const int gl_active = g_video_session.gl_active;
    const double period = g_cadence.frame_period_ms;
    host_settings_update([](HostSettings &s) { s.frame_interpolation = 1; });
    g_video_session.gl_active = 1;
    g_cadence.frame_period_ms = 1000.0 / 60;
    EXPECT_EQ(present_should_wall_pace(), 1) << "blending off";
    enable(144, 60);
    EXPECT_EQ(present_should_wall_pace(), 0);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(present_should_wall_pace(), 1) << "suspended";
    gl_renderer_set_interpolation_suspended(0);
    s_xr_session = 1;
    EXPECT_EQ(present_should_wall_pace(), 1) << "an XR session runs";
    s_xr_session = 0;
    // The renderer is still blending at this point; the setting alone is enough to give the pacing
    // back to the host.
    host_settings_update([](HostSettings &s) { s.frame_interpolation = 0; });
    EXPECT_EQ(present_should_wall_pace(), 1) << "interpolation off in the settings";
    host_settings_update([&](HostSettings &s) { s = saved; });
    g_video_session.gl_active = gl_active;
    g_cadence.frame_period_ms = period;
}

// While the render thread runs, suspension is a record between the presents around it.
struct Taken {
    // Guards the records while the render thread appends to them. The test reads them without the
    // lock, which is sound only because it has drained and stopped that thread first.
    std::mutex mu;
    std::vector<std::pair<int, uint32_t>> records;   // type, first payload word
};

void take(void *user, const RtCmdHeader *head, const void *payload) {
    auto *t = static_cast<Taken *>(user);
    uint32_t word = 0;
    // A payload shorter than four bytes is recorded as word 0 instead of being read past its end.
    if (head->payload_bytes >= 4) std::memcpy(&word, payload, 4);
    std::lock_guard<std::mutex> g(t->mu);
    t->records.push_back({(int)head->type, word});
}

TEST_F(GlBlend, SuspensionIsRecordedInOrderWithThePresents) {
    ASSERT_TRUE(start());
    Taken taken;
    gr_set_backend(1);
    ASSERT_EQ(gl_rth_start(take, &taken, 1u << 20, 2), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_set_interpolation_suspended(1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_set_interpolation_suspended(0);
    // Draining before the stop lets every queued record reach take.
    rt_drain();
    gl_rth_stop();
    gpu_write_gp1(0x08000000);
    gr_set_backend(0);
    std::vector<std::pair<int, uint32_t>> kinds;
    // Other record types are dropped, and the payload word is kept only for type 30, the
    // suspension record, where it is the new state. Presents are reduced to 0 so that only their
    // order matters.
    for (const auto &r : taken.records)
        if (r.first == RTH_PRESENT_VRAM || r.first == 30) kinds.push_back({r.first, r.first == 30 ? r.second : 0});
    const std::vector<std::pair<int, uint32_t>> want = {{RTH_PRESENT_VRAM, 0}, {30, 1}, {RTH_PRESENT_VRAM, 0}, {30, 0}};
    EXPECT_EQ(kinds, want);
    int suspended = -1;
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 0) << "applied by the replay, not by the recording thread";
}

}  // namespace
