// Projected triangles: a triangle in homogeneous screen coordinates, clipped against the near
// plane and the drawing area joined with the native-wide surface, drawn as textured pieces with
// exact positions and, when asked, perspective-correct texture coordinates.
#include <cmath>

#include "gl_internal.h"
#include "gl_projected_clip.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_rth_internal.h"
#include "gpu_services.h"

namespace {

// Infinities and NaNs are refused before clipping, because the pieces' values are later cast to
// int, which is undefined for such numbers.
bool finite_record(const double v[3][8]) {
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 8; k++)
            if (!std::isfinite(v[i][k])) return false;
    return true;
}

// Any one of these modes rules out the projective path, unless a pass is already active.
bool authority_modes(void) {
    const GlRenderer &r = g_glr;
    return r.cpu_auth_dual || r.hd_native_authority || r.depth24_skip_up;
}

// The drawing area and the translated wide surface, one pixel of guard on every side.
GlClipBox clip_box(void) {
    const GlRenderer &r = g_glr;
    // area_x2 is the last pixel inside, so one is added to get the right edge: an area from 0 to
    // 319 gives a box from -1 to 321.
    int left = r.area_x1, right = r.area_x2 + 1;
    int width = 0, base = 0, offset = 0, shift = 0;
    // The wide surface can only widen the box, and only sideways; top and bottom stay with the
    // drawing area.
    if (wide_clip_frame(&width, &base, &offset, &shift)) {
        const int wl = base - shift - offset, wr = width + base - shift - offset;
        left = wl < left ? wl : left;
        right = wr > right ? wr : right;
    }
    return GlClipBox{(double)left - 1, (double)right + 1, (double)r.area_y1 - 1, (double)r.area_y2 + 1};
}

// One fan piece through the textured-triangle path with its exact values published.
void draw_piece(const double *const v[3], const int limits[4], int page, int clut_x, int clut_y, int raw, int semi,
                int correct) {
    GlRenderer &r = g_glr;
    int x[3], y[3], u[3], t[3];
    float col[3][3];
    for (int i = 0; i < 3; i++) {
        const double w = v[i][2];
        const double sx = v[i][0] / w, sy = v[i][1] / w;
        // The floored corners serve the batch's overlap box, while the vertices take the exact
        // positions published in pc_x and pc_y.
        x[i] = (int)std::floor(sx);
        y[i] = (int)std::floor(sy);
        u[i] = (int)v[i][3];
        t[i] = (int)v[i][4];
        for (int c = 0; c < 3; c++) col[i][c] = (float)v[i][5 + c];
        r.pc_x[i] = (float)sx;
        r.pc_y[i] = (float)sy;
        r.pq[i] = (float)(1.0 / w);
        r.projected_u[i] = (float)v[i][3];
        r.projected_v[i] = (float)v[i][4];
    }
    r.pc_valid = 1;
    r.pq_valid = correct ? 1 : 0;
    r.projected_uv_valid = 1;
    gpu_textured_triangle(x, y, u, t, col, page, clut_x, clut_y, raw, semi, limits);
    r.pz_valid = 0;
}

}  // namespace

int gl_renderer_projective_supported(void) {
    const GlRenderer &r = g_glr;
    if (!r.raster_ok) return 0;
    // An active pass answers yes before the authority modes are looked at; while recording, the
    // recorder's own wide width decides instead of the live frame.
    if (r.pass_active) return 1;
    if (authority_modes()) return 0;
    if (rth_recording()) return rth_state().m_wide_w > 0;
    int w, b, o, s;
    return wide_clip_frame(&w, &b, &o, &s);
}

void gl_renderer_draw_projected_triangle(const double v[3][8], int page, int clut_x, int clut_y, int raw, int semi,
                                         int correct) {
    if (!finite_record(v)) return;
    if (rth_recording() && rth_record_mode()) {
        // A triangle the recorder takes is finished here; one it declines falls through and is
        // drawn directly after the borrow.
        if (rth_record_projected(v, page, clut_x, clut_y, raw, semi, correct)) return;
        rth_borrow("projected_oversize");
    }
    GlRenderer &r = g_glr;
    if (!r.raster_ok) return;
    double poly[kClipMaxVertices][8];
    const int n = gl_clip_projected(v, clip_box(), poly);
    // The sampling bounds come from the three original vertices, so every clipped piece shares
    // them instead of narrowing them at its cut edges.
    double lo_u = v[0][3], lo_v = v[0][4], hi_u = lo_u, hi_v = lo_v;
    for (int i = 1; i < 3; i++) {
        lo_u = std::fmin(lo_u, v[i][3]), hi_u = std::fmax(hi_u, v[i][3]);
        lo_v = std::fmin(lo_v, v[i][4]), hi_v = std::fmax(hi_v, v[i][4]);
    }
    const int limits[4] = {(int)lo_u, (int)lo_v, (int)hi_u, (int)hi_v};
    // The clipped polygon is convex, so a fan from its first vertex covers it: five vertices give
    // (0,1,2), (0,2,3) and (0,3,4), and an empty polygon gives no piece.
    for (int i = 1; i + 1 < n; i++) {
        const double *const piece[3] = {poly[0], poly[i], poly[i + 1]};
        draw_piece(piece, limits, page & 0xFFFF, clut_x & 0xFFFF, clut_y & 0xFFFF, raw, semi, correct);
    }
    // Left set, these flags would make the next ordinary triangle take this one's positions and
    // texture coordinates.
    r.pc_valid = r.pq_valid = r.projected_uv_valid = r.pz_valid = 0;
}
