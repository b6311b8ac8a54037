// The projective draw: a textured polygon drawn by the OpenGL renderer from its vertices' PGXP
// projection data, in render passes that ask for it (forced) and in native-wide frames whose
// polygon reaches beyond the rasteriser's coordinates (correction). Emulation thread.
#include <cstdint>

#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_draw_options.h"
#include "pgxp.h"
#include "ws_engine.h"
#include "ws_internal.h"

namespace {

// Draws the current GP0 textured polygon from tracked projection data instead of its integer
// vertices, as one or two triangles. It returns 0 when it does not take the polygon and 1 once it
// is drawn. Every vertex is looked up before the first draw call, so a polygon missing data for
// one vertex is never half drawn. A forced pass takes each polygon it has data for, while the
// correction takes only those with a vertex outside the usual range.
constexpr uint32_t kNoSource = 0xFFFFFFFFu;

// The left shift drops the bits above the low 11 and the arithmetic right shift copies bit 10
// down: 0x7FF gives -1, 0x400 gives -1024.
int sign_extend11(uint32_t v) { return (int32_t)(v << 21) >> 21; }

bool correction_gate(void) {
    return pgxp_projection_tracking() && gpu_ws_native_wide_projection_correction(nullptr) && ws_native_wide_active() &&
           ws_nw_offset() > 0 && gr_backend() == 1 && gr_gl_projective_supported();
}

}  // namespace

int native_wide_projective_draw(void) {
    const uint32_t *w = nullptr;
    uint32_t count = 0;
    const uint32_t src = gpu_gp0_command_source(&w, &count);
    const uint32_t op = w ? w[0] >> 24 : 0;
    // A missing command leaves op at 0, which this range also turns away.
    if (op < 0x20 || op > 0x3F || !(op & 4)) return 0;
    const bool forced = gpu_render_projective_enabled() && gr_backend() == 1 && gr_gl_projective_supported();
    if (!forced && !correction_gate()) return 0;
    if (src == kNoSource) return 0;
    if (forced) ws_counter_add("vr.projective.packet", 1);
    const bool shaded = op & 0x10;
    // A vertex takes a position and a texture word, preceded by a colour word when shaded. The
    // first colour shares the command word, so positions start at word 1 in both forms.
    const int n = (op & 8) ? 4 : 3, stride = shaded ? 3 : 2;
    int32_t area[6];
    gpu_get_draw_area(area);
    double v[4][8];
    bool outside = false;
    for (int k = 0; k < n; k++) {
        const int at = 1 + stride * k;
        float p[4];
        if (!pgxp_load_projection(src + 4u * (uint32_t)at, w[at], p)) {
            static const char *const kMiss[3] = {"vr.projective.miss0", "vr.projective.miss1", "vr.projective.miss2"};
            if (forced) ws_counter_add(kMiss[k < 2 ? k : 2], 1);
            return 0;
        }
        const int x = sign_extend11(w[at]), y = sign_extend11(w[at] >> 16);
        // A coordinate at either end of the 11-bit range may have been clamped, so it counts as
        // outside.
        outside = outside || p[3] > p[2] || x == -1024 || x == 1023 || y == -1024 || y == 1023;
        const uint32_t colour = shaded ? w[at - 1] : w[0], uv = w[at + 1];
        // The draw offset is multiplied by p[2] so that it becomes a plain pixel shift after
        // division by p[2].
        const double rec[8] = {p[0] + (double)area[4] * p[2], p[1] + (double)area[5] * p[2], p[2],
                               (double)(uv & 0xFF), (double)((uv >> 8) & 0xFF), (colour & 0xFF) / 255.0,
                               ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0};
        for (int i = 0; i < 8; i++) v[k][i] = rec[i];
    }
    if (!forced && !outside) return 0;
    // The page sits in the second vertex's texture word, which is word 5 when shaded and word 4
    // otherwise; the palette is in the first's.
    const uint32_t page = (w[shaded ? 5 : 4] >> 16) & 0x1FF, palette = w[2] >> 16;
    // Set only after the last early return, so a polygon that is not taken leaves the page state
    // alone.
    gpu_set_texture_page_state(page);
    // The low six bits count steps of 16 pixels and the next nine are the row: 0x0041 gives x 16,
    // y 1.
    const int clut_x = (int)(palette & 0x3F) * 16, clut_y = (int)((palette >> 6) & 0x1FF);
    const int blend = (op & 2) ? (int)((page >> 5) & 3) : -1;
    const int correct = forced ? 1 : gpu_texture_correction_enabled();
    const double first[3][8] = {{v[0][0], v[0][1], v[0][2], v[0][3], v[0][4], v[0][5], v[0][6], v[0][7]},
                                {v[1][0], v[1][1], v[1][2], v[1][3], v[1][4], v[1][5], v[1][6], v[1][7]},
                                {v[2][0], v[2][1], v[2][2], v[2][3], v[2][4], v[2][5], v[2][6], v[2][7]}};
    gr_gl_draw_projected_triangle(first, (int)page, clut_x, clut_y, (int)(op & 1), blend, correct);
    if (n == 4) {
        double second[3][8];
        // Vertices 2, 1, 3 share the edge between 1 and 2 with the first triangle and keep its
        // winding.
        for (int i = 0; i < 8; i++) second[0][i] = v[2][i], second[1][i] = v[1][i], second[2][i] = v[3][i];
        gr_gl_draw_projected_triangle(second, (int)page, clut_x, clut_y, (int)(op & 1), blend, correct);
    }
    if (forced) ws_counter_add("vr.projective.draw", 1);
    return 1;
}
