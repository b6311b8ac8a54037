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
void result_none(int, uint64_t, int, const char *) {}
void commit_none(void) {}

const RenderPassTraceHooks kNone = {off,         off,      add_none,  attempt_none, eye_none,
                                    cycles_none, gpu_none, flag_none, result_none,  commit_none};
const RenderPassTraceHooks *s_trace = &kNone;
void (*s_counts)(uint64_t *prims, uint64_t *textured) = nullptr;

// The renderer's counts now (0 without a counter).
void counts_now(uint64_t *prims, uint64_t *textured) {
    *prims = *textured = 0;
    if (s_counts) s_counts(prims, textured);
}
}  // namespace

void render_pass_set_trace_hooks(const RenderPassTraceHooks *hooks) { s_trace = hooks ? hooks : &kNone; }

const RenderPassTraceHooks *render_pass_trace(void) { return s_trace; }

void render_pass_set_trace_counter(void (*counts)(uint64_t *prims, uint64_t *textured)) { s_counts = counts; }

void render_pass_trace_eye_begin(RenderPassEyeTrace *t, int traced) {
    *t = RenderPassEyeTrace{traced && s_trace->enabled(), 0, 0};
    if (t->on) counts_now(&t->prims, &t->textured);
}

void render_pass_trace_eye(const RenderPassEyeTrace *t, int eye, const uint64_t phase_ticks[4], uint64_t cycles,
                           uint64_t leaks, int reused) {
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
