// The interpreter's steps for code that carries out an instruction in its place
// (psx_interp_services.h), out of line.
#include "psx_interp_services.h"

#include "psx_interp_blocks.h"
#include "psx_interp_step.h"

constinit PsxWsInterp g_psx_ws_interp{};

using namespace interp_step;

void psx_interp_timing_step(CPUState *cpu, uint32_t word, uint32_t role) { timing_step(cpu, word, role); }
int psx_interp_branch(CPUState *cpu, uint32_t pc, uint32_t word, int taken) { return branch(cpu, pc, word, taken != 0); }
int psx_interp_memory(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t op) { return exec_memory(cpu, pc, word, op); }
int psx_interp_load_delay_applies(uint32_t pc, uint32_t op, uint32_t rt) { return ld_delay_applies(pc, op, rt); }
void psx_interp_load_delay_finish(CPUState *cpu, uint32_t rt, uint32_t old) { ld_pend_finish(cpu, rt, old); }
int psx_interp_address_error(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t code) {
    return address_error(cpu, pc, address, code);
}
void psx_interp_pgxp_special(CPUState *cpu, uint32_t word, uint32_t a, uint32_t b) { pgxp_special(cpu, word, a, b); }
void psx_interp_pgxp_immediate(CPUState *cpu, uint32_t word, uint32_t a) { pgxp_immediate(cpu, word, a); }
void psx_interp_pgxp_memory(CPUState *cpu, uint32_t word, uint32_t address) { pgxp_memory(cpu, word, address); }

void psx_interp_set_ws_step(PsxWsInterpStep step, int live) {
    g_psx_ws_interp.live = live;
    g_psx_ws_interp.step = step;
    interp_blocks_forget();
}
void psx_interp_set_ws_site_test(PsxWsSiteTest site) {
    g_psx_ws_interp.site = site;
    interp_blocks_forget();
}
