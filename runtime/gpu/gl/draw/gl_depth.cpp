// PGXP depth: opaque precise triangles are tested against the depth of what is already drawn;
// the depth buffer is cleared lazily, by the next depth-tested triangle, after the drawing area
// changed, a fill, a present or a jump in average depth. The triangle log records what entered.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gl_internal.h"
#include "gl_renderer.h"

namespace {

// Smallest vertex depth at which a triangle still takes the depth test; a triangle with any vertex
// nearer than this is drawn without it.
float s_depth_near = 1024.0f;
// Goes to the shader as the zbias uniform while mode 1 draws colour, and is set back to 0 before
// the true depth is written.
float s_depth_tol = 0.02f;
// Measured in output pixels; pgxp_seam_width divides it by the output scale to get native units.
float s_seam_px = 1.0f;
int s_tunables_read = 0;

// Runs its body once, on first need, so a later change to the environment has no effect. An unset
// or empty variable keeps the default above.
void read_tunables(void) {
    if (s_tunables_read) return;
    s_tunables_read = 1;
    const char *near = std::getenv("PSX_PGXP_DEPTH_NEAR");
    if (near && *near) s_depth_near = std::strtof(near, nullptr);
    const char *tol = std::getenv("PSX_PGXP_DEPTH_TOL");
    if (tol && *tol) {
        const float t = std::strtof(tol, nullptr);
        // Held to 0 to 0.5: a setting of 0.7 becomes 0.5 and -1 becomes 0.
        s_depth_tol = t < 0.0f ? 0.0f : t > 0.5f ? 0.5f : t;
    }
    const char *seam = std::getenv("PSX_PGXP_SEAM_PX");
    if (seam && *seam) {
        const float w = std::strtof(seam, nullptr);
        s_seam_px = w < 0.0f ? 0.0f : w;
    }
}

// Two triangles over the drawing area, widened by 1024 columns each side so that the wide
// mirror reaches the margins of a native-wide view; the scissor keeps the surface's clear to
// the area.
void depth_clear(int reason) {
    GlRenderer &r = g_glr;
    r.depth_need_clear = 0;
    // Queued geometry has to be drawn against the old depth first, and the corners below overwrite
    // s_fb from index 0.
    flush_batches(SITE_DEPTH_CLEAR);
    // area_x2 and area_y2 are inclusive, hence the + 1. An area from column 0 to 319 gives a span
    // of -1024 to 1344.
    const float x0 = (float)(r.area_x1 - 1024), x1 = (float)(r.area_x2 + 1 + 1024);
    const float y0 = (float)r.area_y1, y1 = (float)(r.area_y2 + 1);
    const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int i = 0; i < 6; i++) s_fb[i] = GeoVertex{corners[i][0], corners[i][1], 0, 0, 0, -1.0f};
    s_fb_n = 6;
    // Depth mode 2 is the one for which depth_apply writes depth unconditionally with colour
    // writes off.
    s_fb_key = FlatKey{GL_TRIANGLES, -1, r.mask_set, 0, 2, 0};
    batch_site_note(1, SITE_DEPTH_CLEAR);
    // Drawn at once rather than left queued, so the clear lands before the triangle that asked for
    // it.
    flush_flat_batch_impl();
    r.depth_clears++;
    if (reason >= 0 && reason < GL_DEPTH_CLEAR_REASONS) r.depth_clear_reason[reason]++;
    if (FILE *log = pgxp_tri_log()) std::fputs("C\n", log);
}

std::string s_log_path;
// Set once the path is settled, by the setter or by the environment; a path set before the first
// log call therefore wins over the variable.
int s_log_path_read = 0;
FILE *s_log = nullptr;

}  // namespace

// Answers 1 only for an opaque triangle (semi below 0) with precise positions and depths whose
// nearest vertex is at s_depth_near or beyond. With the default 1024, depths 900, 2000 and 3000
// give 0; 1024, 2000 and 3000 give 1.
int pgxp_tri_depth_mode(int semi) {
    const GlRenderer &r = g_glr;
    if (!r.pgxp_depth || semi >= 0 || !r.pc_valid || !r.pz_valid) return 0;
    read_tunables();
    float lo = r.pz[0];
    if (r.pz[1] < lo) lo = r.pz[1];
    if (r.pz[2] < lo) lo = r.pz[2];
    return lo >= s_depth_near ? 1 : 0;
}

// Call it before reserving room for the triangle's vertices: a clear flushes the batches and
// reuses s_fb. At most one clear happens per call, since the jump branch also settles a pending
// one.
void depth_before_tri(void) {
    GlRenderer &r = g_glr;
    const float avg = (r.pz[0] + r.pz[1] + r.pz[2]) * 0.33333334f;
    // Only a move away from the viewer counts. With a threshold of 500 and a last average of 2000,
    // an average of 2600 clears and 1400 does not. A threshold of 0 or less turns the test off.
    if (r.depth_used && r.pgxp_depth_threshold > 0.0f && avg - r.depth_last_avg >= r.pgxp_depth_threshold)
        depth_clear(GL_DEPTH_CLEAR_JUMP);
    else if (r.depth_need_clear)
        depth_clear(r.depth_need_reason);
    // The next triangle is compared with this one, not with the farthest drawn so far.
    r.depth_last_avg = avg;
    r.depth_tris++;
    r.depth_used = 1;
}

// Does nothing until a triangle has used the depth buffer. Several requests before the next such
// triangle collapse into one clear, which carries the last reason.
void depth_schedule_clear(int reason) {
    GlRenderer &r = g_glr;
    if (!r.depth_used || reason < 0 || reason >= GL_DEPTH_CLEAR_REASONS) return;
    r.depth_need_clear = 1;
    r.depth_need_reason = reason;
}

// Unlike depth_schedule_clear it requests the clear even if depth was never used. Resetting
// depth_used also keeps the next triangle from being compared with a stale average.
void depth_forget(void) {
    GlRenderer &r = g_glr;
    r.depth_used = 0;
    r.depth_need_clear = 1;
    r.depth_need_reason = GL_DEPTH_CLEAR_SETTING;
}

void depth_apply(int mode, int textured) {
    if (mode == 1) {
        read_tunables();
        g_gl.Enable(GL_DEPTH_TEST);
        // Testing without writing: depth_restore writes the depth in a second draw.
        g_gl.DepthMask(GL_FALSE);
        g_gl.DepthFunc(GL_LEQUAL);
        // glUniform acts on the program in use, so the textured flag must match the program bound
        // by the caller.
        g_gl.Uniform1f(textured ? g_glr.tex_u.zbias : g_glr.geo_u.zbias, s_depth_tol);
    } else if (mode == 2) {
        // GL writes depth only while the depth test is enabled, so it stays on here and GL_ALWAYS
        // lets every fragment through.
        g_gl.Enable(GL_DEPTH_TEST);
        g_gl.DepthMask(GL_TRUE);
        g_gl.DepthFunc(GL_ALWAYS);
        g_gl.Disable(GL_STENCIL_TEST);
        g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
}

// Mode 1 writes its true depth only after its colour was drawn against the older depth; a
// textured batch draws again as one plain pass, so every texel that survives cut-out writes.
void depth_restore(int mode, int textured, GLenum prim, int n) {
    if (textured) g_gl.Uniform1i(g_glr.tex_u.semipass, 0);
    if (mode == 1) {
        g_gl.Uniform1f(textured ? g_glr.tex_u.zbias : g_glr.geo_u.zbias, 0.0f);
        // Remembered because the batch may have run with either state on or off, and both must
        // come back as they were.
        const bool stencil = g_gl.IsEnabled(GL_STENCIL_TEST), blend = g_gl.IsEnabled(GL_BLEND);
        g_gl.Disable(GL_STENCIL_TEST);
        g_gl.Disable(GL_BLEND);
        g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        g_gl.DepthMask(GL_TRUE);
        // Repeats the same n vertices, so the batch's buffer and program must still be bound. The
        // comparison is still GL_LEQUAL, now without bias, so a nearer stored depth survives.
        g_gl.DrawArrays(prim, 0, n);
        g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil) g_gl.Enable(GL_STENCIL_TEST);
        if (blend) g_gl.Enable(GL_BLEND);
    }
    g_gl.DepthMask(GL_TRUE);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Packs mask, dither, the cpersp setting and depth into one float. Up to 65535, mask 1, dither 0,
// cp 1 and sz 1000 give 1 + 2 * (1000 + 65536) = 133073. The largest such sum without dither is
// 262143, just under the 262144 that dither adds.
float depth_code_geo(int mask, int dither, float sz) {
    const int cp = g_glr.pgxp_cpersp;
    if (sz <= 0.0f) return (float)mask + 262144.0f * (float)dither;
    if (sz <= 65535.0f) return (float)mask + 262144.0f * (float)dither + 2.0f * (sz + 65536.0f * (float)cp);
    uint32_t bits;
    // A larger depth gives its three lowest mantissa bits to the flags. The added 2 keeps the
    // magnitude above 65536 after those bits are cleared, and the negative sign sets this form
    // apart from the others.
    const float big = sz + 2.0f;
    std::memcpy(&bits, &big, 4);
    bits = (bits & ~7u) | (uint32_t)mask | (uint32_t)cp << 1 | (uint32_t)dither << 2;
    float out;
    std::memcpy(&out, &bits, 4);
    return -out;
}

// Signs are the reverse of depth_code_geo: 1 means no depth, a negative value holds a depth up to
// 65535 (sz 1000 with cp 1 gives -66536), and a positive value above 65536 holds a larger one.
float depth_code_tex(float sz) {
    const int cp = g_glr.pgxp_cpersp;
    if (sz <= 0.0f) return 1.0f;
    if (sz <= 65535.0f) return -(sz + 65536.0f * (float)cp);
    uint32_t bits;
    const float big = sz + 2.0f;
    std::memcpy(&bits, &big, 4);
    bits = (bits & ~7u) | (uint32_t)cp << 1;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

// Native units: one output pixel at scale 4 is 0.25. Setting 2 gives half a native pixel at any
// scale above 1.
float pgxp_seam_width(void) {
    const GlRenderer &r = g_glr;
    if (r.out_scale <= 1 || !r.pgxp_seam) return 0.0f;
    if (r.pgxp_seam == 2) return 0.5f;
    read_tunables();
    return s_seam_px / (float)r.out_scale;
}

// Moves each edge outwards by width. On a 0 return x, y and bary are untouched, so the caller must
// not read bary.
int seam_expand(float x[3], float y[3], float width, float bary[9]) {
    if (width <= 0.0f) return 0;
    const float area2 = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (std::fabs(area2) < 1e-4f) return 0;
    float nx[3], ny[3];   // edge i runs from vertex i to vertex i + 1
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float ex = x[j] - x[i], ey = y[j] - y[i];
        const float len = std::sqrt(ex * ex + ey * ey);
        if (len < 1e-5f) return 0;
        nx[i] = ey / len;
        ny[i] = -ex / len;
        if (nx[i] * (x[k] - x[i]) + ny[i] * (y[k] - y[i]) > 0.0f) {   // away from the opposite vertex
            nx[i] = -nx[i];
            ny[i] = -ny[i];
        }
    }
    float ox[3], oy[3];
    for (int v = 0; v < 3; v++) {
        const int a = v, b = (v + 2) % 3;   // the edges leaving and reaching vertex v
        float sx = nx[a] + nx[b], sy = ny[a] + ny[b];
        // One plus the cosine between the two normals; dividing their sum by it moves both edges
        // by exactly width. At a square corner s is 1 and the vertex travels about 1.41 widths.
        const float s = 1.0f + nx[a] * nx[b] + ny[a] * ny[b];
        if (s >= 0.25f) {
            sx /= s;
            sy /= s;
        } else {   // a sharp corner: the mitre stops at twice the width
            const float len = std::sqrt(sx * sx + sy * sy);
            if (len > 0.0f) {
                sx *= 2.0f / len;
                sy *= 2.0f / len;
            }
        }
        ox[v] = x[v] + width * sx;
        oy[v] = y[v] + width * sy;
    }
    for (int v = 0; v < 3; v++) {   // barycentric coordinates of the new vertex in the old triangle
        // Still measured against the old corners, which is why x and y are replaced only after
        // this loop. New vertices lie outside the old triangle, so some weights are negative; each
        // row sums to 1.
        const float b1 = ((ox[v] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (oy[v] - y[0])) / area2;
        const float b2 = ((x[1] - x[0]) * (oy[v] - y[0]) - (ox[v] - x[0]) * (y[1] - y[0])) / area2;
        bary[3 * v] = 1.0f - b1 - b2;
        bary[3 * v + 1] = b1;
        bary[3 * v + 2] = b2;
    }
    for (int v = 0; v < 3; v++) {
        x[v] = ox[v];
        y[v] = oy[v];
    }
    g_glr.seam_tris++;
    return 1;
}

void seam_attr(const float bary[9], float *first, int stride, const float *weights) {
    float old[3][3];
    for (int v = 0; v < 3; v++)
        for (int c = 0; c < 3; c++) old[v][c] = first[v * stride + c];
    for (int v = 0; v < 3; v++) {
        const float *b = bary + 3 * v;
        float sum_w = 0.0f;
        if (weights) sum_w = b[0] * weights[0] + b[1] * weights[1] + b[2] * weights[2];
        for (int c = 0; c < 3; c++) {
            float value;
            if (weights && sum_w > 1e-12f)
                value = (b[0] * weights[0] * old[0][c] + b[1] * weights[1] * old[1][c] + b[2] * weights[2] * old[2][c]) /
                        sum_w;
            else
                value = b[0] * old[0][c] + b[1] * old[1][c] + b[2] * old[2][c];
            first[v * stride + c] = value;
        }
    }
}

// Works on reciprocals because 1/z, not z, is linear across the screen; the depths must be
// non-zero. Depths 1000, 2000, 2000 with b = 1.5, -0.25, -0.25 give 1 / 0.00125 = 800.
void seam_sz(const float bary[9], float z[3]) {
    const float old[3] = {z[0], z[1], z[2]};
    const bool big = old[0] > 65535.0f || old[1] > 65535.0f || old[2] > 65535.0f;
    // If all three depths fit in 65535 the results are held there too, so growing a triangle does
    // not move it to the large-depth encoding. The floor of 1 keeps a result from reading as no
    // depth.
    const float hi = big ? 2147483648.0f : 65535.0f;
    for (int v = 0; v < 3; v++) {
        const float *b = bary + 3 * v;
        const float inv = b[0] / old[0] + b[1] / old[1] + b[2] / old[2];
        float n = inv > 1e-9f ? 1.0f / inv : old[v];
        z[v] = n < 1.0f ? 1.0f : n > hi ? hi : n;
    }
}

// stride applies to x and y, which may point into interleaved vertices; z is always a plain array
// of three.
void pgxp_tri_log_line(char kind, int depth_mode, int semi, const float *x, const float *y, const float *z, int stride) {
    FILE *log = pgxp_tri_log();
    if (!log) return;
    const GlRenderer &r = g_glr;
    std::fprintf(log, "%c %d %d %d", kind, depth_mode, semi, r.pz_valid);
    for (int v = 0; v < 3; v++)
        std::fprintf(log, " %.3f %.3f %.1f", x[v * stride], y[v * stride], r.pz_valid ? z[v] : 0.0f);
    std::fprintf(log, " area %d %d %d %d\n", r.area_x1, r.area_y1, r.area_x2, r.area_y2);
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

// Looks for a file named like the log plus ".on" at each call, so logging can be switched while
// the program runs. Removing that file closes the log; restoring it appends to the old lines. The
// handle stays owned here, so callers must not close it.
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
