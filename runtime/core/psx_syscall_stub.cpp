// Stands in for the HLE system-call services until BIOS threads exist: the critical-section
// calls are taken over, every other code (ChangeThread included) enters the guest's exception
// vector directly instead of running the handler as a nested dispatch.
#include "psx_syscall.h"

#include <cstdio>

#include "psx_fatal.h"

int psx_syscall(CPUState *cpu) {
    uint32_t code = cpu->gpr[R_A0];
    uint32_t &sr = cpu->cop0[PSX_COP0_SR];
    if (code == 1) {
        cpu->gpr[R_V0] = sr & 1u;
        sr &= ~1u;
        cpu->pc = 0;
        return 0;
    }
    if (code == 2) {
        sr |= 0x401u;
        cpu->pc = 0;
        return 0;
    }
    if (cpu->read_word(0x80000080u) == 0) {
        char msg[96];
        snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", code, cpu->pc);
        psx_fatal_halt(msg);
    }
    cpu->cop0[PSX_COP0_EPC] = cpu->pc;
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & 0xFFFFFF83u) | 0x20u;
    uint32_t bev = sr & (1u << 22);
    sr = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    cpu->pc = bev ? 0xBFC00180u : 0x80000080u;
    return 1;
}
