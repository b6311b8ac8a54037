// The frame trace as render passes and pairs write it: one record per pair, with the stage
// times, draw counts, flags and result of its eyes. The trace itself lives in the debug layer,
// which fills this table at install; without a table nothing is traced. Main thread.
#pragma once
#include <cstdint>

extern "C" {

// Every member set; each does nothing (and enabled and open answer 0) while no record is open
// or the trace is off.
struct RenderPassTraceHooks {
    int (*enabled)(void);
    int (*open)(void);
    void (*add)(unsigned stage, uint64_t us);
    void (*attempt)(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
    void (*draw)(unsigned eye, uint32_t prims, uint32_t tex_prims);
    void (*eye_cycles)(unsigned eye, uint32_t cycles);
    void (*gpu)(uint64_t bytes, uint32_t leaks);
    void (*flag)(uint32_t bits);
    void (*note)(const char *text);
    void (*result)(int presented, uint64_t pair_id, int eye_failed, const char *reason);
    void (*commit)(void);
};
// Null: back to tracing nothing.
void render_pass_set_trace_hooks(const RenderPassTraceHooks *hooks);
// The table in force (never null).
const RenderPassTraceHooks *render_pass_trace(void);

// The renderer's running counts of scene primitives drawn and of the textured ones, which an
// eye's trace reports as differences (the renderer that draws sets it; null: none counted).
void render_pass_set_trace_counter(void (*counts)(uint64_t *prims, uint64_t *textured));

// An eye transaction's part of the pair's record: the counts taken before its begin (traced
// only when asked and the trace records; the plug-in's stages are then open to it), then its
// four phases, draw counts, guest cycles, refused VRAM writes and whether it reused the pair
// baseline after its restore (the plug-in's stages closed).
struct RenderPassEyeTrace {
    int on;
    uint64_t prims, textured;
};
void render_pass_trace_eye_begin(RenderPassEyeTrace *t, int traced, int eye);
void render_pass_trace_eye(const RenderPassEyeTrace *t, int eye, const uint64_t phase_ticks[4], uint64_t cycles,
                           uint64_t leaks, int reused);

// What a plug-in adds to the record of the eye it draws: a note (flagged "scene"), and the time
// between a stage's begin and end (0..28) while its eye pass is traced; outside one, or for
// another stage, nothing.
void psx_mod_frame_trace_note(const char *text);
void psx_mod_frame_trace_stage_begin(unsigned stage);
void psx_mod_frame_trace_stage_end(unsigned stage);

// Stages and flags of the trace that passes and pairs use.
enum : unsigned {
    RENDER_TRACE_GUEST_SIM = 0,     // host time since the previous pair
    RENDER_TRACE_PAIR_TOTAL = 1,
    RENDER_TRACE_EYE_STAGES = 2,    // begin, guest, end, restore: 2..5 left eye, 6..9 right eye
    RENDER_TRACE_CAPTURE_TOTAL = 18,
    RENDER_TRACE_CAPTURE_RENDER = 19,
    RENDER_TRACE_CAPTURE_READBACK = 20,
    RENDER_TRACE_STAGES = 29,
};
enum : uint32_t {
    RENDER_TRACE_STALE = 0x2,
    RENDER_TRACE_SHED = 0x4,
    RENDER_TRACE_SCENE = 0x20,
    RENDER_TRACE_BASELINE_REUSED = 0x100,
};

}  // extern "C"
