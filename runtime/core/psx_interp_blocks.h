// Straight-line runs of interpreted RAM code, decoded once per start pc: the words up to the
// next one that needs the full step (COP0, SYSCALL, BREAK, a word the interpreter refuses) or
// the end of the page, with the branch, jump or call that ends them. Internal to the machine
// core.
#pragma once
#include <cstdint>

#include "psx_interp.h"

// Memory of the runs: a direct-mapped table of kInterpBlockSlots runs of at most
// kInterpBlockWords words each (832 bytes a run, 3,407,872 bytes in all), allocated on first
// use, freed by interp_blocks_free.
constexpr uint32_t kInterpBlockSlots = 4096;
constexpr uint32_t kInterpBlockWords = 32;

// Runs at most `limit` words from pc, exactly as that many interpreter steps (the caller's loop
// must allow a sequential step to each of them but the last), and returns how many ran; 0 when
// the caller must step the word at pc itself. The run stops after a word whose step returned
// nonzero (the branch, jump or call that ends it, an exception) or that wrote code; *word,
// *next and *r are the last step's word, continuation and result, *r -1 when that step was a
// transfer whose delay slot was refused (not counted as run in g_dirty_ram_insns_run). The caller has checked that pc is on
// an interpreted RAM page and that no kernel load-delay value is pending.
uint32_t interp_blocks_run(CPUState *cpu, uint32_t pc, uint32_t limit, uint32_t *word, uint32_t *next, int *r);

// Drops every decoded run and the table (machine reset).
void interp_blocks_free(void);

// Bytes the table holds now (0 before first use).
uint64_t interp_blocks_bytes(void);
