// Dynamic resolution: the driver's state, a level pinned or released, and the check that
// stepping the internal scale leaves the console-exact VRAM as it was.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug_host_hooks.h"
#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "debug_video_commands.h"
#include "gl_renderer.h"
#include "gpu.h"

namespace {

// FNV-1a (64-bit prime, this check's own start value) over the CPU-visible VRAM made current,
// each pixel's low byte then its high byte, row by row.
uint64_t vram_hash(void) {
    gl_renderer_sync_cpu();
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t y = 0; y < 512; y++)
        for (uint32_t x = 0; x < 1024; x++) {
            const uint16_t p = gpu_vram_peek(x, y);
            h = (h ^ (p & 0xFF)) * 0x100000001B3ull;
            h = (h ^ (p >> 8)) * 0x100000001B3ull;
        }
    return h;
}

}  // namespace

void handle_dynres(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    if (!host.dynres_status_json) return debug_server_send_fail(id, "no host");
    char text[2048];
    host.dynres_status_json(text, (int)sizeof text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, text);
}

void handle_dynres_force(int id, const char *line) {
    int scale;
    if (!debug_arg_int(id, line, "scale", -1, INT_MIN, INT_MAX, &scale)) return;
    if (scale < 0) return debug_server_send_fail(id, "need scale (0 releases)");
    const DebugHostHooks &host = debug_host_hooks();
    const int level = host.dynres_force ? host.dynres_force(scale) : -1;
    if (level < 0) return debug_server_send_fail(id, "dynamic resolution is not on");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

// Steps through the levels of "seq" (comma-separated), hashing the VRAM after each, and back to
// the level it found, also after a step that failed.
void handle_dynres_check(int id, const char *line) {
    char seq[256];
    const int has_seq = debug_arg_text(id, line, "seq", seq, sizeof seq);
    if (has_seq < 0) return;
    if (has_seq == 0) return debug_server_send_fail(id, "need seq");
    GlDynresStats st{};
    gl_renderer_dynres_stats(&st);
    if (st.ceiling <= 1) return debug_server_send_fail(id, "runtime scale steps are not available");
    const int before = st.level;
    const uint64_t hash0 = vram_hash();
    int mismatches = 0;
    std::string steps;
    for (const char *p = seq; *p && steps.size() < 3936;) {
        char *end = nullptr;
        const long level = std::strtol(p, &end, 10);
        if (end == p) break;
        p = *end == ',' ? end + 1 : end;
        const int ok = gl_renderer_step_internal_scale_now((int)level);
        gl_renderer_dynres_stats(&st);
        const int same = vram_hash() == hash0;
        if (!same) mismatches++;
        char step[160];
        std::snprintf(step, sizeof step, "%s{\"to\":%ld,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                      steps.empty() ? "" : ",", level, ok, st.level, same, st.last_ms, st.last_rects);
        steps += step;
    }
    gl_renderer_step_internal_scale_now(before);
    if (vram_hash() != hash0) mismatches++;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":[%s]}",
                          id, (unsigned long long)hash0, mismatches, before, steps.c_str());
}
