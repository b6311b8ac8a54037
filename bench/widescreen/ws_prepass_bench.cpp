// The auto-UI prepass beside one plain GP0 pass over the same ordering table: the worst list
// (8192 nodes, 2048 pieces kept, not dense) and a 200-piece HUD over a world. Report the
// prepass time as a ratio to the plain pass of its list; "allocs" counts operator new calls per
// prepass (0 expected).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench_ws_machine.h"
#include "dma.h"
#include "gpu.h"
#include "psx_clock.h"
#include "psx_loadstore.h"
#include "ws_auto_ui.h"
#include "ws_engine.h"

namespace {

std::atomic<uint64_t> s_allocs{0};

constexpr uint32_t kList = 0x80100000;

void boot(void) {
    if (!bench_ws_machine::boot()) return;
    gpu_write_gp1(0x03000000);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gte_game_mode(1);   // keeps a large HUD from the dense layout
}

uint32_t xy(int x, int y) { return (uint32_t)(y & 0x7FF) << 16 | (uint32_t)(x & 0x7FF); }

// Nodes of 16 bytes from kList: an empty entry, or one 3-word command.
void write_list(const std::vector<std::vector<uint32_t>> &nodes) {
    for (size_t i = 0; i < nodes.size(); i++) {
        const uint32_t a = kList + 16 * (uint32_t)i;
        const uint32_t next = i + 1 < nodes.size() ? (a + 16) & 0xFFFFFF : 0xFFFFFF;
        psx_write_word(a, (uint32_t)nodes[i].size() << 24 | next);
        for (size_t k = 0; k < nodes[i].size(); k++) psx_write_word(a + 4 + 4 * (uint32_t)k, nodes[i][k]);
    }
}

// The worst case: 2048 small rectangles at the last drawing rank of 8192 nodes.
void worst_list(void) {
    std::vector<std::vector<uint32_t>> nodes(8192);
    for (int i = 0; i < 2048; i++) {
        const int x = (i % 32) * 9, y = (i / 32) * 3 % 200;
        nodes[1 + i] = {0x60000000u | (uint32_t)i, xy(x, y), 0x00010001};
    }
    write_list(nodes);
}

// A world of 600 triangles under a HUD of 200 small rectangles at the last rank.
void hud_list(void) {
    std::vector<std::vector<uint32_t>> nodes;
    nodes.push_back({});
    for (int i = 0; i < 600; i++) nodes.push_back({0x2000FF00u, xy(i % 300, 40), xy(i % 300 + 8, 48), xy(i % 300, 56)});
    nodes.push_back({});
    for (int i = 0; i < 200; i++) nodes.push_back({0x60FFFFFFu, xy((i % 20) * 15, (i / 20) * 6), 0x00040004});
    write_list(nodes);
}

void run_dma(void) {
    psx_write_word(DMA_DPCR_ADDR, DMA_DPCR_RESET | 0x800);
    psx_write_word(0x1F8010A0, kList & 0xFFFFFF);
    psx_write_word(0x1F8010A4, 0);
    psx_write_word(0x1F8010A8, 0x01000401);
    while (psx_read_word(0x1F8010A8) & 0x01000000) psx_charge_cycles(100000);
}

void setup(int which) {
    boot();
    if (which == 0) worst_list();
    else hud_list();
}

// One plain pass: the list sent by DMA and drawn, no prepass.
void BM_PlainPass(benchmark::State &state) {
    setup((int)state.range(0));
    gpu_ws_set_auto_ui_squash(0);
    for (auto _ : state) run_dma();
}

void BM_Prepass(benchmark::State &state) {
    setup((int)state.range(0));
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_prepass_linked_list(kList);
    const WsAutoUiState &ui = ws_auto_ui_state();
    if (state.range(0) == 0 && (ui.ws_ui_prepass_count != 2048 || ui.ws_auto_ui_dense)) {
        state.SkipWithError("the worst list did not keep 2048 pieces, not dense");
        return;
    }
    const uint64_t before = s_allocs.load();
    int64_t runs = 0;
    for (auto _ : state) {
        gpu_ws_prepass_linked_list(kList);
        runs++;
    }
    state.counters["allocs"] = runs ? (double)(s_allocs.load() - before) / (double)runs : 0.0;
    state.counters["kept"] = (double)ui.ws_ui_prepass_count;
    gpu_ws_set_auto_ui_squash(0);
}

BENCHMARK(BM_PlainPass)->ArgName("list")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prepass)->ArgName("list")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// Out of line: inlined, GCC pairs the malloc inside new with the delete and calls it a mismatch.
__attribute__((noinline)) void *operator new(size_t n) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void *p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void *p, size_t) noexcept { std::free(p); }
