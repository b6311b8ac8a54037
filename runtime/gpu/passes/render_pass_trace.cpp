// The frame-trace table of render passes (the debug layer's, or one that traces nothing) and
// the renderer's primitive counter the eyes' records read.
#include "render_pass_trace.h"

#include "render_pass_internal.h"

namespace {
int off(void) { return 0; }
void add_none(unsigned, uint64_t) {}
void attempt_none(uint64_t, uint32_t, uint32_t) {}
void eye_none(unsigned, uint32_t, uint32_t) {}
void cycles_none(unsigned, uint32_t) {}
void gpu_none(uint64_t, uint32_t) {}
void flag_none(uint32_t) {}
void note_none(const char *) {}
void result_none(int, uint64_t, int, const char *) {}
void commit_none(void) {}

const RenderPassTraceHooks kNone = {off,      off,       add_none,  attempt_none, eye_none,    cycles_none,
                                    gpu_none, flag_none, note_none, result_none,  commit_none};
const RenderPassTraceHooks *s_trace = &kNone;
void (*s_counts)(uint64_t *prims, uint64_t *textured) = nullptr;

// The plug-in's stages inside the traced eye pass: the eye (-1 outside one), and each stage's
// open flag and begin tick.
int s_stage_eye = -1;
struct Stage {
    int open;
    uint64_t begin;
} s_stages[RENDER_TRACE_STAGES];

void stages_clear(int eye) {
    s_stage_eye = eye;
    for (Stage &st : s_stages) st = Stage{};
}

// The stage's record while the running pass's eye is traced, else null.
Stage *traced_stage(unsigned stage) {
    return s_stage_eye >= 0 && render_pass_running_cpu() && stage < RENDER_TRACE_STAGES ? &s_stages[stage] : nullptr;
}

// The renderer's counts now (0 without a counter).
void counts_now(uint64_t *prims, uint64_t *textured) {
    *prims = *textured = 0;
    if (s_counts) s_counts(prims, textured);
}
}  // namespace

void render_pass_set_trace_hooks(const RenderPassTraceHooks *hooks) { s_trace = hooks ? hooks : &kNone; }

const RenderPassTraceHooks *render_pass_trace(void) { return s_trace; }

void render_pass_set_trace_counter(void (*counts)(uint64_t *prims, uint64_t *textured)) { s_counts = counts; }

void render_pass_trace_eye_begin(RenderPassEyeTrace *t, int traced, int eye) {
    *t = RenderPassEyeTrace{traced && s_trace->enabled(), 0, 0};
    stages_clear(-1);
    if (!t->on) return;
    counts_now(&t->prims, &t->textured);
    stages_clear(eye);
}

void render_pass_trace_eye(const RenderPassEyeTrace *t, int eye, const uint64_t phase_ticks[4], uint64_t cycles,
                           uint64_t leaks, int reused) {
    stages_clear(-1);
    if (!t->on) return;
    for (unsigned k = 0; k < 4; k++)
        s_trace->add(RENDER_TRACE_EYE_STAGES + 4 * (unsigned)eye + k,
                     (uint64_t)((double)phase_ticks[k] * 1e6 / kRenderPassTicksPerSecond));
    uint64_t prims, textured;
    counts_now(&prims, &textured);
    s_trace->draw((unsigned)eye, (uint32_t)(prims - t->prims), (uint32_t)(textured - t->textured));
    s_trace->eye_cycles((unsigned)eye, cycles > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)cycles);
    s_trace->gpu(0, leaks > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)leaks);
    if (reused) s_trace->flag(RENDER_TRACE_BASELINE_REUSED);
}

void psx_mod_frame_trace_note(const char *text) {
    s_trace->note(text);
    s_trace->flag(RENDER_TRACE_SCENE);
}

void psx_mod_frame_trace_stage_begin(unsigned stage) {
    if (Stage *st = traced_stage(stage)) *st = Stage{1, render_pass_ticks()};
}

void psx_mod_frame_trace_stage_end(unsigned stage) {
    Stage *st = traced_stage(stage);
    if (!st || !st->open) return;
    s_trace->add(stage, (uint64_t)((double)(render_pass_ticks() - st->begin) * 1e6 / kRenderPassTicksPerSecond));
    st->open = 0;
}
