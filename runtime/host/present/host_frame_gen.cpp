// The frame loop's render-thread start, frame-generation configuration and frame boundary.
#include "host_frame_gen.h"

#include <cstdio>

#include "gl_renderer_frame_gen.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "host_present_cadence.h"
#include "host_settings.h"

namespace {
const HostRenderThreadOps kGlRenderThread = {gl_renderer_render_thread_start, gl_renderer_render_thread_frame_boundary};
const HostRenderThreadOps *s_rt_ops = &kGlRenderThread;
// s_tried latches the single start attempt, s_on its outcome.
int s_tried = 0, s_on = 0;
}  // namespace

// The pointer is kept, not the table, so ops must outlive its use here; null restores the OpenGL
// pair.
void host_render_thread_set_ops(const HostRenderThreadOps *ops) { s_rt_ops = ops ? ops : &kGlRenderThread; }

// Only allows another start attempt; it stops no running thread.
void host_render_thread_reset(void) { s_tried = s_on = 0; }

double host_frame_gen_refresh_hz(const HostSettings &set) {
    // With vsync off the display's maximum rate is used when known, otherwise the rate held by the
    // cadence.
    if (set.video_vsync == 0 && host_refresh_max_hz() > 0) return host_refresh_max_hz();
    return g_cadence.host_refresh_hz;
}

void host_render_thread_try_start(const HostSettings &set, int gl_active) {
    if (!set.render_thread || s_tried) return;
    // Set before the attempt, so a failed start is not repeated and logged on every frame. With
    // the setting off the latch stays clear, and switching it on later still gets its attempt.
    s_tried = 1;
    if (gl_active) gl_renderer_set_present_thread(set.present_thread, set.present_thread_slots);
    // Without an active OpenGL backend start is not called at all, and the failure branch reports
    // it.
    s_on = gl_active && s_rt_ops->start(set.render_thread_frames);
    if (s_on) {
        apply_present_cadence();
        log_present_cadence();
        std::printf("psxzorvek: render thread on (OpenGL, %d frame(s) in flight)\n", set.render_thread_frames);
        if (set.frame_generation) {
            gl_renderer_set_frame_generation_method(set.frame_generation_method);
            gl_renderer_set_frame_generation(1);
            // Readiness is asked only after the method is chosen and generation switched on; if it
            // is refused, the switch is taken back.
            if (gl_renderer_frame_generation_ready()) {
                std::printf("psxzorvek: Smooth motion (frame generation) on (render thread, from surplus only)\n");
            } else {
                gl_renderer_set_frame_generation(0);
                std::printf("psxzorvek: Smooth motion (frame generation) needs the render thread; off\n");
            }
        }
    } else {
        std::printf("psxzorvek: render thread requested but not started (needs the OpenGL backend without "
                    "netplay, frame interpolation or a 24-bit display)\n");
        if (set.frame_generation)
            std::printf("psxzorvek: Smooth motion (frame generation) needs the render thread; off\n");
    }
    std::fflush(stdout);
}

void host_render_thread_end(void) {
    if (!s_on || !gl_renderer_frame_generation()) return;
    gl_renderer_render_thread_stop();   // what was queued is replayed and its frames generated
    uint64_t generated = 0, real = 0;
    // Read after the stop, so that frames generated while the queue drains are counted.
    gl_renderer_frame_gen_counts(&generated, &real);
    std::printf("psxzorvek: Smooth motion: %llu generated frames, %llu held real frames shown\n",
                (unsigned long long)generated, (unsigned long long)real);
    std::fflush(stdout);
}

void host_render_thread_frame(const HostSettings &set, int gl_active) {
    host_render_thread_try_start(set, gl_active);
    if (!s_on) return;
    if (set.frame_generation) {
        const double period = g_cadence.guest_frame_period_ms;
        // Runs ahead of the frame boundary. A period of 20 ms gives 50.0 Hz; an unknown period
        // passes 0.0 instead of dividing by zero.
        gl_renderer_frame_gen_configure(host_frame_gen_refresh_hz(set), period > 0 ? 1000.0 / period : 0.0);
    }
    // frame_boundary may be null in a replaced table, but start may not.
    if (s_rt_ops->frame_boundary) s_rt_ops->frame_boundary();
}
