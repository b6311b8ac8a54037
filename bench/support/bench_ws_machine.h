// The machine the widescreen benchmarks boot once: a 320-pixel display mode and a drawing area
// over the whole 320 x 240 frame.
#pragma once
#include <cstdlib>

#include "cpu_state.h"
#include "gpu.h"
#include "psx_install.h"
#include "psx_machine.h"

namespace bench_ws_machine {

// Boots the machine on the first call, which returns true for the caller's own set-up; later
// calls return false.
inline bool boot(void) {
    static bool booted = false;
    if (booted) return false;
    booted = true;
    static CPUState cpu{};
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, &cpu, err, sizeof err)) abort();
    gpu_write_gp1(0x08000001);
    gpu_write_gp0(0xE3000000);
    gpu_write_gp0(0xE4000000 | 319u | 239u << 10);
    return true;
}

}  // namespace bench_ws_machine
