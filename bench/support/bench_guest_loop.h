// The CPU-bound guest loop the interpreter benchmarks run (ALU, a RAM load and store, a taken
// branch), and the machine they boot once for it.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "psx_cpu_context.h"
#include "psx_dirty_dispatch.h"
#include "psx_install.h"
#include "psx_interp.h"
#include "psx_loadstore.h"
#include "psx_machine.h"

namespace bench_guest_loop {

constexpr uint32_t kCode = 0x80100000;
constexpr uint32_t kData = 0x80180000;

constexpr uint32_t kLoop[] = {
    0x25080001,  // loop: addiu t0, t0, 1
    0x01284826,  //       xor   t1, t1, t0
    0x000950C0,  //       sll   t2, t1, 3
    0x016A5821,  //       addu  t3, t3, t2
    0x8E0C0000,  //       lw    t4, 0(s0)
    0xAE0B0004,  //       sw    t3, 4(s0)
    0x1511FFF9,  //       bne   t0, s1, loop
    0x00000000,  //       nop
};
constexpr uint32_t kExit = kCode + sizeof kLoop;

// Boots the machine and stores the loop, the first time only.
inline void boot(CPUState *cpu) {
    static bool booted = false;
    if (booted) return;
    booted = true;
    PsxMachineConfig cfg{};
    char err[256];
    psx_runtime_install();
    if (!psx_machine_start(&cfg, cpu, err, sizeof err)) abort();
    for (uint32_t i = 0; i < sizeof kLoop / 4; i++) psx_host_write_word(kCode + 4 * i, kLoop[i]);
}

// Runs the loop for the given number of iterations through the interpreter; returns the guest
// instructions it ran.
inline uint64_t run(CPUState *cpu, uint32_t iterations) {
    cpu->gpr[R_T0] = 0;
    cpu->gpr[R_S0] = kData;
    cpu->gpr[R_S1] = iterations;
    cpu->pc = kCode;
    uint64_t i0 = g_dirty_ram_insns_run;
    while (cpu->pc != kExit) dirty_ram_dispatch(cpu, cpu->pc, kExit);
    return g_dirty_ram_insns_run - i0;
}

}  // namespace bench_guest_loop
