// Per-dispatch bookkeeping of the function-entry trace, called at the top of every dispatch step.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
void fntrace_record(CPUState *cpu, uint32_t target);
}
