// Presents of a 320 x 240 display through the OpenGL renderer into an off-screen window of
// 1280 x 960 and 3840 x 2160 (the held frame's capture included, as every drawn present makes
// one), beside the software presenter (SDL's software renderer scaling the same picture into a
// surface of the same size) in the same run; a skipped present; making the CPU copy current
// from a fully dirty VRAM; and what a present adds for frame blending and the post effects (the
// interpolation capture, and the mask and depth inputs built from the surface) beside the
// present itself; and the present shot's PNG writer in MB/s of picture, the OpenGL window's
// beside the SDL presenter's in the same run.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "frame_present.h"
#include "gl_hold.h"
#include "gl_internal.h"
#include "gl_pfx.h"
#include "gl_present_internal.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "gpu_renderer_contexts.h"
#include "present_shot_gl.h"
#include "psx_bench.h"
#include "psx_env.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

bool gl_start(benchmark::State &state, int W, int H, int scale = 1) {
    GL_BACKEND.set_scale(scale);
    if (!gl_renderer_init_surfaceless()) {
        psx_bench_skip_expected(state, "no OpenGL context on the surfaceless EGL platform");
        return false;
    }
    GL_BACKEND.init(gpu_get_vram());
    gl_present_offscreen_window(W, H);
    for (int i = 0; i < 16; i++) GL_BACKEND.fill_rect(i * 20, 0, 20, 240, (uint16_t)(i * 0x0421));
    return true;
}

// Drawn presents: VRAM changes under the display before each, as a game's frame does.
void BM_Present(benchmark::State &state) {
    const int W = (int)state.range(0), H = (int)state.range(1);
    if (!gl_start(state, W, H)) return;
    std::vector<uint32_t> pixels(320 * 240);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = 0xFF000000u | (uint32_t)(i * 2654435761u);
    SDL_Surface *target = SDL_CreateSurface(W, H, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer *sw = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    SDL_Texture *tex = sw ? SDL_CreateTexture(sw, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240) : nullptr;
    if (!tex) {
        state.SkipWithError("no software renderer");
        gl_renderer_shutdown();
        return;
    }
    SDL_SetTextureScaleMode(tex, SDL_SCALEMODE_NEAREST);
    double gl_ms = 0, sw_ms = 0;
    int frame = 0;
    for (auto _ : state) {
        GL_BACKEND.fill_rect(0, 0, 16, 16, (uint16_t)(frame++ & 0x7FFF));
        Clock::time_point t0 = Clock::now();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        g_gl.Finish();
        gl_ms += ms_since(t0);
        t0 = Clock::now();
        SDL_UpdateTexture(tex, nullptr, pixels.data(), 320 * 4);
        SDL_SetRenderDrawColor(sw, 0, 0, 0, 255);
        SDL_RenderClear(sw);
        const SDL_FRect dst = {0, 0, (float)W, (float)H};
        SDL_RenderTexture(sw, tex, nullptr, &dst);
        SDL_RenderPresent(sw);
        sw_ms += ms_since(t0);
    }
    const double n = (double)state.iterations();
    state.counters["gl_present_ms"] = gl_ms / n;
    state.counters["sw_present_ms"] = sw_ms / n;
    state.counters["ratio"] = gl_ms / sw_ms;
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(sw);
    SDL_DestroySurface(target);
    gl_renderer_shutdown();
}

// A present of an unchanged display, beside a drawn one in the same run.
void BM_SkippedPresent(benchmark::State &state) {
    if (!gl_start(state, 1280, 960)) return;
    Clock::time_point t0 = Clock::now();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    g_gl.Finish();
    const double drawn_ms = ms_since(t0);
    double skip_ms = 0;
    for (auto _ : state) {
        t0 = Clock::now();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        skip_ms += ms_since(t0);
    }
    const double n = (double)state.iterations();
    state.counters["skip_us"] = 1000.0 * skip_ms / n;
    state.counters["drawn_us"] = 1000.0 * drawn_ms;
    state.counters["ratio"] = skip_ms / n / drawn_ms;
    gl_renderer_shutdown();
}

// The CPU copy made current after GL drew over all of VRAM.
void BM_SyncCpuFullyDirty(benchmark::State &state) {
    if (!gl_start(state, 64, 64)) return;
    for (auto _ : state) {
        state.PauseTiming();
        GL_BACKEND.fill_rect(0, 0, 1024, 512, 0x1234);
        g_gl.Finish();
        state.ResumeTiming();
        gl_renderer_sync_cpu();
    }
    gl_renderer_shutdown();
}

// At internal scale s into a 1280 x 960 window: a drawn present, then the capture of its picture
// into the interpolation history, then the post effects' mask and depth maps of it.
void BM_PresentCaptures(benchmark::State &state) {
    const int s = (int)state.range(0);
    if (!gl_start(state, 1280, 960, s)) return;
    gl_renderer_set_interpolation_source(0);
    gl_renderer_set_pgxp_depth(1);
    pfx_chain_note(0, 1, 1, 1);
    gl_renderer_set_bloom(1.0f);
    pfx_map_targets(1280, 960);
    double present_ms = 0, capture_ms = 0, maps_ms = 0;
    int frame = 0;
    for (auto _ : state) {
        GL_BACKEND.fill_rect(0, 0, 16, 16, (uint16_t)(frame++ & 0x7FFF));
        Clock::time_point t0 = Clock::now();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        g_gl.Finish();
        present_ms += ms_since(t0);
        t0 = Clock::now();
        interp_capture(g_glr.hr_fbo, 0, 0, 320, 240, 0, 1, 0, 0, 0, 1);
        g_gl.Finish();
        capture_ms += ms_since(t0);
        t0 = Clock::now();
        postfx_note_source(g_glr.hr_fbo, g_glr.hr_tex, 1024, 512, 0, 0, 320, 240);
        const PfxMaskSource src = pfx_mask_source();
        pfx_surf_mask(0, src.rb, src.tex_w, src.tex_h, src.rect);
        pfx_mask_map(0, src.rect, 0, 1280, 960);
        pfx_surf_depth(0, g_glr.hr_fbo, src.rb, src.tex_w, src.tex_h);
        pfx_depth_map(0, src.rect, 0, 1280, 960);
        g_gl.Finish();
        maps_ms += ms_since(t0);
    }
    const double n = (double)state.iterations();
    state.counters["present_ms"] = present_ms / n;
    state.counters["capture_ms"] = capture_ms / n;
    state.counters["maps_ms"] = maps_ms / n;
    state.counters["capture_ratio"] = capture_ms / present_ms;
    state.counters["maps_ratio"] = maps_ms / present_ms;
    gl_renderer_set_bloom(0.0f);
    pfx_chain_note(0, 0, 0, 0);
    pfx_mask_wanted_update();
    gl_renderer_set_pgxp_depth(0);
    gl_renderer_shutdown();
}

// A present shot of a W x H window, taken as each presenter takes it: the OpenGL window's read
// back and written by the shot step, and the SDL software presenter's present with its shot
// (the read-back, the conversion to RGB and the same writer; the present itself is a copy).
// Both write into the shots folder of a temporary state folder, each published whole.
void BM_PresentShot(benchmark::State &state) {
    const int W = (int)state.range(0), H = (int)state.range(1);
    char dir[] = "/tmp/psx-present-shot-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("PSX_STATE_DIR", dir, 1);
    psx_env_forget_all();
    present_shot_gl_reset_for_test(0);
    SDL_Surface *target = nullptr;
    SDL_Renderer *sw = nullptr;
    SDL_Texture *tex = nullptr;
    if (gl_start(state, W, H)) {
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        target = SDL_CreateSurface(W, H, SDL_PIXELFORMAT_ARGB8888);
        sw = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
        tex = sw ? SDL_CreateTexture(sw, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 240) : nullptr;
        if (!tex) state.SkipWithError("no software renderer");
    }
    if (tex) {
        std::vector<uint32_t> pixels(320 * 240);
        for (size_t i = 0; i < pixels.size(); i++) pixels[i] = 0xFF000000u | (uint32_t)(i * 2654435761u);
        SDL_UpdateTexture(tex, nullptr, pixels.data(), 320 * 4);
        double gl_ms = 0, sw_ms = 0;
        for (auto _ : state) {
            if (!present_shot_request("gl.png")) {
                state.SkipWithError("the shot request was refused");
                break;
            }
            Clock::time_point t0 = Clock::now();
            present_shot_step(W, H, gl_renderer_read_window);
            gl_ms += ms_since(t0);
            if (!present_shot_ok()) {
                state.SkipWithError("the OpenGL shot failed");
                break;
            }
            SDL_RenderClear(sw);
            const SDL_FRect dst = {0, 0, (float)W, (float)H};
            SDL_RenderTexture(sw, tex, nullptr, &dst);
            if (!present_shot_request("sdl.png")) {
                state.SkipWithError("the shot request was refused");
                break;
            }
            t0 = Clock::now();
            software_present_with_telemetry(sw);
            sw_ms += ms_since(t0);
            if (!present_shot_ok()) {
                state.SkipWithError("the SDL shot failed");
                break;
            }
        }
        const double n = (double)state.iterations(), mb = (double)W * H * 3 / 1e6;
        state.counters["gl_shot_ms"] = gl_ms / n;
        state.counters["sdl_shot_ms"] = sw_ms / n;
        state.counters["gl_shot_MBps"] = gl_ms > 0 ? mb * n / (gl_ms / 1000.0) : 0.0;
        state.counters["sdl_shot_MBps"] = sw_ms > 0 ? mb * n / (sw_ms / 1000.0) : 0.0;
        state.counters["ratio"] = sw_ms > 0 ? gl_ms / sw_ms : 0.0;
    }
    if (tex) SDL_DestroyTexture(tex);
    if (sw) SDL_DestroyRenderer(sw);
    if (target) SDL_DestroySurface(target);
    gl_renderer_shutdown();
    unsetenv("PSX_STATE_DIR");
    psx_env_forget_all();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_Present)->Args({1280, 960})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkippedPresent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SyncCpuFullyDirty)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentCaptures)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentShot)->Args({1280, 960})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
