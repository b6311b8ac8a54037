// Frame generation on the render thread in lockstep with the test: two display buffers, the
// render thread's clock stepped by the test one display refresh at a time, and waits for what
// the render thread was asked to do.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "frame_gen_internal.h"
#include "gpu_backend.h"
#include "gl_renderer.h"
#include "gl_renderer_frame_gen.h"
#include "render_thread.h"

namespace {

constexpr int kBufA[4] = {0, 0, 320, 240}, kBufB[4] = {0, 240, 320, 240};
constexpr uint64_t kRefreshNs = 8341675;   // half a VBlank: a 120 Hz display

std::atomic<uint64_t> s_now{1000000000ull};
uint64_t test_clock(void) { return s_now.load(); }

// Frame generation from its initial state on the stepped clock.
void lockstep_start(void) {
    fg_state_reset();
    s_now = 1000000000ull;
    rt_set_clock(test_clock);
}

// The timeout only ends a test that would hang.
template <class F> bool wait_for(F done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::yield();
    }
    return true;
}

// The render thread started with frame generation forced on, each frame drawn by draw, by
// method (0, the default, replay; 1 reprojection), a 30 fps game on a 120 Hz display.
bool lockstep_generation_on(GlFgDrawFn draw, int method) {
    gr_set_backend(1);
    if (gl_renderer_render_thread_start(2) != 1) {
        ADD_FAILURE() << "the render thread did not start";
        return false;
    }
    gl_frame_gen_set_draw(draw);
    gl_renderer_set_frame_generation(1);   // borrows; the first boundary hands the context back
    if (method) gl_renderer_set_frame_generation_method(method);
    fg_state().force = 1;
    gl_renderer_frame_gen_configure(120.0, 59.94);
    gl_renderer_render_thread_frame_boundary();
    return true;
}

uint64_t generated(void) {
    uint64_t n = 0;
    gl_renderer_frame_gen_counts(&n, nullptr);
    return n;
}

bool replayed_all(void) {
    return wait_for([] {
        RtStats st{};
        rt_get_stats(&st);
        return st.frames_consumed == st.frames_produced;
    });
}

// One VBlank: the present, the frame boundary, everything replayed, then the clock through the
// VBlank's two refreshes. A flip that planned drew its first frame at once; its next two are due
// at those refreshes (the refresh after them shows the held real frame).
template <class Present> void lockstep_vblank(Present present) {
    const uint64_t before = generated();
    present();
    gl_renderer_render_thread_frame_boundary();
    ASSERT_TRUE(replayed_all());
    const bool planned = generated() > before;
    for (int r = 0; r < 2; ++r) {
        const uint64_t had = generated();
        s_now += kRefreshNs;
        if (planned) {
            ASSERT_TRUE(wait_for([had] { return generated() > had; })) << "refresh " << r;
        }
    }
}

}  // namespace
