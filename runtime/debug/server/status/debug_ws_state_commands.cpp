// Widescreen steering and the GPU state report: the dome expansion, the far-depth threshold with
// its depth statistics, the backdrop margin, native-wide rendering, the tag statistics and the
// combined GPU and widescreen state. Integer keys change a setting only when given (-1 absent);
// "t" and "m" take negative values, so their absence is -123456789.
#include <climits>
#include <cstdio>

#include "debug_host_hooks.h"
#include "debug_server_reply.h"
#include "debug_status_commands.h"
#include "gl_renderer.h"
#include "gpu.h"
#include "gpu_draw_options.h"
#include "gte_projection.h"
#include "psx_machine.h"
#include "ws_engine.h"

namespace {

using ull = unsigned long long;
// Stands for an absent key where negative values are real settings. A client that sends exactly
// this number is treated as not having sent the key, so nothing is changed.
constexpr int kAbsent = -123456789;

// Spans the whole int range, so no integer is refused for its size. On false the callers return at
// once and send nothing more themselves, which is why the request id is handed on to the parser.
bool read_number(int id, const char *line, const char *key, int def, int *out) {
    return debug_arg_int(id, line, key, def, INT_MIN, INT_MAX, out);
}

// Writes one named member without outer braces, for the caller to join with commas. The casts make
// the counters match %llu whatever their declared width.
void put_tag_stats(char *buf, size_t size, const char *name, const WsTagStats &s) {
    std::snprintf(buf, size,
                  "\"%s\":{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  name, (ull)s.tag_calls, (ull)s.tag_rejected, (ull)s.hit, (ull)s.stale, (ull)s.guard_mismatch,
                  s.last_tag_frame, s.last_hit_frame);
}

}  // namespace

// Unlike the other setters here, this one writes all three values on each call: a bare command
// switches the expansion on at 16:9, and sending on=0 alone also puts the ratio back to 16:9.
void handle_ws_dome(int id, const char *line) {
    int on, num, den;
    // All three keys are parsed before the setter runs, so a refused key leaves the old expansion
    // untouched.
    if (!read_number(id, line, "on", 1, &on) || !read_number(id, line, "num", 16, &num) ||
        !read_number(id, line, "den", 9, &den))
        return;
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0 ? 1 : 0, num, den);
}

// The depth statistics are cleared by each reading, so a reply covers the time since the last.
void handle_ws_far_threshold(int id, const char *line) {
    int t;
    if (!read_number(id, line, "t", kAbsent, &t)) return;
    // The new threshold goes in before the reading, but the statistics in this reply were gathered
    // earlier. To see the effect of a new t, let some frames run and ask again.
    if (t != kAbsent) gte_ws_set_far_threshold(t);
    int32_t mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    // The threshold is read back from the engine, so the reply is also right when no t was given.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%d,\"sz_far\":%d}",
                          id, gte_ws_get_far_threshold(), mn, mx, n, far);
}

void handle_ws_backdrop_margin(int id, const char *line) {
    int m;
    if (!read_number(id, line, "m", kAbsent, &m)) return;
    // Writes the shared global directly; the value is not range-checked here.
    if (m != kAbsent) g_ws_bd_margin = m;
    const int v = g_ws_bd_margin;
    // The order of the tests matters: -2 must be caught before the general negative case. So -2
    // gives adaptive, -1 or -7 whole-row, 0 off and 24 widen-cols.
    const char *mode = v == -2 ? "adaptive" : v < 0 ? "whole-row" : v == 0 ? "off" : "widen-cols";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v, mode);
}

void handle_ws_nw(int id, const char *line) {
    const DebugHostHooks &host = debug_host_hooks();
    // Both hooks are needed, one to set and one to report, so a host lacking either is refused
    // before anything changes.
    if (!host.ws_set_native_wide || !host.ws_native_wide) return debug_server_send_fail(id, "no host");
    int on, correction;
    // Both keys are read before either is applied, so a bad second key cannot leave the first half
    // done.
    if (!read_number(id, line, "on", -1, &on) || !read_number(id, line, "projection_correction", -1, &correction))
        return;
    // Any negative number, not just the default -1, leaves the setting as it is; 0 is a real value
    // and is passed on.
    if (on >= 0) host.ws_set_native_wide(on);
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction);
    WidescreenDebugInfo d;
    gpu_ws_get_debug(&d);
    uint64_t vertices = 0;
    // One call yields two results: the correction setting as its return value and the vertex count
    // through the pointer. It runs after the setters, so the reply shows the state they left
    // rather than an echo of the request.
    const int pc = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
                          "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu,"
                          "\"oversize_triangles\":%llu}",
                          id, host.ws_native_wide(), d.mode, d.nw_extra, pc, (ull)vertices,
                          (ull)gpu_ws_native_wide_nclip_rescues(), (ull)gl_renderer_wide_triangle_recovery_count());
}

void handle_ws_tag_stats(int id, const char *) {
    WsTagStats hud{}, background{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &background);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    // The longest fragment, world_roles, has 114 fixed characters, five counters of up to 20
    // digits and two frame numbers of up to 10, which makes 234 and fits in 256. Recount when a
    // field or a longer name is added.
    char a[256], b[256], c[256], d[256];
    put_tag_stats(a, sizeof a, "hud", hud);
    put_tag_stats(b, sizeof b, "background", background);
    put_tag_stats(c, sizeof c, "hud_roles", hud_roles);
    put_tag_stats(d, sizeof d, "world_roles", world_roles);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,%s,%s,%s,%s}", id, (ull)psx_frame_count(), a, b, c, d);
}

// Everything is read without side effects: GPUSTAT comes from its peek, neither a GPUREAD access
// nor a counted poll (a poll could raise the poll hack's VBlank).
void handle_gpu_state(int id, const char *) {
    GpuDisplayInfo disp;
    gpu_get_display_info(&disp);
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, hres1 = 0, hres2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    // One call fills six numbers: the first four are the drawing area, printed unsigned, and the
    // last two the drawing offset, which can be negative and is printed signed.
    int32_t area[6];
    gpu_get_draw_area(area);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    char ws[4096];
    // The widescreen report is pasted into the reply unquoted as a JSON value, so a failed or
    // empty report must become an empty object or the whole reply would not parse.
    if (psx_ws_debug_json(ws, sizeof ws) <= 0) std::snprintf(ws, sizeof ws, "{}");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
                          "\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],"
                          "\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%llu,"
                          "\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
                          "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],\"vertical_split\":{\"active\":%d,"
                          "\"left_age\":%d,\"right_age\":%d},\"ws\":%s}",
                          id, (int)disp.x, (int)disp.y, (int)disp.width, (int)disp.visible_height,
                          (int)disp.centre_offset, disp.depth24 ? 24 : 15, disp.depth24 ? 1 : 0, (int)disp.disabled,
                          (unsigned)x1, (unsigned)x2, (unsigned)y1, (unsigned)y2, (unsigned)hres1, (unsigned)hres2,
                          gpu_peek_gpustat(), (ull)gpu_get_gp0_count(), (ull)nop, (ull)fill, (ull)draw, (ull)env,
                          (ull)copy, (unsigned)area[0], (unsigned)area[1], (unsigned)area[2], (unsigned)area[3],
                          area[4], area[5], split, left_age, right_age, ws);
}
