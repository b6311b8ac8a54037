// psxrun's frame generation. In lockstep the render thread's clock is psxrun's: at each VBlank
// the ring is drained (the frame's presents replayed, a run planned), then the clock steps
// through the interval's refresh slots and psxrun waits at each one until its tick has run, so
// a run's frames come out the same on any machine. On the real clock the VBlanks keep the
// guest's rate on the host clock, as a display shows them: the frame loop is otherwise unpaced,
// and the frames generated after a flip fill the time until the next one only while that time
// passes on the host, whatever the guest's frames cost to run.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "frame_gen.h"
#include "frame_present.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "gl_renderer_frame_gen.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "psx_exit.h"
#include "psx_log.h"
#include "psx_video_timing.h"
#include "psxrun_frame_gen.h"
#include "psxrun_options.h"
#include "render_thread.h"
#include "video_telemetry.h"

namespace {

constexpr double kCpuHz = 33868800.0;

PsxRunFrameGen s_fg;
bool s_on = false;
std::atomic<uint64_t> s_now{1000000000ull};
double s_now_exact = 1e9;   // the stepped clock before rounding
std::chrono::steady_clock::time_point s_vblank_due{};   // on the real clock: the next VBlank's time

uint64_t lockstep_clock(void) { return s_now.load(); }

// The machine's VBlank rate: 60 Hz for NTSC.
double vblank_hz(void) { return kCpuHz / (double)g_psx_video.vblank_cycles; }

void shot_hook(int w, int h) { gl_window_before_recorded_swap(w, h); }

// The window's shots, and every swap's composition and result for the video telemetry.
const GlRendererHooks kHooks = [] {
    GlRendererHooks h{};
    h.before_swap = shot_hook;
    h.before_recorded_swap = shot_hook;
    h.telemetry_present = psx_video_telemetry_present;
    h.telemetry_compose = psx_video_telemetry_compose;
    return h;
}();

// Waits until the tick due at or before the clock has run; 0 when it never comes.
bool wait_for_tick(uint64_t now) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        const uint64_t due = fg_next_due_ns();
        if (!due || due > now) return true;
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::yield();
    }
}

// Waits until this VBlank's time on the host clock, a VBlank period after the last one's; one
// more than a period late starts the count again from now, so a slow stretch is not made up
// by a burst.
void pace_vblank(double hz) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
    if (s_vblank_due == Clock::time_point{} || now >= s_vblank_due + period) {
        s_vblank_due = now + period;
        return;
    }
    if (now < s_vblank_due) std::this_thread::sleep_until(s_vblank_due);
    s_vblank_due += period;
}

}  // namespace

int psxrun_fg_start(const PsxRunOptions &opt) {
    s_fg = opt.fg;
    if (s_fg.window_w || !s_fg.burst_prefix.empty()) gl_renderer_set_hooks(&kHooks);
    if (s_fg.window_w) {
        gl_renderer_render_thread_sync("window");   // the context comes to this thread for it
        if (!gl_renderer_offscreen_window(s_fg.window_w, s_fg.window_h)) {
            psx_log_line(stderr, "psxrun", "--window: the %d x %d window could not be made", s_fg.window_w, s_fg.window_h);
            return 0;
        }
    }
    if (!s_fg.burst_prefix.empty()) {
        const std::string n = std::to_string(s_fg.burst_len);
        setenv("PSX_PRESENT_SHOT_BURST", n.c_str(), 1);
        if (!present_shot_request(s_fg.burst_prefix.c_str())) {
            psx_log_line(stderr, "psxrun", "--present-burst: the shot '%s' was refused", s_fg.burst_prefix.c_str());
            return 0;
        }
    }
    if (s_fg.method < 0) return 1;
    if (s_fg.force) setenv("PSX_FRAME_GEN_FORCE", "1", 1);   // read when generation is switched on
    if (s_fg.lockstep) rt_set_clock(lockstep_clock);
    gl_renderer_set_frame_generation_method(s_fg.method);
    gl_renderer_frame_gen_configure(s_fg.refresh_hz, vblank_hz());
    gl_renderer_set_frame_generation(1);
    if (!gl_renderer_frame_generation_ready()) {
        psx_log_line(stderr, "psxrun", "--frame-gen: frame generation did not start");
        return 0;
    }
    s_on = true;
    return 1;
}

void psxrun_fg_present(void) {
    if (!s_fg.window_w) return;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || !info.width || !info.visible_height || info.depth24) return;
    gl_renderer_present_vram((int)info.x, (int)info.y, (int)info.width, (int)info.visible_height, 0, 0);
}

void psxrun_fg_vblank(void) {
    if (!s_on) return;
    const double hz = vblank_hz();
    gl_renderer_frame_gen_configure(s_fg.refresh_hz, hz);
    if (!s_fg.lockstep) {
        pace_vblank(hz);
        return;
    }
    rt_drain();
    const int slots = std::max(1, (int)std::floor(s_fg.refresh_hz / hz + 0.5));
    const double step = 1e9 / hz / slots;
    for (int k = 0; k < slots; ++k) {
        s_now_exact += step;
        s_now.store((uint64_t)std::llround(s_now_exact));
        if (!wait_for_tick(s_now.load())) {
            psx_log_line(stderr, "psxrun", "--fg-lockstep: the tick due at %llu ns never ran", (unsigned long long)s_now.load());
            psx_exit(1);
        }
    }
}

void psxrun_fg_report(void) {
    if (!s_on) return;
    gl_renderer_render_thread_stop();   // everything queued replayed, every run settled
    std::vector<char> json(16384);
    const int n = gl_renderer_frame_gen_json(json.data(), (int)json.size());
    if (n < 0 || n >= (int)json.size()) {
        psx_log_line(stderr, "psxrun", "frame generation: the status does not fit its buffer");
        return;
    }
    std::printf("%s\n", json.data());
    std::fflush(stdout);
    rt_set_clock(nullptr);
}
