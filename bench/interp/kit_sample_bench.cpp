// The kit's sample program (checksum), booted from its ROM image and run to its exit call with
// every guest instruction interpreted. Reports interpreted guest instructions per second and
// guest cycles per second as a multiple of the console's clock; the boot is not timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "guest_paths.h"
#include "kit_abi.h"
#include "psx_clock.h"
#include "psx_interp.h"
#include "psx_memory.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"

namespace {

CPUState s_cpu;
bool s_exited;

void on_exp2(uint32_t phys, uint32_t value, int width) {
    (void)value;
    if (phys == KIT_EXIT_PORT && width == 32) {
        s_exited = true;
        psx_request_return_to_lobby();
    }
}

void BM_KitSample(benchmark::State &state) {
    const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/checksum.rom");
    uint64_t insns = 0, cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s_exited = false;
        if (!psx_test_boot_kit_rom(&s_cpu, rom)) abort();
        memory_set_exp2_write_hook(on_exp2);
        uint64_t i0 = g_dirty_ram_insns_run, c0 = psx_get_cycle_count();
        state.ResumeTiming();
        psx_scheduler_run(&s_cpu);
        state.PauseTiming();
        if (!s_exited) abort();
        insns += g_dirty_ram_insns_run - i0;
        cycles += psx_get_cycle_count() - c0;
        memory_set_exp2_write_hook(nullptr);
        state.ResumeTiming();
    }
    state.counters["guest_insns_per_s"] = benchmark::Counter((double)insns, benchmark::Counter::kIsRate);
    state.counters["x_console_clock"] = benchmark::Counter((double)cycles / (double)PSX_CPU_HZ, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KitSample)->Unit(benchmark::kMillisecond);

}  // namespace
