// The debug server's stretch selection of backdrop primitives with its match counts, latched at
// each present, and the packets' source-address window of the frame, for the debug readout.
#include "gpu_services.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// The debug selection and its match counts of the frame (latched at each present).
struct DebugSelection {
    int mode = 0;
    uint32_t lo = 0, hi = 0;
    uint16_t clut = 0;
    int match_n = 0, match_tagged = 0, latched_n = 0, latched_tagged = 0;
};
DebugSelection s_dbg;

struct SourceWindow {
    uint32_t frame = 0, lo = 0, hi = 0;
};
SourceWindow s_src;

// The primitive's screen tag is known only in a widescreen mode for packets from guest memory.
bool debug_selects(uint32_t a, const uint32_t *w, uint32_t n, bool tag) {
    const uint32_t op = n ? w[0] >> 24 : 0;
    const bool textured = n && (ws_textured_polygon(op) || (op >= 0x64 && op <= 0x67));
    switch (s_dbg.mode) {
        case 1: return s_dbg.lo < s_dbg.hi && (a & 0x1FFFFFFFu) >= s_dbg.lo && (a & 0x1FFFFFFFu) <= s_dbg.hi;
        case 2: return textured && n >= 3 && (w[2] >> 16) == s_dbg.clut;
        case 3: return textured && n >= 5 && ((w[4] >> 16) & 0x1FF) == (s_dbg.clut & 0x1FFu);
        case 4: return tag;
        case 5: return textured && !tag;
        case 6: return textured;
        case 7: return true;
        case 8: return !textured;
        default: return false;
    }
}

}  // namespace

void ws_dbg_note_source(uint32_t a, uint32_t now) {
    if (s_src.frame != now) {
        s_src = SourceWindow{now, a, a};
        return;
    }
    if (a < s_src.lo) s_src.lo = a;
    if (a > s_src.hi) s_src.hi = a;
}

int ws_dbg_stretch_on(void) { return s_dbg.mode != 0; }

int ws_dbg_stretch_decide(uint32_t a, const uint32_t *w, uint32_t n, bool counted) {
    const bool tag = ws_mode != 0 && a != kNone && psx_ws_prim_is_tagged();
    if (!debug_selects(a, w, n, tag)) return 0;
    if (!counted) return 1;
    s_dbg.match_n++;
    if (tag) s_dbg.match_tagged++;
    return 1;
}

void psx_ws_dbg_stretch_select(int mode, const uint32_t *lo, const uint32_t *hi, const uint32_t *clut) {
    if (mode >= 0) s_dbg.mode = mode;
    if (lo) s_dbg.lo = *lo & 0x1FFFFFFFu;
    if (hi) s_dbg.hi = *hi & 0x1FFFFFFFu;
    if (clut) s_dbg.clut = (uint16_t)*clut;
}

void psx_ws_dbg_stretch_get(WsDbgStretch *out) {
    *out = WsDbgStretch{s_dbg.mode, s_dbg.lo, s_dbg.hi, s_dbg.clut, s_dbg.latched_n, s_dbg.latched_tagged};
}

void psx_ws_dbg_gate_frame_snapshot(void) {
    s_dbg.latched_n = s_dbg.match_n;
    s_dbg.latched_tagged = s_dbg.match_tagged;
    s_dbg.match_n = s_dbg.match_tagged = 0;
}

void psx_ws_backdrop_source_window(uint32_t *lo, uint32_t *hi) {
    *lo = s_src.lo;
    *hi = s_src.hi;
}
