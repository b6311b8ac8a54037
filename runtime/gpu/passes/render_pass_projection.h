// Projection capture and replay, offered to plug-ins: during the real frame every RTPS and
// RTPT the guest asks for is recorded with the rotation and translation loaded at that moment,
// keyed by its call site and input vertices; at the end of the frame each record is paired with
// the previous frame's. In a later render pass the same transform with the same inputs and
// matrix gets, for that one command, the matrix blended at the pass's fraction. Guest thread
// only; no locks.
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {

struct PsxProjectionHistory;

// Records captured, pairs blendable, pairs that move, records unmatched, pairs rejected,
// records lost to the capacity, transforms replaced in the current render pass.
struct PsxProjectionStats {
    uint32_t records, blendable, moving, unmatched, rejected, lost, replaced;
};

// Null for a capacity of 0 or above 262144, or when memory is short.
PsxProjectionHistory *psx_projection_create(uint32_t capacity);
void psx_projection_destroy(PsxProjectionHistory *history);
void psx_projection_invalidate(PsxProjectionHistory *history);
void psx_projection_capture_begin(PsxProjectionHistory *history);
// frames: guest frames since the previous capture (1..8 pair); limit: the largest plausible
// change of a translation element per frame (0 or less: none).
void psx_projection_capture_end(PsxProjectionHistory *history, int frames, double limit);
void psx_projection_replay_begin(PsxProjectionHistory *history, uint32_t fraction_q16);
void psx_projection_replay_end(PsxProjectionHistory *history);
void psx_projection_stats(const PsxProjectionHistory *history, PsxProjectionStats *out);
// The GTE's hook before RTPS (0x01) and RTPT (0x30): 1 when the rotation and translation
// registers were replaced for this command.
int psx_projection_command(CPUState *cpu, uint32_t command);
}
