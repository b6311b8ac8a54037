// The demo's 320 x 240 frame shown at 1x in a 640 x 480 game window (the program's own size for
// it), paced at 59.94 Hz as the wall-clock pacer does, by each presenter the program has: the
// OpenGL renderer from its scaled surface, the SDL presenter of the software renderer (SDL's
// OpenGL renderer, else its software one, as the program picks), and the OpenGL renderer
// from a CPU image read back from its surface (the path "PSX_GL_FORCE_CPU_PRESENT" takes). The
// three take turns frame by frame in the same run; each frame's figure is the processor time of
// the whole process (the driver's threads too: llvmpipe shades on its own) from its deadline to
// the next. It needs a display (Xvfb on a machine without one).
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>
#include <vector>

#include "frame_present.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "gpu_renderer_contexts.h"
#include "psx_bench.h"
#include "psx_bench_gpu_scene.h"

namespace {

using psx_bench_scene::process_cpu_ms;

constexpr int kW = 640, kH = 480;                    // the game window at 1x
constexpr int kFrameW = 320, kFrameH = 240;          // the demo's display
constexpr long kPeriodNs = (long)(1e9 / 59.94);      // one NTSC frame of the pacer

// The demo's picture: a dark background, its text lines and the pad's boxes as bars, and its
// shape, which moves every frame (so that no present is skipped as unchanged).
void draw_demo_frame(int frame) {
    GL_BACKEND.fill_rect(0, 0, kFrameW, kFrameH, 0x0842);
    const int line_y[] = {12, 28, 40, 52, 188, 204, 216};
    const int line_w[] = {112, 216, 176, 200, 48, 152, 152};
    for (int i = 0; i < 7; i++) GL_BACKEND.fill_rect(16, line_y[i], line_w[i], 8, (uint16_t)(0x4210 + i * 0x0421));
    const int x = 96 + (frame * 3) % 128, y = 96 + (frame * 2) % 64;
    GL_BACKEND.fill_rect(x, y, 32, 32, (uint16_t)(0x7C00 | (frame & 0x1F)));
}

void wait_until(timespec *deadline) {
    deadline->tv_nsec += kPeriodNs;
    if (deadline->tv_nsec >= 1000000000L) {
        deadline->tv_nsec -= 1000000000L;
        deadline->tv_sec++;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, deadline, nullptr) != 0) {
    }
}

// The display as the presenters see it: the frame at VRAM (0, 0), 15-bit.
GpuDisplayInfo demo_display(void) {
    GpuDisplayInfo info{};
    info.width = kFrameW;
    info.visible_height = info.frame_height = kFrameH;
    return info;
}

void cpu_image(std::vector<uint32_t> *px) {
    const GpuDisplayInfo info = demo_display();
    for (int y = 0; y < kFrameH; y++)
        for (int x = 0; x < kFrameW; x++) (*px)[(size_t)y * kFrameW + x] = gpu_display_pixel_argb(&info, x, y);
}

struct Windows {
    SDL_Window *gl = nullptr, *sw = nullptr;
    SDL_GLContext gl_ctx = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
};

bool open_windows(benchmark::State &state, Windows *w) {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        const std::string why = std::string("no display (run it under xvfb-run): ") + SDL_GetError();
        psx_bench_skip_expected(state, why.c_str());
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    w->gl = SDL_CreateWindow("gl present", kW, kH, SDL_WINDOW_OPENGL);
    if (!w->gl || !gl_renderer_init_context(w->gl)) {
        psx_bench_skip_expected(state, "no OpenGL window on this display");
        return false;
    }
    w->gl_ctx = SDL_GL_GetCurrentContext();
    gl_renderer_set_swap_interval(0);
    GL_BACKEND.init(gpu_get_vram());
    w->sw = SDL_CreateWindow("software present", kW, kH, 0);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl,software");
    w->renderer = w->sw ? SDL_CreateRenderer(w->sw, nullptr) : nullptr;
    if (w->renderer) SDL_SetRenderVSync(w->renderer, 0);
    w->texture = w->renderer ? SDL_CreateTexture(w->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                 kFrameW, kFrameH)
                             : nullptr;
    if (!w->texture) {
        state.SkipWithError("no SDL renderer for the software presenter");
        return false;
    }
    SDL_SetTextureScaleMode(w->texture, SDL_SCALEMODE_LINEAR);
    SDL_GL_MakeCurrent(w->gl, w->gl_ctx);
    return true;
}

void close_windows(Windows *w) {
    if (w->texture) SDL_DestroyTexture(w->texture);
    if (w->renderer) SDL_DestroyRenderer(w->renderer);
    if (w->sw) SDL_DestroyWindow(w->sw);
    if (w->gl_ctx) {
        SDL_GL_MakeCurrent(w->gl, w->gl_ctx);
        gl_renderer_shutdown();
    }
    if (w->gl) SDL_DestroyWindow(w->gl);
    SDL_Quit();
}

// The SDL presenter's frame: the image built from VRAM, uploaded, scaled into the window.
void software_present(Windows *w, std::vector<uint32_t> *px) {
    cpu_image(px);
    SDL_UpdateTexture(w->texture, nullptr, px->data(), kFrameW * 4);
    SDL_SetRenderDrawColor(w->renderer, 0, 0, 0, 255);
    SDL_RenderClear(w->renderer);
    const SDL_FRect dst = {0, 0, (float)kW, (float)kH};
    SDL_RenderTexture(w->renderer, w->texture, nullptr, &dst);
    software_present_with_telemetry(w->renderer);
}

void BM_PacedPresent(benchmark::State &state) {
    Windows w;
    if (!open_windows(state, &w)) {
        close_windows(&w);
        return;
    }
    std::vector<uint32_t> px((size_t)kFrameW * kFrameH);
    int frame = 0;
    draw_demo_frame(frame);
    gl_renderer_sync_cpu();
    gl_renderer_present_vram(0, 0, kFrameW, kFrameH, 1, 1);   // programs and textures made
    gl_renderer_present(px.data(), kFrameW, kFrameH, 1, 0, 0, nullptr);
    software_present(&w, &px);
    double cpu_ms[3] = {};
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    wait_until(&deadline);
    for (auto _ : state) {
        for (int path = 0; path < 3; path++) {
            const double t0 = process_cpu_ms();
            if (path == 0) {
                SDL_GL_MakeCurrent(w.gl, w.gl_ctx);
                draw_demo_frame(++frame);
                gl_renderer_present_vram(0, 0, kFrameW, kFrameH, 1, 1);
            } else if (path == 1) {
                software_present(&w, &px);
            } else {
                SDL_GL_MakeCurrent(w.gl, w.gl_ctx);
                draw_demo_frame(++frame);
                gl_renderer_sync_cpu();
                cpu_image(&px);
                gl_renderer_present(px.data(), kFrameW, kFrameH, 1, 0, 0, nullptr);
            }
            wait_until(&deadline);
            cpu_ms[path] += process_cpu_ms() - t0;
        }
    }
    const double n = (double)state.iterations();
    state.counters["gl_cpu_ms"] = cpu_ms[0] / n;
    state.counters["sw_cpu_ms"] = cpu_ms[1] / n;
    state.counters["cpu_present_cpu_ms"] = cpu_ms[2] / n;
    state.counters["gl_over_sw"] = cpu_ms[1] > 0 ? cpu_ms[0] / cpu_ms[1] : 0.0;
    state.counters["gl_over_cpu_present"] = cpu_ms[2] > 0 ? cpu_ms[0] / cpu_ms[2] : 0.0;
    close_windows(&w);
}

// Sixty rounds of three paced frames, three seconds, in one call: the windows and the display
// connection are made once a run.
BENCHMARK(BM_PacedPresent)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
