// The pieces of the translated shape that the test game's hand-written functions share: guest
// register numbers, the block start, the block end and the division rule.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_dirty_dispatch.h"
#include "psx_irq.h"
#include "psx_stall.h"
#include "psx_translated_helpers.h"

namespace tg {
enum : uint32_t {
    ZR = 0, V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, A3 = 7, T0 = 8, T1, T2, T3, T4, T5, T6,
    S0 = 16, S1, SP = 29, RA = 31,
};

// Block end: the batch folded, then the interrupt safe point at the successor t.
__attribute__((always_inline)) inline void edge(CPUState *cpu, uint32_t t) { psx_block_end(cpu, t); }

// Block end that leaves the function for t (a call, a return, a jump through a register): the
// same, with the exit's safe point, and pc = t.
__attribute__((always_inline)) inline void exit_to(CPUState *cpu, uint32_t t) {
    psx_block_exit(cpu, t);
    cpu->pc = t;
}

inline void div_signed(CPUState *cpu, uint32_t n, uint32_t d) {
    int32_t a = (int32_t)n, b = (int32_t)d;
    if (b == 0) {
        cpu->lo = a >= 0 ? 0xFFFFFFFFu : 1u;
        cpu->hi = n;
    } else if (n == 0x80000000u && d == 0xFFFFFFFFu) {
        cpu->lo = 0x80000000u;
        cpu->hi = 0;
    } else {
        cpu->lo = (uint32_t)(a / b);
        cpu->hi = (uint32_t)(a % b);
    }
    psx_native_muldiv_set(cpu, PSX_DIV_LATENCY);
}

// Iterations left in a loop that counts register value r down and ends when it reaches 0.
inline uint64_t count_left(uint32_t r) { return r ? r : 1ull << 32; }

// MULT's product into hi:lo.
inline void mult_signed(CPUState *cpu, uint32_t s, uint32_t t) {
    int64_t p = (int64_t)(int32_t)s * (int64_t)(int32_t)t;
    cpu->lo = (uint32_t)p;
    cpu->hi = (uint32_t)((uint64_t)p >> 32);
}
}  // namespace tg

// Block start: the precise slicer may run it instead (then leave), else charge it whole.
#define TG_BLOCK(address, n, charge) \
    if (psx_block_start(cpu, address, n, charge)) goto leave
