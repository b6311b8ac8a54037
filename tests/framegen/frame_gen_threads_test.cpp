// The calls other threads make while the render side plans and ticks: configure, hold, the
// pacing note and the cost read. Run under ThreadSanitizer with the "threads" label; the cost
// pair is never read torn.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "frame_gen_internal.h"
#include "frame_gen_scene.h"
#include "render_thread.h"

namespace {

std::atomic<uint64_t> s_clock{1000000000ull};
uint64_t clock_now(void) { return s_clock.load(); }
constexpr uint64_t kCostNs = 20000000;   // each generated frame takes 20 ms on the GPU
int32_t s_area[4];

const FgGenOps kOps = {
    nullptr,
    [](void *, int32_t out[FG_STATE_WORDS]) {
        std::memset(out, 0, sizeof(int32_t) * FG_STATE_WORDS);
        std::memcpy(&out[12], s_area, sizeof s_area);
    },
    [](void *, int *scale, int *ww, int *wo) { *scale = 1, *ww = 0, *wo = 0; },
    nullptr,
    [](void *, int) { return 1; },
    nullptr, nullptr, nullptr,
    [](void *) { return 1; },
    nullptr, nullptr,
    [](void *, int, uint64_t *ns) {
        *ns = kCostNs;
        return 1;
    },
    nullptr, nullptr, nullptr,
    [](void *, const FgDrawJob *) { return 1; },
    nullptr,
};

TEST(FgThreads, OtherThreadsConfigureHoldPaceAndReadCostsWhileFramesArePlanned) {
    rt_set_clock(clock_now);
    fg_state_reset();
    fg_set_ops(&kOps);
    fg_configure(120.0, 59.94);
    fg_set_enabled(1);
    std::atomic<int> stop{0};
    std::atomic<uint64_t> torn{0}, reads{0};
    std::vector<std::thread> others;
    others.emplace_back([&] {
        while (!stop.load()) fg_configure(120.0, 59.94);
    });
    others.emplace_back([&] {
        while (!stop.load()) fg_hold(1, 0.001);
    });
    others.emplace_back([&] {
        while (!stop.load()) fg_pace_note_now();
    });
    others.emplace_back([&] {
        while (!stop.load()) {
            uint64_t generated, measured, ns;
            fg_costs(&generated, &measured, &ns);
            torn += ns < measured * kCostNs;
            reads++;
        }
    });
    auto frames = [](int from, int to) {
        for (int f = from; f < to; ++f) {
            const int *buf = f % 2 ? kFgBufB : kFgBufA;
            const int32_t area[4] = {buf[0], buf[1], buf[0] + buf[2] - 1, buf[1] + buf[3] - 1};
            std::memcpy(s_area, area, sizeof area);
            fg_scene_frame(buf, f % 20);
            for (int p = 0; p < 2; ++p) {
                fg_scene_present(buf);
                while (fg_state().pending)
                    fg_tick(nullptr, fg_state().due > s_clock.load() ? fg_state().due : s_clock.load());
                s_clock += (uint64_t)kFgVblankNs;
            }
        }
    };
    frames(0, 400);
    while (reads.load() < 1000) std::this_thread::yield();
    stop = 1;
    for (std::thread &t : others) t.join();
    // The other threads' holds may have kept every frame above from being planned on a loaded
    // host; frames after the last hold are measured.
    frames(400, 440);
    uint64_t generated = 0, measured = 0, ns = 0;
    fg_costs(&generated, &measured, &ns);
    EXPECT_GT(measured, 0u);
    EXPECT_GE(ns, measured * kCostNs);
    EXPECT_EQ(torn.load(), 0u);
    fg_set_ops(nullptr);
    fg_state_reset();
    rt_set_clock(nullptr);
}

}  // namespace
