// What the render-pass files share: the machine checkpoint a transaction takes and rolls back,
// the host nesting a jump out of a span can leave raised, and the software renderer's side.
#pragma once
#include <cstdint>
#include <string>

#include "cpu_state.h"
#include "gte_projection.h"
#include "psx_core_hooks.h"
#include "psx_interp.h"
#include "render_pass.h"

// Host-side nesting and mode state a guest span can leave changed when it is aborted midway.
struct HostNestingRecord {
    int call_unit_depth;
    int32_t dma_exec_depth;
    int host_store_depth;
    uint32_t exec_phase;
    int precise_mode;
    uint32_t in_exception;
    DirtyRamLdDelayState ld_delay;
    void (*overlay_flush)(void);
    ModFunctionEntryContext mod_entry;
    uint32_t host_call_depth;
    VAVUveRenderView pose;
    uint32_t span_lo, span_hi;
};
void host_nesting_take(HostNestingRecord *out);
// 1 when the fields a balanced span leaves as it found them agree.
int host_nesting_balanced(const HostNestingRecord *a, const HostNestingRecord *b);
// Appends to detail (size bytes) each value the rollback must repair, ", " between them;
// cycle_defer_saved is the deferral the cycle freeze saved. 1 when the list has an item.
int host_nesting_repairs(const HostNestingRecord *now, const HostNestingRecord *saved, uint32_t cycle_defer_saved,
                         char *detail, size_t size);

// The machine checkpoint: 0 with the failure name when it could not be taken.
int checkpoint_save(const CPUState *cpu, const char **failure);
void checkpoint_restore(CPUState *cpu);
// The nesting saved with the checkpoint.
const HostNestingRecord *checkpoint_nesting(void);

// The renderer side when no renderer registered one: the software rasteriser's VRAM.
const RenderPassRenderer *render_pass_soft_renderer(void);
// The rectangle of the software side's running (or last) pass.
void render_pass_soft_rect(int rect[4]);

// The renderer side in use (never null).
const RenderPassRenderer *render_pass_renderer(void);

// Performance-counter ticks (nanoseconds) and their frequency.
uint64_t render_pass_ticks(void);
constexpr double kRenderPassTicksPerSecond = 1e9;

// The second eye of a pair keeps the first eye's checkpoint: the first eye's rollback left the
// machine exactly in it. 0 when the saved copies do not fit the machine any more (take a full
// checkpoint), -1 with the failure name when the GPU front end's could not be saved, else 1
// with only the GPU front end and the precision timeline saved again.
int checkpoint_reuse_baseline(const char **failure);
uint32_t checkpoint_ram_bytes(void);

// What a pair's transactions share with the pair driver (render_pass_pair.cpp).
constexpr int kEyeModes = 4;   // modes 0, 1 stereo eyes; 2, 3 the local pair's views
int pair_baseline_usable(void);        // the next eye may reuse the last eye's checkpoint
void pair_baseline_set_ready(int ok);  // the eye just rolled back (ok: successfully and verified)
void pair_baseline_verify_failed(int reused);
int pair_capture_only(void);
void pair_note_checkpoint(int reused, uint32_t ram_bytes);
void pair_note_eye_start(int eye, uint64_t cycle, uint64_t hash);
void pair_note_eye_view(int eye);
void pair_note_failure(const char *reason);
// A new plan serial: the next transaction does not reuse the state an earlier one restored.
void render_pass_next_plan_serial(void);

// Resolves a dump folder: relative and inside shots_dir (made when missing) into path; 0 with
// one line on standard error naming what the dumps are otherwise.
int render_pass_dump_folder(const char *folder, const char *shots_dir, const char *what, std::string *path);

