// Interpreter speed on a CPU-bound guest loop (ALU, a RAM load and store, a taken branch),
// run through the dirty-RAM dispatch with every optional hook off, then with PGXP in CPU mode.
// Reports interpreted guest instructions per second and guest cycles per second as a multiple
// of the console's clock.
#include <benchmark/benchmark.h>

#include "bench_guest_loop.h"
#include "gpu.h"
#include "gpu_services.h"
#include "pgxp.h"
#include "pgxp_render.h"
#include "psx_clock.h"
#include "psx_loadstore.h"
#include "psx_ws_sites.h"
#include "ws_engine.h"

#include <vector>

namespace {

constexpr uint32_t kIterations = 1000000;

CPUState s_cpu;

void BM_InterpretedLoop(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    // Arg 1: PGXP on in CPU mode, so every load, store and ALU instruction carries shadows.
    const bool pgxp = state.range(0) != 0;
    pgxp_set_enabled(pgxp);
    pgxp_set_cpu_mode(pgxp);
    uint64_t insns = 0, cycles = 0;
    for (auto _ : state) {
        uint64_t c0 = psx_get_cycle_count();
        insns += bench_guest_loop::run(&s_cpu, kIterations);
        cycles += psx_get_cycle_count() - c0;
    }
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
    state.counters["x_console_clock"] = benchmark::Counter((double)cycles / (double)PSX_CPU_HZ, benchmark::Counter::kIsRate);
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
}
BENCHMARK(BM_InterpretedLoop)->ArgName("pgxp")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same loop with widescreen sites configured: arg 0 none, 1 one site of each explicit list
// outside the loop (the decoded runs stay), 2 every explicit list at its cap of 256, none in it.
void set_sites(int n) {
    std::vector<uint32_t> pcs((size_t)n);
    for (int i = 0; i < n; i++) pcs[(size_t)i] = 0x80180000u + 4u * (uint32_t)i;
    const uint32_t *p = n ? pcs.data() : nullptr;
    gpu_ws_set_cull_screen_x_sites(p, n);
    gpu_ws_set_explicit_cull_sites(p, n, p, n, p, n);
    gpu_ws_set_branch_cull_sites(p, n, p, n, p, n);
    gpu_ws_set_depth_cull_sites(p, n);
    gpu_ws_set_slti_lower_cull_sites(p, n);
    gpu_ws_set_negsub_cull_sites(p, n);
    gpu_ws_set_vxrange_cull_sites(p, n);
    gpu_ws_set_plane_nx_sites(p, n);
    gpu_ws_set_xclip_load_sites(p, n);
    gpu_ws_set_bias_lower_cull_sites(p, n);
    gpu_ws_set_clip_edge_x_load_sites(p, n, 320);
}

void BM_InterpretedLoopWidescreen(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    const int sites = state.range(0) == 0 ? 0 : state.range(0) == 1 ? 1 : 256;
    gpu_ws_configure(16, 9, 0, 0, 2);
    set_sites(sites);
    uint64_t insns = 0;
    for (auto _ : state) insns += bench_guest_loop::run(&s_cpu, kIterations);
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
    set_sites(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(BM_InterpretedLoopWidescreen)->ArgName("sites")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The evaluators and a tag lookup, per call (no allocation).
void BM_WsEvaluators(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    uint32_t v = 0;
    for (auto _ : state) {
        v += psx_ws_cull_slti(v & 511, 320);
        v += (uint32_t)psx_ws_screen_x_bound((int32_t)(v & 255) - 128);
        v += psx_ws_is_cull_slti_site(v);
        v += (uint32_t)psx_ws_prim_is_tagged();
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * 4);
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(BM_WsEvaluators);

// The lookups asked for every drawn primitive, per call, with the packet being executed tagged
// as HUD, background and world: HUD anchor, role, backdrop decision and screen tag.
void BM_WsTagLookups(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    constexpr uint32_t kPacket = 0x80003000;
    const uint32_t words[4] = {0x64808080, 0x00100010, 0x7FFF0000, 0x00100010};
    psx_write_word(kPacket, 4u << 24 | 0xFFFFFF);
    for (uint32_t i = 0; i < 4; i++) psx_write_word(kPacket + 4 + 4 * i, words[i]);
    gpu_ws_tag_hud_prim(kPacket, 1);
    gpu_ws_tag_background_prim(kPacket);
    gpu_ws_tag_world_primitive(kPacket, 1);
    for (uint32_t i = 0; i < 4; i++) {
        gpu_set_gp0_source(kPacket + 4 + 4 * i);
        gpu_write_gp0(words[i]);
    }
    int v = 0;
    for (auto _ : state) {
        int side = 0;
        v += ws_explicit_hud_anchor_ex(&side, nullptr) + side;
        v += ws_role_lookup() != nullptr;
        v += psx_ws_prim_in_backdrop();
        v += psx_ws_prim_is_tagged();
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * 4);
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}
BENCHMARK(BM_WsTagLookups);

}  // namespace
