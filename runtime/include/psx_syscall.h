// The SYSCALL entry of guest code (the service code is in a0).
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {
// Called with `pc` = the SYSCALL's own address. 0: continue after the SYSCALL; 1: leave and
// continue from `pc`.
int psx_syscall(CPUState *cpu);
}
