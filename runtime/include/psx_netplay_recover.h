// Netplay's continuation proposal when a restored snapshot's guest runs out of code.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
// Non-zero with *pc set to a dispatchable continuation; 0 otherwise.
int psx_netplay_rb_recover_null_pc(CPUState *cpu, uint32_t *pc);
}
