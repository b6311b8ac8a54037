// Which drawn primitives belong to the backdrop of a native-wide frame, asked for every GP0
// drawing command by the software rasteriser and the OpenGL recording side: a live background
// tag decides first, then the debug server's stretch selection when one is set (or else a world
// role), textured edges and the frame's background phase (everything before its first shaded
// polygon). The backdrop coverage tracker asks the same question first, uncounted, so that the
// tag statistics and the debug selection count each drawn primitive once.
#include "gpu.h"
#include "gpu_services.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// A live background tag of the executing packet: its words in the first 2 MiB of main RAM.
bool background_tagged(uint32_t a, uint32_t count, uint32_t now, bool counted) {
    if (!ws_background_tags_used || ws_mode != 2 || gpu_ws_present_native_43() || a == kNone) return false;
    if (now < ws_background_tag_frame || now - ws_background_tag_frame > 2) return false;
    if (count < 1 || count > 12 || (a & 0x1FE00003u)) return false;
    return ws_packet_tag_lookup(ws_background_tags, counted ? &ws_background_tag_stats : nullptr) != nullptr;
}

int in_backdrop(bool counted) {
    const uint32_t *w = nullptr;
    uint32_t n = 0;
    const uint32_t a = gpu_gp0_command_source(&w, &n);
    const uint32_t now = ws_frame();
    if (background_tagged(a, n, now, counted)) return 1;
    if (a != kNone && counted) ws_dbg_note_source(a, now);
    if (ws_dbg_stretch_on()) return ws_dbg_stretch_decide(a, w, n, counted);
    if (a != kNone) {
        const WsPrimitiveRole *r = ws_role_lookup();
        if (r && r->world) return 0;
    }
    if (ws_nw_textured_edges && n && ws_textured_polygon(w[0] >> 24)) return 2;
    bool restarted = false;
    if (s_bg_phase_frame != now) {
        s_bg_phase_frame = now;
        s_bg_phase_over = 0;
        restarted = true;
    }
    if (ws_nw_phase_backdrop) return restarted || !s_bg_phase_over ? 1 : 0;
    if (s_bg_phase_over) return 0;
    return ws_mode == 0 || a == kNone ? 0 : psx_ws_prim_is_tagged();
}

}  // namespace

int psx_ws_prim_in_backdrop(void) { return in_backdrop(true); }
int psx_ws_prim_in_backdrop_uncounted(void) { return in_backdrop(false); }

