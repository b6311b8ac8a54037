// The steady pass of a loop of one run (psx_interp_blocks_loop.h) with PGXP off, as a program
// of operations that each name their handler: each handler jumps straight to the next one's,
// with no lookup by kind, no pc or r0 kept per word, and what holds for the whole pass (the
// load and store fronts, the isolated-cache bit, the RAM mask and the store map) tested once
// at its start. Internal to the decoded runs (psx_interp_blocks.cpp).
#pragma once
#include <cstdint>

#include "psx_interp_blocks_local.h"
#include "psx_interp_blocks_records.h"

namespace interp_blocks {

// pass_untimed<0> over the n records of b from pc, with `laps` further passes at most: true
// when the program ran it, *done and *lapped then as pass_untimed gives them; false, with
// nothing done, when the pass must run through the records (a kind or a front the program
// does not take). The program is made at the first pass of b and kept until b is decoded again.
bool program_pass(CPUState *cpu, const LocalTiming &t, const Block &b, uint32_t n, uint32_t pc, uint32_t laps,
                  uint32_t *lapped, uint32_t *done);

// b is decoded again: its program, if it has one, is dropped.
void program_forget(const Block &b);

// The table of runs is freed: every program is dropped.
void programs_forget_all(void);

}  // namespace interp_blocks
