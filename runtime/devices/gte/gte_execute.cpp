// The timed GTE command entry used by translated code and the interpreter.
#include "gte.h"
#include "psx_stall.h"

void gte_execute(CPUState *cpu, uint32_t instruction) {
    psx_hle_gte_execute(cpu, instruction);
    psx_gte_set(cpu, psx_gte_cmd_latency(instruction));
}
