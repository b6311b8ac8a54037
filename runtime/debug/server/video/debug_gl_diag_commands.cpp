// The OpenGL renderer's VRAM surface against the console-exact VRAM, pixels read back from it,
// and the per-frame GPU timing aggregates.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "debug_server_reply.h"
#include "debug_video_commands.h"
#include "gl_renderer.h"

namespace {

using ull = unsigned long long;

// Returns a complete JSON object that the reply inserts without quotes. It has no frame count of
// its own, since the reply already gives the total as samples.
std::string perf_all(const GlPerfAggregate &a) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_wall_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
                  "\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f}",
                  a.total_ms_avg, a.total_ms_max, a.emu_cpu_ms_avg, a.present_wall_ms_avg, a.scene_gpu_ms_avg,
                  a.scene_gpu_ms_max, a.present_gpu_ms_avg, a.present_gpu_ms_max, a.prims_avg);
    return text;
}

// Average scene GPU time per primitive in microseconds: 2.0 ms over 500 primitives gives 4.0. The
// guard returns 0 for an aggregate without primitives, because a division by zero would print inf
// or nan, which JSON does not allow.
double per_prim_us(const GlPerfAggregate &a) { return a.prims_avg > 0 ? 1000.0 * a.scene_gpu_ms_avg / a.prims_avg : 0.0; }

std::string perf_wide(const GlPerfAggregate &a) {
    // Treats the mirror time as part of the scene time and reports the rest: 5.0 ms of scene with
    // 2.0 ms of mirror leaves 3.0. If the averages come out the other way round, the result is
    // held at 0 instead of going negative.
    const double canon = a.scene_gpu_ms_avg > a.mirror_gpu_ms_avg ? a.scene_gpu_ms_avg - a.mirror_gpu_ms_avg : 0.0;
    // Milliseconds per frame become microseconds per pass: 2.0 ms over 4 passes gives 500. With no
    // passes the figure is 0.
    const double pass_us = a.mirror_passes_avg > 0 ? 1000.0 * a.mirror_gpu_ms_avg / a.mirror_passes_avg : 0.0;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "{\"n\":%llu,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                  "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%.3f,"
                  "\"mirror_passes_avg\":%.1f,\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,"
                  "\"batches_avg\":%.1f,\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f}",
                  (ull)a.n, a.total_ms_avg, a.emu_cpu_ms_avg, a.scene_gpu_ms_avg, a.scene_gpu_ms_max,
                  a.present_gpu_ms_avg, a.prims_avg, per_prim_us(a), a.mirror_gpu_ms_avg, a.mirror_gpu_ms_max, canon,
                  a.mirror_passes_avg, pass_us, a.cpu_flush_ms_avg, a.cpu_wide_ms_avg, a.batches_avg, a.wide_sets_avg,
                  a.fbo_creates_avg);
    return text;
}

// Leaves out the mirror, wide and framebuffer-creation keys that perf_wide reports, but computes
// per_prim_us the same way, so the two groups can be compared directly.
std::string perf_narrow(const GlPerfAggregate &a) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"n\":%llu,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_gpu_ms_avg\":%.3f,"
                  "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,\"per_prim_us\":%.3f,"
                  "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}",
                  (ull)a.n, a.total_ms_avg, a.emu_cpu_ms_avg, a.scene_gpu_ms_avg, a.scene_gpu_ms_max,
                  a.present_gpu_ms_avg, a.prims_avg, per_prim_us(a), a.cpu_flush_ms_avg, a.batches_avg);
    return text;
}

}  // namespace

// The CPU-visible VRAM is made current first: while GL holds the newer pixels the console copy
// lags, and a comparison with it would count every pixel drawn since it was last made current.
void handle_gl_vram_diff(int id, const char *) {
    gl_renderer_sync_cpu();
    uint32_t count = 0;
    GlDiffBox box{};
    GlDiffSample samples[8];
    // The result does two jobs: 0 means there is no active pipeline, and otherwise it is the
    // number of samples plus one. A result of 1 is thus a successful comparison without samples,
    // and 9 fills the array.
    const int got = gl_renderer_vram_diff(&count, &box, samples);
    if (!got) return debug_server_send_fail(id, "GL pipeline inactive");
    char text[512];
    size_t used = 0;
    text[0] = 0;
    for (int i = 0; i < got - 1 && i < 8; i++) {
        // One sample value packs two 16-bit pixels, low half first. 0x7FFF001F prints as
        // "0x001F","0x7FFF", in the fbo, cpu order that the reply key announces.
        const int k = std::snprintf(text + used, sizeof text - used, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "",
                                    samples[i].x, samples[i].y, samples[i].value & 0xFFFF, samples[i].value >> 16);
        // A sample that does not fit may have been written in part; putting the terminator back at
        // the old end removes the fragment, so the JSON array still closes properly.
        if (k < 0 || (size_t)k >= sizeof text - used) {
            text[used] = 0;
            break;
        }
        used += (size_t)k;
    }
    int dirty = 0;
    GlUploadDiag uploads{};
    GlPackDiag pack{};
    // The call fills three results, but this reply uses the dirty flag alone.
    gl_renderer_diag(&dirty, &uploads, &pack);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                          "\"samples_xy_fbo_cpu\":[%s]}",
                          id, count, box.x_min, box.y_min, box.x_max, box.y_max, dirty, text);
}

// A rectangle of at most 128 x 128 read from the GL surfaces after pending uploads and batches.
void handle_gl_fbo_peek(int id, const char *line) {
    int x, y, w, h;
    // Width and height are limited here, whereas a rectangle that leaves the surface is left for
    // the peek call to reject.
    if (!video_arg(id, line, "x", 0, &x) || !video_arg(id, line, "y", 0, &y) ||
        !debug_arg_int_clamped(id, line, "w", 8, 1, 128, &w) || !debug_arg_int_clamped(id, line, "h", 1, 1, 128, &h))
        return;
    std::vector<uint16_t> pixels((size_t)w * (size_t)h);
    if (!gl_renderer_fbo_peek(x, y, w, h, pixels.data()))
        return debug_server_send_fail(id, "GL pipeline inactive or rect out of range");
    std::string hex;
    try {
        // Four hex digits per 16-bit pixel, so the largest rectangle needs 65536 characters.
        // Resizing first lets the loop write by index.
        hex.resize(pixels.size() * 4);
    } catch (const std::bad_alloc &) {
        return debug_server_send_fail(id, "alloc failed");
    }
    static const char kDigits[] = "0123456789abcdef";
    // Digits go out from the highest nibble down, with shifts of 12, 8, 4 and 0, so 0x7C1F becomes
    // "7c1f". The shift binds tighter than the mask, so each digit is reduced to 0 to 15 after
    // shifting.
    for (size_t i = 0; i < pixels.size(); i++)
        for (int d = 0; d < 4; d++) hex[i * 4 + (size_t)d] = kDigits[pixels[i] >> (12 - 4 * d) & 15];
    int dirty = 0;
    GlUploadDiag u{};
    GlPackDiag p{};
    // Read after the peek, so gpu_dirty, pending and pack describe the state the peek left behind,
    // not the one it found.
    gl_renderer_diag(&dirty, &u, &p);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                          "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                          id, x, y, w, h, dirty, u.count, u.x0, u.y0, u.x1, u.y1, p.valid, p.x0, p.y0, p.x1, p.y1,
                          hex.c_str());
}

void handle_frame_perf(int id, const char *) {
    GlPerfAggregate all{}, wide{}, narrow{};
    // The first argument selects the group: -1 for all frames, 1 for the wide ones and 0 for the
    // rest. Without samples in the overall group the handler stops before asking for the other
    // two.
    const int samples = gl_renderer_perf_aggregate(-1, &all);
    if (samples <= 0)
        return debug_server_send_fail(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
    // Either group can be empty while the other has frames. Both structures start zeroed, and the
    // helpers that divide check their divisor.
    gl_renderer_perf_aggregate(1, &wide);
    gl_renderer_perf_aggregate(0, &narrow);
    double tex_frac = 0;
    gl_renderer_perf_prim_split(&tex_frac);
    GlBatchDiag b{};
    gl_renderer_batch_diag(&b);
    // batch_diag carries the total first and then the eight reason counters in index order. The
    // temporary strings live until the end of this statement, so their c_str() pointers stay valid
    // throughout the call.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%llu,\"frames_4_3\":%llu,"
                          "\"tex_frac\":%.3f,\"ws_ablate\":%d,\"batch_diag\":[%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,"
                          "%llu],\"all\":%s,\"wide_16_9\":%s,\"a4_3\":%s}",
                          id, samples, (ull)wide.n, (ull)narrow.n, tex_frac, gl_renderer_get_ws_ablate(), (ull)b.total,
                          (ull)b.reason[0], (ull)b.reason[1], (ull)b.reason[2], (ull)b.reason[3], (ull)b.reason[4],
                          (ull)b.reason[5], (ull)b.reason[6], (ull)b.reason[7], perf_all(all).c_str(),
                          perf_wide(wide).c_str(), perf_narrow(narrow).c_str());
}
