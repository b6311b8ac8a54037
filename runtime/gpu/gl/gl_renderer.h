// The OpenGL renderer: the back-end table "opengl" (GL_BACKEND) drawing into a scaled VRAM
// surface beside the console-exact VRAM, on a context made on the game window (SDL3) or, for
// the guest runner and the tests, without any window (EGL surfaceless).
//
// The session's calls (context on the window, shutdown, option setters) are declared in
// gpu_renderer_contexts.h; this header adds what the programs and tests reach directly.
#pragma once
#include "gl_context.h"
#include "gpu_backend.h"
#include "gpu_renderer_contexts.h"

extern const GpuBackend GL_BACKEND;
// GL_BACKEND (the recording table joins with the render thread).
const GpuBackend *gl_backend_get(void);

// Set-up on a context seam: 1 ready; 0 after the failure's line, with no context left.
int gl_renderer_init_with(const GlContextSeam *seam);
// Set-up without a window: EGL on the surfaceless platform.
int gl_renderer_init_surfaceless(void);
int gl_renderer_ready(void);

// What the renderer asks of subsystems above it, filled by the host when the session starts.
struct GlRendererHooks {
    int (*netplay_active)(void);                              // null: never
    int (*bank_batchable)(int bank, int mask_check, int semi);  // null: every bank batches
};
void gl_renderer_set_hooks(const GlRendererHooks *hooks);

// Textured batching policy: the batch class (a new class flushes the open textured batch) and
// whether the primitive must be drawn alone.
struct GlBatchClass {
    int semi_class;
    int alone;
};
GlBatchClass gl_batch_classify(int semi, int mask_check, int batchable);
GlBatchClass gl_batch_policy_hle(int semi, int mask_check, int batchable);
GlBatchClass gl_batch_policy_lle(int semi, int mask_check, int batchable);
const char *gl_batch_policy_name(void);

// Coherence events: the total recorded, and event n (16 bytes: frame, kind, x0, y0, x1, y1);
// 0 when n is not below the total or more than 65536 behind it.
uint64_t gl_renderer_coh_total(void);
int gl_renderer_coh_get(uint64_t n, uint8_t out[16]);
