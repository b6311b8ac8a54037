// The timed GTE command entry used by translated code and the interpreter.
#include "gte.h"

// Stall model of the guest machine core: the command's latency and its ready cycle.
uint32_t psx_gte_cmd_latency(uint32_t command);
uint64_t psx_gte_set(CPUState *cpu, uint32_t latency);

void gte_execute(CPUState *cpu, uint32_t instruction) {
    psx_hle_gte_execute(cpu, instruction);
    psx_gte_set(cpu, psx_gte_cmd_latency(instruction));
}
