// GPU and video status: the shaded-quad capture, the VRAM upload and read-back histories, the
// GP0 opcode counts and ring figures, the present shots and the combined resolution view.
#include <cstdio>

#include "debug_host_hooks.h"
#include "debug_reply_buffer.h"
#include "debug_server_reply.h"
#include "debug_status_commands.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "gpu_backend.h"

namespace {
using ull = unsigned long long;
}

void handle_capture_quads(int id, const char *) {
    // This only arms the capture and returns at once. The quads are fetched later with
    // handle_get_quads.
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_get_quads(int id, const char *) {
    // Stays null if the call hands back no records. The loop tests q for that reason, so the list
    // is then empty whatever count says.
    const void *records = nullptr;
    const int count = gpu_get_shaded_quad_capture(&records);
    const GpuShadedQuadRecord *q = (const GpuShadedQuadRecord *)records;
    DebugReplyBuffer out(8192);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    // The size is tested before each quad, so stopping at 7936 of 8192 leaves 256 bytes for the
    // last quad and the closing brackets. When the limit ends the loop, count is larger than the
    // number of quads listed.
    for (int i = 0; q && i < count && out.used() < 7936; i++) {
        const GpuShadedQuadRecord &r = q[i];
        // The vertices are flattened to x0, y0, x1, y1 and so on. Colours are cut to 24 bits
        // because %06X would print a longer value in full: 0x38FF8040 becomes 0xFF8040.
        out.put("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
                r.x[0], r.y[0], r.x[1], r.y[1], r.x[2], r.y[2], r.x[3], r.y[3], r.colour[0] & 0xFFFFFFu,
                r.colour[1] & 0xFFFFFFu, r.colour[2] & 0xFFFFFFu, r.colour[3] & 0xFFFFFFu);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_c0_history(int id, const char *) {
    const int count = gpu_get_c0_count();
    DebugReplyBuffer out(65536);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    // The total comes from its own getter and is separate from count, which is the number of
    // entries the loop below can ask for.
    out.put("{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count, (ull)gpu_get_c0_total());
    // Leaves 300 bytes for the entry in progress and the closing text. As with the quads, the list
    // may be shorter than count.
    for (int i = 0; i < count && out.used() < 65236; i++) {
        int x = 0, y = 0, w = 0, h = 0, func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        // The getter returns registers and words as signed ints, hence the casts to unsigned
        // before they are printed in hex. The frame is not among its outputs and is read by a
        // separate call with the same index.
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        out.put("%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
                i ? "," : "", i, (unsigned)gpu_get_c0_frame(i), x, y, w, h, (unsigned)func, (unsigned)sp, (unsigned)s1,
                (unsigned)fw0, (unsigned)fw1, reads);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_a0_history(int id, const char *) {
    DebugReplyBuffer out(65536);
    if (!out.ok()) return debug_server_send_fail(id, "OOM");
    const int count = gpu_get_a0_count();
    out.put("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // These entries are longer than those of handle_c0_history, with ten stack words each, so 500
    // bytes are kept free instead of 300.
    for (int i = 0; i < count && out.used() < 65036; i++) {
        int x = 0, y = 0, w = 0, h = 0, fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0,
            a1 = 0, frame = 0;
        uint32_t stk[10] = {};
        // One upload is spread over three getters, and all three must be given the same index or
        // the entry would mix different uploads.
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        // Ten quoted words and nine commas take 129 characters, so 138 bytes hold them with the
        // terminator.
        char stack[10 * 13 + 8];
        int n = 0;
        for (int k = 0; k < 10; k++) n += std::snprintf(stack + n, sizeof stack - (size_t)n, "%s\"0x%08X\"", k ? "," : "", stk[k]);
        out.put("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
                "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
                "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[%s]}",
                i ? "," : "", i, x, y, w, h, (unsigned)fw0, (unsigned)fw1, words, (unsigned)func, (unsigned)sp,
                (unsigned)ra, (unsigned)s1, (unsigned)s2, (unsigned)a0, (unsigned)a1, (unsigned)frame, stack);
    }
    out.close("]}");
    debug_server_send_line(out.text());
}

void handle_gpu_opcodes(int id, const char *) {
    DebugReplyBuffer out(4096);
    if (!out.ok()) return debug_server_send_fail(id, "oom");
    out.put("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    // The opcode number cannot decide the comma, because opcodes with a zero count are skipped. If
    // 0x02 is the first one counted, a test on op would put a comma before it.
    bool first = true;
    for (uint32_t op = 0; op < 256; op++) {
        const uint32_t n = gpu_get_opcode_count(op);
        if (!n) continue;
        out.put("%s\"0x%02X\":%u", first ? "" : ",", op, n);
        first = false;
    }
    // Two braces: one closes the opcodes object, the other the reply.
    out.close("}}");
    debug_server_send_line(out.text());
}

// The GP0 ring keeps no frames in this runtime, so its oldest and newest frames are 0.
void handle_gpu_ring_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":0,"
                          "\"newest_frame\":0}",
                          id, (ull)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words());
}

void handle_present_shot_seq(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    // Both hooks are checked before either is called, so a host that supplies only one of them
    // gets the error reply.
    if (!host.present_shot_seq || !host.present_shot_ok) return debug_server_send_fail(id, "no host");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, (int)host.present_shot_seq(),
                          host.present_shot_ok());
}

void handle_video_info(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.video_info) return debug_server_send_fail(id, "no host");
    // The hook fills these by position. In res, slots 0 to 2 are the preset, reference lines and
    // requested scale, slot 3 is the hidpi flag, 4 and 5 the window size, and 6 and 7 the drawable
    // size. In dyn they are the dynamic flag, level and floor. The host's hook and the argument
    // list below must agree on this order.
    int res[8] = {}, dyn[3] = {};
    host.video_info(res, dyn);
    GlScaleInfo gl;
    const int gl_on = gl_renderer_scale_info(&gl);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // This is the scale in effect, reported as effective_scale beside the requested one from res,
    // so the reply shows when the two differ.
    const int scale = gr_scale();
    const int swap = gl_renderer_get_swap_interval();
    const int be = gr_backend();
    // Only 1 and 2 have names of their own; every other backend number is reported as software.
    const char *backend = be == 1 ? "opengl" : be == 2 ? "vulkan" : "software";
    // A scale of 0 or less counts as 1, so the result never falls below the display height. With
    // 240 visible lines, scale 4 gives 960 and scale 0 gives 240.
    const unsigned internal_lines = (unsigned)(scale > 0 ? scale : 1) * d.visible_height;
    // The display height printed is visible_height, the same value that internal_lines is built
    // from.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
        "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
        "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
        "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dyn[0], dyn[1], dyn[2], gl_on ? gl.dynres_ceiling : 0, backend, res[0], res[1], res[2], scale,
        gr_texture_filter(), internal_lines, gl_on, gl.max_dim, gl.maximum, swap, gl.clamp_reason, gl.alloc_retries,
        gl.budget_mib, gl.surface_w, gl.surface_h, res[3], res[4], res[5], res[6], res[7], d.x, d.y, d.width,
        d.visible_height, gl.full_scale, gl.window_mode, gl.window_x, gl.window_width, gl.window_surface_w,
        gl.window_surface_h, gl.window_growth, gl.window_tiles, gl.window_mib);
}
