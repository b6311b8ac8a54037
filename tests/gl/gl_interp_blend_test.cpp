// Temporal frame blending: the rates that enable it, presents paced by an injected clock, the
// blended pixel, hold mode, and the history restarted by other presents.
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "gl_fixture.h"
#include "gl_hold.h"
#include "gl_present_internal.h"
#include "gl_recorder.h"
#include "gpu_services.h"
#include "host_deadline.h"
#include "host_time.h"
#include "psx_fake_clock.h"

namespace {

constexpr int kW = 320, kH = 240;

const GlRendererHooks kClockHooks = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     psx_host_counter, psx_host_counter_frequency, psx_host_wait_until};

class GlBlend : public GlTest {
protected:
    void SetUp() override { gl_renderer_set_hooks(&kClockHooks); }
    void TearDown() override {
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(0, 60, 0, 60, 0);
        gl_renderer_set_interpolation_suspended(0);
        testing::internal::GetCapturedStdout();
        gl_renderer_set_hooks(nullptr);
        GlTest::TearDown();
    }
    bool open(void) { return start() && gl_present_offscreen_window(kW, kH) == 1; }
    static double target(void) {
        double t = -1;
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, &t, nullptr);
        return t;
    }
    static uint64_t swaps(void) {
        uint64_t n = 0;
        gl_renderer_interpolation_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &n);
        return n;
    }
    // The whole displayed area one colour, presented.
    void present(uint16_t colour) {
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
        EXPECT_EQ(target(), c.target);
    }
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(1, 60, 0, 60, 2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("(hold, in-between frames from render passes;"),
              std::string::npos);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(2), 1);
    EXPECT_EQ(gl_renderer_set_interpolation_blend(1), 0);
}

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
    for (int i = 0; i < 60; i++) present((uint16_t)(i * 0x0421));
    const double seconds = (double)(clock.now - start) / 1e9;
    EXPECT_NEAR(seconds, 1.0, 0.002);
    EXPECT_NEAR((double)(swaps() - before), 144.0, 1.0);
    GlInterpHistory h = interp_history();
    EXPECT_EQ(h.valid, 2);

    // Suspended, presents draw directly and blending no longer paces them.
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(interp_history().valid, 0) << "suspension restarts the history";
    const uint64_t at = clock.now, s = swaps();
    present(0x7C00);
    EXPECT_EQ(swaps(), s);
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
        interp_present_pair(h.tex[h.prev], h.tex[h.cur], a, 0);
        const std::vector<uint8_t> px = window();
        const uint8_t *c = &px[((size_t)120 * kW + 160) * 4];
        EXPECT_NEAR(c[0], 248.0 * a, 1.0) << a;   // white is 31 << 3
        EXPECT_NEAR(c[2], 248.0 * a, 1.0) << a;
    }
    // Hold: every in-between present shows the current frame.
    gl_renderer_set_interpolation_blend(2);
    present(0x001F);   // red over white
    const std::vector<uint8_t> px = window();
    const uint8_t *c = &px[((size_t)120 * kW + 160) * 4];
    EXPECT_EQ(c[0], 248);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 0);

    // Another kind of present restarts the history.
    gl_renderer_present_blank();
    EXPECT_EQ(interp_history().valid, 0);
}

// While the render thread runs, suspension is a record between the presents around it.
struct Taken {
    std::mutex mu;
    std::vector<std::pair<int, uint32_t>> records;   // type, first payload word
};

void take(void *user, const RtCmdHeader *head, const void *payload) {
    auto *t = static_cast<Taken *>(user);
    uint32_t word = 0;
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
    rt_drain();
    gl_rth_stop();
    gpu_write_gp1(0x08000000);
    gr_set_backend(0);
    std::vector<std::pair<int, uint32_t>> kinds;
    for (const auto &r : taken.records)
        if (r.first == RTH_PRESENT_VRAM || r.first == 30) kinds.push_back({r.first, r.first == 30 ? r.second : 0});
    const std::vector<std::pair<int, uint32_t>> want = {{RTH_PRESENT_VRAM, 0}, {30, 1}, {RTH_PRESENT_VRAM, 0}, {30, 0}};
    EXPECT_EQ(kinds, want);
    int suspended = -1;
    gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(suspended, 0) << "applied by the replay, not by the recording thread";
}

}  // namespace
