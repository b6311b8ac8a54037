// Interpreter debugger interface: offered, without a caller; every operation is empty.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {
void interp_init(void);
int interp_step(CPUState *cpu);
int interp_run(CPUState *cpu, uint32_t max_steps);
int interp_hit_breakpoint(uint32_t pc);
int interp_break_add(uint32_t pc);      // -1: no breakpoint taken
int interp_break_remove(uint32_t pc);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
int interp_trace_count(void);
int interp_trace_get(int index, uint32_t *pc, uint32_t *word);
}
