// How the OpenGL benchmarks open the renderer: on the surfaceless EGL platform, without
// dithering, with accurate blending, at an internal scale. A machine without such a context
// skips the benchmark as expected.
#pragma once
#include "gl_renderer.h"
#include "gpu_renderer_contexts.h"
#include "psx_bench.h"

// true when the renderer is up; false after the skip.
inline bool bench_gl_open_surfaceless(benchmark::State &state, int scale) {
    gl_renderer_set_dithering(0);
    gl_renderer_set_accurate_blending(1);
    GL_BACKEND.set_scale(scale);
    if (gl_renderer_init_surfaceless()) return true;
    psx_bench_skip_expected(state, "no OpenGL context on the surfaceless EGL platform");
    return false;
}
