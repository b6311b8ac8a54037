// psxrun's render-pass plug-in, played from the per-VBlank step as a frame-rate plug-in would:
// every guest frame it plans passes (period 2, offset 1) over the frame being drawn (the GPU's
// drawing area), and each pass writes its phase into the scene's word and runs the scene's
// drawing span again.
//
// On OpenGL the plug-in switches presentation to pass frames as the game's plug-in does, and
// psxrun, as the host, hands the blender that setting and presents the display at every VBlank
// into an off-screen window. Its frame loop is unpaced, so the renderer is given a clock that
// moves only when the presenter waits for a due time: the presents keep the blender's schedule
// exactly, each guest frame counts as the presenter's idle time, and planning weighs that
// against what the passes really cost.
#include <atomic>
#include <cinttypes>
#include <cstdio>

#include "debug_png.h"
#include "gl_pass.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "host_session_begin.h"
#include "host_settings.h"
#include "psx_clock.h"
#include "psx_video_timing.h"
#include "psxrun_pass.h"
#include "render_pass.h"
#include "render_pass_rate.h"
#include "video_telemetry.h"

namespace {
PsxRunOptions::PassSpan s_span;
CPUState *s_cpu = nullptr;
bool s_report = false;
bool s_blending = false;   // the OpenGL session presents pass frames

// The clock: a wait ends at once, at its deadline. At 12 MHz a guest frame of 60 or 50 Hz and
// each of its presents last whole ticks, so the presents fall exactly on the frame's halves.
// Read by the render thread too when it presents.
constexpr uint64_t kTicksPerSecond = 12000000;
std::atomic<uint64_t> s_now{kTicksPerSecond};
uint64_t unpaced_now(void) { return s_now.load(); }
uint64_t unpaced_frequency(void) { return kTicksPerSecond; }
uint64_t unpaced_wait(uint64_t deadline, uint64_t, uint64_t max) {
    const uint64_t now = s_now.load();
    if (deadline <= now) return 0;
    const uint64_t wait = deadline - now < max ? deadline - now : max;
    s_now.store(now + wait);
    return wait;
}
GlRendererHooks unpaced_clock(void) {
    GlRendererHooks h{};
    h.counter = unpaced_now;
    h.counter_frequency = unpaced_frequency;
    h.wait_until = unpaced_wait;
    h.telemetry_present = psx_video_telemetry_present;
    h.telemetry_compose = psx_video_telemetry_compose;
    return h;
}
const GlRendererHooks kUnpacedClock = unpaced_clock();

// The guest's frame rate and psxrun's display: two presents a guest frame, so a frame of two
// source intervals is shown at its quarters.
int start_blending(void) {
    gl_renderer_set_hooks(&kUnpacedClock);
    if (!gl_present_offscreen_window(640, 480)) {
        std::fprintf(stderr, "psxrun: --pass-span: no off-screen window for the OpenGL presents\n");
        return 0;
    }
    if (!psx_mod_activate_render_pass_rate(nullptr, nullptr, nullptr, 0)) return 0;
    const double guest_hz = (double)PSX_CPU_HZ / g_psx_video.vblank_cycles;
    const HostSettings &set = host_settings();
    gl_renderer_set_interpolation(set.frame_interpolation, 2 * guest_hz, set.frame_interpolation_fps, guest_hz,
                                  g_mod_session.interpolation_blend);
    gl_renderer_set_interpolation_source(g_mod_session.interpolation_source);
    s_blending = true;
    return 1;
}

int run_span(CPUState *cpu, void *, uint32_t phase) {
    cpu->write_word(s_span.word, phase);
    return psx_mod_run_guest_span(cpu, s_span.start, s_span.stop);
}

void field(const char *name, uint64_t v, bool last = false) {
    std::fprintf(stderr, "\"%s\":%" PRIu64 "%s", name, v, last ? "" : ",");
}
}  // namespace

int psxrun_pass_arm(const PsxRunOptions &opt, CPUState *cpu) {
    s_span = opt.pass_span;
    s_cpu = cpu;
    s_report = s_span.on || !opt.pass_dump.empty();
    render_pass_reset_session();
    if (s_span.on && opt.opengl && !start_blending()) return 0;
    if (opt.pass_dump.empty()) return 1;
    return render_pass_dump_arm(opt.pass_dump.c_str(), debug_shots_dir().c_str(), 1000000);
}

void psxrun_pass_present(void) {
    if (!s_blending) return;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.disabled || !info.width || !info.visible_height || info.depth24) return;
    gl_renderer_present_vram((int)info.x, (int)info.y, (int)info.width, (int)info.visible_height, 0, 1);
}

void psxrun_pass_vblank(void) {
    if (!s_span.on || !s_cpu) return;
    int left = 0, top = 0, right = -1, bottom = -1;
    gr_get_draw_area(&left, &top, &right, &bottom);
    if (right < left || bottom < top) return;
    const RenderPassFrameRequest frame{20, 2, 1, (uint16_t)left, (uint16_t)top, (uint16_t)(right - left + 1),
                                       (uint16_t)(bottom - top + 1)};
    psx_mod_render_pass_frame(s_cpu, &frame, run_span, nullptr);
}

void psxrun_pass_report(void) {
    if (!s_report) return;
    RenderPassStats st;
    render_pass_get_stats(&st);
    std::fprintf(stderr, "render_pass_stats {");
    field("plans", st.plans);
    field("planned", st.planned);
    field("wanted", st.wanted);
    field("refused", st.refused);
    field("pass_attempts", st.pass_attempts);
    field("argument_refused", st.argument_refused);
    field("status_refused", st.status_refused);
    field("begin_refused", st.begin_refused);
    field("checkpoint_refused", st.checkpoint_refused);
    std::fprintf(stderr, "\"last_failure\":{\"reason\":\"%s\",\"status\":%u},",
                 st.last_failure.reason ? st.last_failure.reason : "", st.last_failure.status);
    field("passes", st.passes);
    field("local_views", st.local_views);
    field("aborted", st.aborted);
    field("discarded", st.discarded);
    field("watchdog", st.watchdog);
    field("vram_leaks", st.vram_leaks);
    field("device_reads", st.device_reads);
    field("last_device_read", st.last_device_read);
    field("nesting_repairs", st.nesting_repairs);
    std::fprintf(stderr, "\"last_abort_detail\":\"%s\",", st.last_abort_detail);
    field("verify_checks", st.verify_checks);
    field("verify_mismatch", st.verify_mismatch);
    field("spans", st.spans);
    field("span_failures", st.span_failures);
    std::fprintf(stderr, "\"dropped\":{\"spu\":%" PRIu64 ",\"cd\":%" PRIu64 ",\"timer\":%" PRIu64 ",\"dma\":%" PRIu64
                         ",\"gpu\":%" PRIu64 ",\"other\":%" PRIu64 "},",
                 st.dropped[0], st.dropped[1], st.dropped[2], st.dropped[3], st.dropped[4], st.dropped[5]);
    std::fprintf(stderr, "\"avg_pass_ms\":%.4f,\"avg_begin_ms\":%.4f,\"avg_guest_ms\":%.4f,\"avg_end_ms\":%.4f,"
                         "\"avg_restore_ms\":%.4f,",
                 st.avg_pass_ms, st.avg_begin_ms, st.avg_guest_ms, st.avg_end_ms, st.avg_restore_ms);
    field("guest_cycles_last", st.guest_cycles_last);
    if (s_blending) {
        GlPassDiag gens{};
        gl_renderer_pass_diag(&gens);
        field("promotions", gens.promotions);
        field("pass_presents", gens.presents);
        field("blended_presents", gens.blends);
        field("expired", gens.expired);
        field("unmatched_flips", gens.unmatched);
        field("early_presents", gens.early);
        field("late_presents", gens.late);
    }
    field("disabled", (uint64_t)st.disabled, true);
    std::fprintf(stderr, "}\n");
}
