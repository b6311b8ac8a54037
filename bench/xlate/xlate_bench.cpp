// Text translation on the hot paths, ns per dispatch and per upload (real_time): see
// CMakeLists.txt. Tables are written to a temporary folder at start.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_guest_loop.h"
#include "cpu_state.h"
#include "gpu.h"
#include "psx_dispatch.h"
#include "psx_memory.h"
#include "psx_test_tempdir.h"
#include "text_xlate.h"

namespace {

constexpr uint32_t kFunc = 0x80140000;   // v0 = 7; return
constexpr uint32_t kReturn = 0x80141000;
constexpr uint32_t kMiss = 0x80150000;   // a 40-byte katakana record the table lacks
constexpr uint32_t kHit = 0x80150100;    // the table's source
CPUState s_cpu;

// Modes: 0 no tables, 1 tables and no text in a0-a3, 2 the record the table lacks, 3 a hit.
void set_tables(const PsxTempDir &dir, bool with_tables, int patches) {
    std::string toml;
    if (with_tables) toml = "[[entry]]\nsrc_hex = \"82a082a282a4\"\nen = \"ABC\"\n";
    for (int i = 0; i < patches; i++) {
        char row[256];
        std::snprintf(row, sizeof row, "[[vram_patch]]\nx = %d\ny = 256\nw = 2\nh = 1\nsrc_hex = \"01000100\"\n"
                                       "en_hex = \"02000200\"\n", 8 * i);
        toml += row;
    }
    dir.write("translations/bench.toml", toml);
    std::fflush(stderr);
    text_xlate_init(dir.path().c_str(), "en");
}

void BM_XlateDispatch(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    const uint32_t code[] = {0x24020007, 0x03E00008, 0x00000000};
    for (uint32_t i = 0; i < 3; i++) psx_host_write_word(kFunc + 4 * i, code[i]);
    uint8_t *ram = memory_get_ram_ptr();
    for (int i = 0; i < 40; i += 2) {
        ram[(kMiss & 0x1FFFFF) + i] = 0x83;
        ram[(kMiss & 0x1FFFFF) + i + 1] = (uint8_t)(0x40 + i);
    }
    ram[(kMiss & 0x1FFFFF) + 40] = 0;
    const uint8_t hit[] = {0x82, 0xa0, 0x82, 0xa2, 0x82, 0xa4, 0};
    for (size_t i = 0; i < sizeof hit; i++) ram[(kHit & 0x1FFFFF) + i] = hit[i];
    const int mode = (int)state.range(0);
    PsxTempDir dir;
    set_tables(dir, mode != 0, 0);
    const uint32_t a0 = mode == 2 ? kMiss : mode == 3 ? kHit : 0x1F800000u;
    for (auto _ : state) {
        s_cpu.gpr[R_RA] = kReturn;
        s_cpu.gpr[R_SP] = 0x801FFF00u;
        s_cpu.gpr[R_A0] = a0;
        s_cpu.gpr[R_A1] = s_cpu.gpr[R_A2] = s_cpu.gpr[R_A3] = 0x1F800000u;
        psx_dispatch_impl(&s_cpu, kFunc, kReturn);
        benchmark::DoNotOptimize(s_cpu.gpr[R_V0]);
    }
    state.SetItemsProcessed(state.iterations());
    set_tables(dir, false, 0);
}
BENCHMARK(BM_XlateDispatch)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(3);

void BM_XlateUpload(benchmark::State &state) {
    bench_guest_loop::boot(&s_cpu);
    PsxTempDir dir;
    set_tables(dir, false, (int)state.range(0));
    for (auto _ : state) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(0u << 16 | 512u);
        gpu_write_gp0(16u << 16 | 16u);
        for (int i = 0; i < 128; i++) gpu_write_gp0(0x00010001u);
    }
    state.SetItemsProcessed(state.iterations());
    set_tables(dir, false, 0);
}
BENCHMARK(BM_XlateUpload)->ArgName("patches")->Arg(0)->Arg(64);

}  // namespace
