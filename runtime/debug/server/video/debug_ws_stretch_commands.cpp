// The backdrop stretch of the wide surfaces from the debug server: its settings with the last
// presented frame's readout, and the debugging selection of the primitives it stretches. Values
// stay in force until changed or the process ends; none is saved.
#include <climits>

#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "widescreen/psx_ws_sites.h"
#include "ws_engine.h"

namespace {

bool read_number(int id, const char *line, const char *key, int *out) {
    return debug_arg_int(id, line, key, -1, INT_MIN, INT_MAX, out);
}

}  // namespace

void handle_ws_backdrop_stretch(int id, const char *line) {
    int on, pct, thresh, mode;
    if (!read_number(id, line, "on", &on) || !read_number(id, line, "pct", &pct) ||
        !read_number(id, line, "thresh", &thresh) || !read_number(id, line, "mode", &mode))
        return;
    ws_backdrop_stretch_apply(on, pct, thresh, mode);
    GlBackdropDiag d;
    gl_renderer_backdrop_diag(&d);
    uint32_t src_lo = 0, src_hi = 0;
    psx_ws_backdrop_source_window(&src_lo, &src_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,"
                          "\"prims\":%d,\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\","
                          "\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\",\"src_hi\":\"%08x\"}}",
                          id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode,
                          d.applied, d.prims, d.wide_cur, d.base, d.wide_w, d.off, g_ws_backdrop_lo, g_ws_backdrop_hi,
                          src_lo, src_hi);
}

// A mode of 0 or more also switches the stretch on in phase mode, in the same step.
void handle_ws_dbg_stretch(int id, const char *line) {
    int mode, pct;
    uint32_t lo = 0, hi = 0, clut = 0;
    if (!read_number(id, line, "mode", &mode) || !read_number(id, line, "pct", &pct)) return;
    const int has_lo = debug_arg_word(id, line, "lo", &lo);
    const int has_hi = has_lo < 0 ? -1 : debug_arg_word(id, line, "hi", &hi);
    const int has_clut = has_hi < 0 ? -1 : debug_arg_word(id, line, "clut", &clut);
    if (has_clut < 0) return;
    psx_ws_dbg_stretch_select(mode, has_lo ? &lo : nullptr, has_hi ? &hi : nullptr, has_clut ? &clut : nullptr);
    ws_backdrop_stretch_apply(mode >= 0 ? 1 : -1, pct, -1, mode >= 0 ? 1 : -1);
    WsDbgStretch s;
    psx_ws_dbg_stretch_get(&s);
    GlBackdropDiag d;
    gl_renderer_backdrop_diag(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, s.mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, s.lo, s.hi, (unsigned)s.clut, s.matched,
                          s.matched_tagged, d.applied);
}
