// PGXP depth: opaque precise triangles are tested against the depth of what is already drawn;
// the depth buffer is cleared lazily, by the next depth-tested triangle, after the drawing area
// changed, a fill, a present or a jump in average depth. The triangle log records what entered.
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_internal.h"
#include "gl_renderer.h"

namespace {

float s_depth_near = 1024.0f;
float s_depth_tol = 0.02f;
int s_tunables_read = 0;

void read_tunables(void) {
    if (s_tunables_read) return;
    s_tunables_read = 1;
    const char *near = std::getenv("PSX_PGXP_DEPTH_NEAR");
    if (near && *near) s_depth_near = std::strtof(near, nullptr);
    const char *tol = std::getenv("PSX_PGXP_DEPTH_TOL");
    if (tol && *tol) {
        const float t = std::strtof(tol, nullptr);
        s_depth_tol = t < 0.0f ? 0.0f : t > 0.5f ? 0.5f : t;
    }
}

// Two triangles over the drawing area, widened by 1024 columns each side so that the wide
// mirror reaches the margins of a native-wide view; the scissor keeps the surface's clear to
// the area.
void depth_clear(int reason) {
    GlRenderer &r = g_glr;
    r.depth_need_clear = 0;
    flush_batches(SITE_DEPTH_CLEAR);
    const float x0 = (float)(r.area_x1 - 1024), x1 = (float)(r.area_x2 + 1 + 1024);
    const float y0 = (float)r.area_y1, y1 = (float)(r.area_y2 + 1);
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 6; i++) s_fb[i] = GeoVertex{corners[i][0], corners[i][1], 0, 0, 0, -1.0f};
    s_fb_n = 6;
    s_fb_key = FlatKey{GL_TRIANGLES, -1, r.mask_set, 0, 2, 0};
    batch_site_note(1, SITE_DEPTH_CLEAR);
    flush_flat_batch_impl();
    r.depth_clears++;
    if (reason >= 0 && reason < GL_DEPTH_CLEAR_REASONS) r.depth_clear_reason[reason]++;
    if (FILE *log = pgxp_tri_log()) std::fputs("C\n", log);
}

std::string s_log_path;
int s_log_path_read = 0;
FILE *s_log = nullptr;

}  // namespace

int pgxp_tri_depth_mode(int semi) {
    const GlRenderer &r = g_glr;
    if (!r.pgxp_depth || semi >= 0 || !r.pc_valid || !r.pz_valid) return 0;
    read_tunables();
    float lo = r.pz[0];
    if (r.pz[1] < lo) lo = r.pz[1];
    if (r.pz[2] < lo) lo = r.pz[2];
    return lo >= s_depth_near ? 1 : 0;
}

void depth_before_tri(void) {
    GlRenderer &r = g_glr;
    const float avg = (r.pz[0] + r.pz[1] + r.pz[2]) * 0.33333334f;
    if (r.depth_used && r.pgxp_depth_threshold > 0.0f && avg - r.depth_last_avg >= r.pgxp_depth_threshold)
        depth_clear(GL_DEPTH_CLEAR_JUMP);
    else if (r.depth_need_clear)
        depth_clear(r.depth_need_reason);
    r.depth_last_avg = avg;
    r.depth_tris++;
    r.depth_used = 1;
}

void depth_schedule_clear(int reason) {
    GlRenderer &r = g_glr;
    if (!r.depth_used || reason < 0 || reason >= GL_DEPTH_CLEAR_REASONS) return;
    r.depth_need_clear = 1;
    r.depth_need_reason = reason;
}

void depth_apply_flat(int mode) {
    if (mode == 1) {
        read_tunables();
        g_gl.Enable(GL_DEPTH_TEST);
        g_gl.DepthMask(GL_FALSE);
        g_gl.DepthFunc(GL_LEQUAL);
        g_gl.Uniform1f(g_glr.geo_u.zbias, s_depth_tol);
    } else if (mode == 2) {
        g_gl.Enable(GL_DEPTH_TEST);
        g_gl.DepthMask(GL_TRUE);
        g_gl.DepthFunc(GL_ALWAYS);
        g_gl.Disable(GL_STENCIL_TEST);
        g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
}

// Mode 1 writes its true depth only after its colour was drawn against the older depth.
void depth_restore_flat(int mode, GLenum prim, int n) {
    if (mode == 1) {
        g_gl.Uniform1f(g_glr.geo_u.zbias, 0.0f);
        const bool stencil = g_gl.IsEnabled(GL_STENCIL_TEST), blend = g_gl.IsEnabled(GL_BLEND);
        g_gl.Disable(GL_STENCIL_TEST);
        g_gl.Disable(GL_BLEND);
        g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        g_gl.DepthMask(GL_TRUE);
        g_gl.DrawArrays(prim, 0, n);
        g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil) g_gl.Enable(GL_STENCIL_TEST);
        if (blend) g_gl.Enable(GL_BLEND);
    }
    g_gl.DepthMask(GL_TRUE);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// A path of 400 characters or more is refused rather than cut: a cut path names another file.
void pgxp_tri_log_set_path(const char *path) {
    if (s_log) std::fclose(s_log);
    s_log = nullptr;
    s_log_path.clear();
    s_log_path_read = 1;
    if (!path || !*path) return;
    if (std::strlen(path) >= 400) {
        std::printf("psxzorvek: PSX_PGXP_TRI_LOG path of %zu characters refused (at most 399); no triangle log\n",
                    std::strlen(path));
        return;
    }
    s_log_path = path;
}

FILE *pgxp_tri_log(void) {
    if (!s_log_path_read) pgxp_tri_log_set_path(std::getenv("PSX_PGXP_TRI_LOG"));
    if (s_log_path.empty()) return nullptr;
    FILE *on = std::fopen((s_log_path + ".on").c_str(), "r");
    if (!on) {
        if (s_log) std::fclose(s_log);
        s_log = nullptr;
        return nullptr;
    }
    std::fclose(on);
    if (!s_log) s_log = std::fopen(s_log_path.c_str(), "a");
    return s_log;
}
