// The game's frame-rate plug-in per game frame on the fake: the frame function's entry hook with
// the game in play, one and four planned passes, each replaying the drawing with interpolation
// (guest calls and the submit span cost nothing here), beside the same entry with no plan (the
// hook tables alone). The time per iteration is the per-frame cost in microseconds.
#include <benchmark/benchmark.h>

#include "bench_guest_loop.h"
#include "cpu_state.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "mod_runtime_session.h"
#include "psx_bios_dispatch.h"
#include "psx_mod_builtin_plugins.h"
#include "psx_mod_points.h"
#include "psx_store_slow.h"
#include "sk_game_drawing.h"

namespace {

using namespace PSXZorvekV4;

CPUState s_cpu;
uint32_t s_passes;

uint32_t plan(uint32_t, uint32_t, uint32_t *phases, uint32_t capacity) {
    uint32_t n = 0;
    for (; n < s_passes && n < capacity; n++) phases[n] = 0x10000 * (n + 1) / (s_passes + 1);
    return n;
}
int pass(CPUState *cpu, const RenderPassRequest *r, RenderPassCallback cb, void *user) {
    psx_set_render_pass_active(1);
    const int ok = cb(cpu, user, r->alpha_q16);
    psx_set_render_pass_active(0);
    return ok;
}
int view_status() { return 0; }
int span(CPUState *, uint32_t, uint32_t) { return 1; }
int flip(uint32_t) { return 1; }
void guest_call(CPUState *cpu, uint32_t, uint32_t) { cpu->pc = 0; }

void BM_FrameRatePluginFrame(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    mod_clear_plugins_for_tests();
    sk_register_frame_rate_plugin();
    const SkRenderPassCalls calls = {plan, pass, pass, view_status, span, flip};
    sk_set_render_pass_calls(&calls);
    psx_dispatch_set_slots(nullptr, guest_call);
    s_passes = (uint32_t)state.range(0);
    ModResolution plan_of;
    if (s_passes) {
        plan_of.ok = true;
        plan_of.plugins.push_back({});
        plan_of.plugins.back().id = "sk.frame-rate";
    }
    mod_runtime_install_plan_for_tests(std::move(plan_of), false);
    mod_runtime_activate_plugins();
    psx_host_write_byte(0x80119B61u, 4);
    psx_host_write_word(0x80119B5Cu, 1);
    for (uint32_t t = 0; t < kSkTaskCount; t++) {
        psx_host_write_word(0x80119AD8u + 12 * t, 0x80180000u + 0x40 * t);
        psx_host_write_byte(0x80119AD8u + 12 * t + 5, 4);
    }
    uint32_t frame = 0;
    for (auto _ : state) {
        psx_host_write_word(0x80125738u, frame++ & 1023);   // the camera moves
        s_cpu.gpr[R_RA] = kSkMainLoopReturn;
        benchmark::DoNotOptimize(psx_mod_function_entry(&s_cpu, kSkFrameFunction));
    }
    state.SetItemsProcessed(state.iterations());
    mod_runtime_install_plan_for_tests(ModResolution{}, false);
    mod_clear_plugins_for_tests();
    sk_set_render_pass_calls(nullptr);
    psx_dispatch_set_slots(nullptr, nullptr);
}
BENCHMARK(BM_FrameRatePluginFrame)->ArgName("passes")->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
