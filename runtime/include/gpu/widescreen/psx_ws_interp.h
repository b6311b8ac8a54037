// The interpreter's widescreen hooks that recognise sites in the guest code itself: the
// automatic screen-cull tests of SLTI/SLTIU and BLTZ and the parallax backdrop rule, each
// cached per pc (valid while the pc, the code generation and the word there are unchanged).
// Emulation thread.
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {
// The automatic screen-cull test of an SLTI/SLTIU at pc.
int ws_cull_site(uint32_t pc);
// The automatic BLTZ test at pc.
int ws_bltz_site(uint32_t pc);
// The RAM word at position (masked), 0xFFFFFFFF above 0x7FFFFF.
uint32_t sxy_fold_word(uint32_t position);
// The backdrop rule for an ADDI, ADDIU, ADDU or OR at pc (word as executed): 1 when the
// instruction was a backdrop site and has been carried out here, 0 to execute it normally.
int psx_ws_backdrop_rule(CPUState *cpu, uint32_t pc, uint32_t word);
// Every cache entry forgotten (machine reset).
void psx_ws_interp_reset(void);
// The interpreter's widescreen consultation (PsxWsInterpStep, psx_interp_services.h).
int psx_ws_interp_step(CPUState *cpu, uint32_t pc, uint32_t word, int *result);
}
