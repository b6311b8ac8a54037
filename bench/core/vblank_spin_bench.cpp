// A guest that spins on a RAM flag until VBlank: host time per guest frame with idle skip off
// (arg 0) and on (arg 1). The VBlank callback sets the flag, which ends the loop.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "gpu.h"
#include "psx_cpu_context.h"
#include "psx_dirty_dispatch.h"
#include "psx_hot_flags.h"
#include "psx_idle_skip.h"
#include "psx_install.h"
#include "psx_interp.h"
#include "psx_loadstore.h"
#include "psx_machine.h"

namespace {
constexpr uint32_t kCode = 0x80100000;
constexpr uint32_t kFlag = 0x80180000;
constexpr uint32_t kSpin[] = {
    0x8E090000,  // loop: lw   t1, 0(s0)
    0x00000000,  //       nop
    0x1120FFFD,  //       beqz t1, loop
    0x00000000,  //       nop
};
constexpr uint32_t kExit = kCode + sizeof kSpin;

CPUState s_cpu;

void on_vblank(void) { psx_host_write_word(kFlag, 1); }

void BM_VBlankSpinFrame(benchmark::State &state) {
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &s_cpu, err, sizeof err)) abort();
    for (uint32_t i = 0; i < sizeof kSpin / 4; i++) psx_host_write_word(kCode + 4 * i, kSpin[i]);
    gpu_set_vblank_callback(on_vblank);
    psx_set_idle_skip_enabled((uint32_t)state.range(0));
    uint64_t insns = g_dirty_ram_insns_run, frames = 0;
    for (auto _ : state) {
        psx_host_write_word(kFlag, 0);
        s_cpu.gpr[R_S0] = kFlag;
        s_cpu.pc = kCode;
        while (s_cpu.pc != kExit) dirty_ram_dispatch(&s_cpu, s_cpu.pc, kExit);
        frames++;
    }
    state.counters["insns_per_frame"] = frames ? (double)(g_dirty_ram_insns_run - insns) / (double)frames : 0;
    state.counters["idle_skips"] = (double)g_idle_skip.count;
    gpu_set_vblank_callback(nullptr);
    psx_machine_reset();
}
BENCHMARK(BM_VBlankSpinFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}  // namespace
