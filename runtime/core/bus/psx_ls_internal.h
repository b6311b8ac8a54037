// Between the load/store trace (psx_ls_shadow.cpp) and the lockstep forms that record and
// replay against it (psx_ls_lockstep.cpp). Main thread.
#pragma once
#include <cstdint>

#include "psx_ls_shadow.h"

struct LsOutcome {
    uint32_t entries, consumed;
    int overflow, replay_done, mismatch, kind;
    uint32_t pc, address, expected, actual;
};

// Empties the trace and clears every outcome flag (a new recording).
void ls_trace_start(void);
// Rewinds the trace for a replay: nothing consumed, no mismatch, not used up.
void ls_replay_start(void);
LsOutcome ls_outcome(void);
// The pc a mismatch is recorded against.
void ls_set_cur_pc(uint32_t pc);
bool ls_shadow_owned(void);

// The lockstep side: an exception or interrupt was entered.
void ls_lockstep_note_exception(void);
