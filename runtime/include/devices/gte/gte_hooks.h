// What the GTE calls around its commands: PGXP, the precision timeline, exact NCLIP, the
// projection adjustments, render passes and the widescreen engine.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "gte.h"
#include "gte_gpu_hooks.h"
#include "gte_projection.h"
#include "gte_nclip_exact.h"
#include "gte_precision.h"
#include "pgxp_gte.h"

// MVMVA as PGXP sees it: selectors, operands as used and results.
struct PGXPMvmva {
    uint32_t matrix;         // 0 rotation, 1 light, 2 colour, 3 substitute
    uint32_t vector;         // 0..2 = V0..V2, 3 = IR
    uint32_t translation;    // 0 TR, 1 BK, 2 FC, 3 none
    uint32_t shift;          // 0 or 12
    int16_t  m[9];
    int16_t  v[3];
    int64_t  t[3];           // already shifted left by 12
    int32_t  mac[3];
    uint32_t ir[3];
    uint32_t flag;
};

// Projection adjustments (field of view, widescreen squeeze, render pose, hand-off).
inline void gte_note_caller_return_address(uint32_t ra) { g_gte_projection.caller_ra = ra; }
inline uint32_t gte_caller_return_address(void) { return g_gte_projection.caller_ra; }
uint32_t gte_h_scaled(uint32_t h);
// Starts one vertex's projection: true when the adjustments below (field of view, squeeze,
// dome, render view and pose) would all leave it as the console computes it, so that they
// need not run.
bool     gte_projection_vertex_plain(void);
void     gte_projection_adjust_sums(const PSXZorvek::GTE::GTEState *g, int64_t sums[3]);
int64_t  gte_projection_ratio_x(const PSXZorvek::GTE::GTEState *g, int64_t x);
// Pose projection and the double-precision override of the screen position (16.16).
void     gte_projection_screen(const PSXZorvek::GTE::GTEState *g, uint32_t instruction, const int64_t sums[3],
                               int64_t *x, int64_t *y);
void     gte_projection_handoff(const PSXZorvek::GTE::GTEState *g, uint32_t instruction, int64_t x, int64_t y,
                                const int64_t sums[3]);
// A projection is the console's plain one, whose hand-off would only tell the GPU hooks its
// screen words, while no bit of g_gte_projection.bent is set (PGXP and the geometry-correction
// record are asked apart).
inline bool gte_projection_unbent(void) { return g_gte_projection.bent.load(std::memory_order_relaxed) == 0; }
// Set while a render pass captures or replays projections (null otherwise): called before each
// RTPS/RTPT, may rewrite control words 0-7 for that command and returns non-zero when they must
// be put back.
void gte_set_projection_command(int (*command)(CPUState *cpu, uint32_t instruction));
