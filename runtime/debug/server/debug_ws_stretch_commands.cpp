// The backdrop stretch of the wide surfaces from the debug server: its settings with the last
// presented frame's readout, and the debugging selection of the primitives it stretches. Values
// stay in force until changed or the process ends; none is saved.
#include <cstdlib>

#include "debug_server_handlers.h"
#include "debug_server_reply.h"
#include "gpu_renderer_contexts.h"
#include "gpu_services.h"
#include "widescreen/psx_ws_sites.h"
#include "ws_engine.h"

namespace {

// A hexadecimal text key, with or without a 0x prefix (a bare number arrives as its text).
bool hex_key(const char *line, const char *key, uint32_t *out) {
    char text[40];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    const char *digits = text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text + 2 : text;
    *out = (uint32_t)std::strtoul(digits, nullptr, 16);
    return true;
}

}  // namespace

void handle_ws_backdrop_stretch(int id, const char *line) {
    ws_backdrop_stretch_apply(json_get_int(line, "on", -1), json_get_int(line, "pct", -1),
                              json_get_int(line, "thresh", -1), json_get_int(line, "mode", -1));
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
    const int mode = json_get_int(line, "mode", -1);
    uint32_t lo = 0, hi = 0, clut = 0;
    const bool has_lo = hex_key(line, "lo", &lo), has_hi = hex_key(line, "hi", &hi), has_clut = hex_key(line, "clut", &clut);
    psx_ws_dbg_stretch_select(mode, has_lo ? &lo : nullptr, has_hi ? &hi : nullptr, has_clut ? &clut : nullptr);
    ws_backdrop_stretch_apply(mode >= 0 ? 1 : -1, json_get_int(line, "pct", -1), -1, mode >= 0 ? 1 : -1);
    WsDbgStretch s;
    psx_ws_dbg_stretch_get(&s);
    GlBackdropDiag d;
    gl_renderer_backdrop_diag(&d);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\","
                          "\"clut\":\"%04x\",\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
                          id, s.mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, s.lo, s.hi, (unsigned)s.clut, s.matched,
                          s.matched_tagged, d.applied);
}
