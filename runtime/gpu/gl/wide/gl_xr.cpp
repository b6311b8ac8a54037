// The mod-facing OpenXR wrappers with their refusals, the native surface settings and their
// submission after a swap, the stereo pair hand-over between begin and end, the desktop mirror.
#include "gl_xr.h"

#include <cmath>
#include <cstring>

#include "gl_internal.h"
#include "gl_pass.h"
#include "gl_present_internal.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "psx_env.h"
#include "psx_machine.h"

namespace {

// The settings of the native surface and the last presented rectangle. gl_xr_note_present sets
// pending and gl_xr_swap_step uses it up.
struct NativeSurface {
    double distance = 0, width = 0, units = 0;
    int enabled = 0, pending = 0;
    int rect[4] = {};
};
NativeSurface s_native;
// Id of the pair that was already published at the begin, 0 for none. The end compares against it.
uint64_t s_xr_begin_pair;
// -2 means not read yet; the parser yields only 0..3, so the two cannot be confused.
int s_xr_mirror = -2;
GlXrPairSource s_pair_source;

PsxOpenXrStats status(void) {
    PsxOpenXrStats s;
    psx_openxr_stats(&s);
    return s;
}

bool pass_active(void) { return g_glr.pass_active != 0; }


}  // namespace

void gl_xr_set_pair_source(GlXrPairSource source) { s_pair_source = source; }

// out is zeroed first, so without a source the caller gets an empty pair along with the 0.
int gl_xr_published_pair(GlXrStereoPair *out) {
    *out = GlXrStereoPair{};
    return s_pair_source && s_pair_source(out) ? 1 : 0;
}

int psx_mod_openxr_enable(int enable) {
    rth_borrow("openxr_enable");
    if (status().frame_open || pass_active()) return 0;
    return psx_openxr_enable(enable);
}

uint64_t psx_mod_openxr_recenter(void) {
    rth_borrow("openxr_recenter");
    return psx_openxr_recenter();
}

int psx_mod_openxr_quad(double distance_m, double width_m, double height_m) {
    rth_borrow("openxr_quad");
    if (pass_active()) return 0;
    return psx_openxr_quad(distance_m, width_m, height_m);
}

int psx_mod_openxr_surface(const PsxOpenXrSurface *surface) {
    rth_borrow("openxr_surface");
    if (pass_active()) return 0;
    return psx_openxr_surface(surface);
}

int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter) {
    rth_borrow("openxr_native_surface");
    const PsxOpenXrStats s = status();
    if (s.frame_open || pass_active() || !s.compiled) return 0;
    // All three must be finite even when distance is 0, so a NaN width also refuses the
    // switch-off.
    if (!std::isfinite(distance_m) || !std::isfinite(width_m) || !std::isfinite(units_per_meter)) return 0;
    // Distance 0 skips the ranges. A distance of 0.2 is refused here, before anything is stored,
    // so the former settings stay in force.
    if (distance_m != 0 && !(distance_m >= 0.25 && distance_m <= 20 && width_m > 0 && width_m <= 10 &&
                             units_per_meter >= 1 && units_per_meter <= 65536))
        return 0;
    s_native.distance = distance_m;
    s_native.width = width_m;
    s_native.units = units_per_meter;
    // A picture noted under the former settings must not go out with the new ones.
    s_native.pending = 0;
    s_native.enabled = distance_m != 0 ? 1 : 0;
    return 1;
}

int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units_per_meter) {
    rth_borrow("openxr_begin");
    // While the native surface is on, gl_xr_swap_step opens and ends frames itself, so a mod may
    // not begin one.
    if (s_native.enabled || pass_active() || gl_renderer_stereo_unavailable()) return 0;
    if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    GlXrStereoPair pair;
    s_xr_begin_pair = gl_xr_published_pair(&pair) ? pair.id : 0;
    return psx_openxr_begin(width, height, units_per_meter);
}

int psx_mod_openxr_view(uint32_t index, void *view) {
    rth_borrow("openxr_view");
    return psx_openxr_view(index, view);
}

int psx_mod_openxr_input(PsxOpenXrInput *out) {
    rth_borrow("openxr_input");
    if (pass_active()) return 0;
    return psx_openxr_input(out);
}

int psx_mod_openxr_hands(PsxOpenXrHands *out) {
    rth_borrow("openxr_hands");
    return psx_openxr_hands(out);
}

int psx_mod_openxr_end(int submit) {
    rth_borrow("openxr_end");
    GlXrStereoPair pair;
    int flag = 0;
    // With id 7 at the begin, an end that still sees 7 passes flag 0, and one that sees 8 passes
    // 1. psx_openxr_end is called in both cases.
    if (submit && gl_xr_published_pair(&pair) && !pass_active() && pair.id != s_xr_begin_pair) {
        psx_openxr_pair_metadata(pair.id, pair.guest_cycle);
        flag = 1;
    }
    return psx_openxr_end(flag, openxr_copy_eye);
}

void gl_xr_native_surface(GlXrNativeSurface *out) {
    *out = GlXrNativeSurface{s_native.distance, s_native.width, s_native.units, s_native.enabled, s_native.pending, {}};
    std::memcpy(out->rect, s_native.rect, sizeof out->rect);
}

// A path outside 0..3 clears pending, yet the rectangle is stored for every present.
void gl_xr_note_present(int path, int x, int y, int w, int h) {
    const bool picture = path >= 0 && path <= 3;
    s_native.pending = picture && s_native.enabled ? 1 : 0;
    const int rect[4] = {x, y, w, h};
    std::memcpy(s_native.rect, rect, sizeof rect);
}

// Each noted picture gets one try at most: pending is 0 on return whether it was submitted,
// refused or skipped.
void gl_xr_swap_step(void) {
    if (s_native.enabled && s_native.pending && !pass_active()) {
        s_native.pending = 0;
        int ww = 0, wh = 0;
        GLuint fbo = 0;
        gl_present_window(&fbo, &ww, &wh);
        const int *r = s_native.rect;
        // The rectangle must lie inside the window: x 10 with w 640 needs ww of at least 650.
        // Width and height of at least 1 also keep the division below away from zero.
        if (r[0] >= 0 && r[1] >= 0 && r[2] >= 1 && r[3] >= 1 && r[0] + r[2] <= ww && r[1] + r[3] <= wh &&
            psx_openxr_begin(512, 240, s_native.units)) {
            // The height follows the picture's shape: 2 m wide at 640x480 gives 2 * 480 / 640 =
            // 1.5 m. The product starts with a double, so nothing is cut to an integer.
            if (psx_openxr_quad(s_native.distance, s_native.width, s_native.width * r[3] / r[2])) {
                psx_openxr_native_metadata(psx_frame_count());
                psx_openxr_end(1, openxr_copy_native);
            } else {
                // The begin succeeded, so the frame is ended even though the quad was refused,
                // with no image and no callback.
                psx_openxr_end(0, nullptr);
            }
        }
    }
    s_native.pending = 0;
}

// Unset, empty or unknown text gives 1. Any text starting with 0 gives 0, and the words are
// matched exactly, so "SBS" gives 1.
int xr_mirror_parse(const char *v) {
    if (!v || !*v) return 1;
    if (v[0] == '0') return 0;
    for (const char *both : {"sbs", "both", "2"})
        if (std::strcmp(v, both) == 0) return 2;
    for (const char *right : {"right", "r", "3"})
        if (std::strcmp(v, right) == 0) return 3;
    return 1;
}

int xr_mirror_mode(void) {
    if (s_xr_mirror == -2) s_xr_mirror = xr_mirror_parse(psx_env_text("PSX_VR_DESKTOP_MIRROR", "").c_str());
    return s_xr_mirror;
}

int xr_mirror_active(void) {
    if (xr_mirror_mode() == 0) return 0;
    return status().running ? 1 : 0;
}

// Only the two flags are cleared; the stored distances, the rectangle and the pair source stay.
void gl_xr_release(int context_current) {
    psx_openxr_shutdown();
    s_native.enabled = s_native.pending = 0;
    xr_draw_release(context_current);
}
