// The interpreter's steps offered to code that carries out an instruction in its place (the
// widescreen engine's widened instruction classes): each does what the interpreter's own step
// does at that point, so that a widened instruction charges, delays and traps as the plain one.
// Emulation thread.
#pragma once
#include <cstdint>

struct CPUState;

extern "C" {

// The step's timing before the instruction runs; role is the instruction's register role (bit 0
// reads rs, bit 1 uses rt, bit 2 writes rd, bit 3 writes r31).
void psx_interp_timing_step(CPUState *cpu, uint32_t word, uint32_t role);
// A branch at pc: its delay slot, then pc for taken or not; the step's result.
int psx_interp_branch(CPUState *cpu, uint32_t pc, uint32_t word, int taken);
// A load or store (opcode op) as the interpreter executes it; the step's result.
int psx_interp_memory(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t op);
// 1 when a load of rt at pc goes through the kernel's load-delay slot; the load's old value is
// then handed to psx_interp_load_delay_finish after it ran.
int psx_interp_load_delay_applies(uint32_t pc, uint32_t op, uint32_t rt);
void psx_interp_load_delay_finish(CPUState *cpu, uint32_t rt, uint32_t old);
// The address error exception for address (code 4 load, 5 store); the step's result.
int psx_interp_address_error(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t code);
// PGXP's CPU hooks after the instruction took effect (call only while g_pgxp_active): SPECIAL
// class (a, b = rs and rt before it ran), immediate ALU (a = rs before it ran), memory.
void psx_interp_pgxp_special(CPUState *cpu, uint32_t word, uint32_t a, uint32_t b);
void psx_interp_pgxp_immediate(CPUState *cpu, uint32_t word, uint32_t a);
void psx_interp_pgxp_memory(CPUState *cpu, uint32_t word, uint32_t address);

// The widescreen consultation, asked only while the gate is live: 1 when the word was a widened
// class at its site and has been carried out, with the step's result in *result; 0 to run the
// plain step. Null: no engine.
typedef int (*PsxWsInterpStep)(CPUState *cpu, uint32_t pc, uint32_t word, int *result);
// 1 when the word at pc is at a site or could be taken by an automatic hook: a decoded run ends
// before such a word, which then takes the full step.
typedef int (*PsxWsSiteTest)(uint32_t pc, uint32_t word);
// The engine's step, its site test and its gate, set by the widescreen engine: live is non-zero
// while any site or automatic hook could change an interpreted instruction; the interpreter
// consults nothing while it is 0. Every change forgets the decoded runs, which are decoded again
// against the new sites.
struct PsxWsInterp {
    int live;
    PsxWsInterpStep step;
    PsxWsSiteTest site;
};
extern PsxWsInterp g_psx_ws_interp;
void psx_interp_set_ws_step(PsxWsInterpStep step, int live);
void psx_interp_set_ws_site_test(PsxWsSiteTest site);

}  // extern "C"
