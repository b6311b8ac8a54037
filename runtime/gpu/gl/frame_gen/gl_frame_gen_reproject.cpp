// Generation by reprojection: the saved picture of a real frame warped to where the generated
// camera sees it. A z pass (once per real frame) gives every pixel a depth, a view and a class;
// a grid of one cell per guest pixel is un-projected, moved by the view's camera motion and
// projected again; holes are filled from the other real frame warped the same way; a resolve
// puts static pixels back and takes needles from the other frame.
#include <chrono>
#include <cstdlib>

#include "gl_frame_gen_internal.h"
#include "gl_frame_gen_rp.h"
#include "gl_internal.h"
#include "gl_shader_sources.h"

namespace {

using Clock = std::chrono::steady_clock;

// One z-pass target. key names the frame and width drawn into it; 0 means the content may not be
// reused.
struct RpTarget {
    GLuint fbo, tex, rb;
    int w, h;
    uint64_t key;
};

// Uniform locations of the warp program. rp_resources fills this and RpResolveU by position, so a
// new member has to go in at the same place in both lists.
struct RpWarpU {
    GLint z, zsize, zs, grid, size, ox, view, M, dbias, src, srcorg, S, dbg;
};
struct RpResolveU {
    GLint src, z, zsize, org, srcorg, S, prev, has_prev, dbg;
};

// s_rp_wprog doubles as the ready flag: rp_resources returns early on it and fg_reproject refuses
// to run while it is 0.
GLuint s_rp_zprog, s_rp_wprog, s_rp_rprog;
GLint s_rp_zu_size = -1;
RpWarpU s_rp_wu;
RpResolveU s_rp_ru;
// s_rp_vao describes the z-pass vertices in s_rp_vbo. s_rp_evao has no attribute array enabled;
// the warp and the resolve draw with it by vertex count alone.
GLuint s_rp_vao, s_rp_vbo, s_rp_evao;
RpTarget s_rp_z, s_rp_z2;   // the newer list's and the other list's
int s_rp_dbg, s_rp_noprev;
// Running totals since the last rp_free, except s_rp_zn, which is the vertex count of the latest z
// pass of the newer list.
int s_rp_frames, s_rp_fallback, s_rp_older_frames, s_rp_zn, s_rp_zpasses;
// Milliseconds of CPU time spent issuing the latest z pass and the latest warp with resolve. The
// GPU may still be working when they are taken.
double s_rp_t_z, s_rp_t_w;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Zeroing the whole struct also clears key and the sizes, so the next comparison in fg_reproject
// cannot match and the target is made again.
void target_delete(RpTarget &t) {
    if (t.fbo) g_gl.DeleteFramebuffers(1, &t.fbo);
    if (t.tex) g_gl.DeleteTextures(1, &t.tex);
    if (t.rb) g_gl.DeleteRenderbuffers(1, &t.rb);
    t = RpTarget{};
}

// An RGBA32F colour texture of w x h with a 24/8 depth-stencil; 0 (sizes 0) when it cannot be made.
int target_make(RpTarget &t, int w, int h) {
    target_delete(t);
    // GetError reports errors left by earlier calls too, so the queue is emptied first and the
    // checks below speak for this allocation alone.
    drain_gl_errors();
    t.tex = new_texture();
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    g_gl.GenRenderbuffers(1, &t.rb);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, t.rb);
    g_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // The first GetError covers the texture and renderbuffer storage, the second the framebuffer.
    // A partly made target is deleted at once, so a target with an fbo is a complete one.
    if (g_gl.GetError() != GL_NO_ERROR || !make_fbo(&t.fbo, t.tex, t.rb) || g_gl.GetError() != GL_NO_ERROR) {
        target_delete(t);
        return 0;
    }
    t.w = w;
    t.h = h;
    return 1;
}

void programs_delete(void) {
    for (GLuint *p : {&s_rp_zprog, &s_rp_wprog, &s_rp_rprog}) {
        if (*p && g_gl.DeleteProgram) g_gl.DeleteProgram(*p);
        *p = 0;
    }
}

// The vertices drawn into the target in runs of one warpability: warped surfaces by depth, the
// rest over them.
void draw_z(const RpTarget &t, uint32_t n) {
    const float *v = rp_vertices();
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl.Viewport(0, 0, t.w, t.h);
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.ClearDepth(1.0);
    // Clear obeys the depth mask, so writing must be on before the depth is cleared.
    g_gl.DepthMask(GL_TRUE);
    g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g_gl.Enable(GL_DEPTH_TEST);
    g_gl.UseProgram(s_rp_zprog);
    g_gl.Uniform2f(s_rp_zu_size, (float)t.w, (float)t.h);
    g_gl.BindVertexArray(s_rp_vao);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
    const size_t bytes = (size_t)n * RP_VERTEX_FLOATS * sizeof(float);
    // With no vertices the upload and the loop are both skipped and the target stays as cleared.
    if (bytes) g_gl.BufferData(GL_ARRAY_BUFFER, (GLsizeiptr)bytes, v, GL_STREAM_DRAW);
    auto warpable = [&](uint32_t tri) {
        // The class is float 3 of a vertex, and the three vertices of a triangle share it, so the
        // first one is enough: for triangle 2 that is float 2 * 3 * 5 + 3 = 33.
        const int c = (int)v[(size_t)tri * 3 * RP_VERTEX_FLOATS + 3];
        return c == RP_WARP || c == RP_FAR;
    };
    // Runs keep the list's order, because what is drawn later must cover what came before. Four
    // triangles classed warp, warp, static, warp make three draws, of vertices 0 to 5, 6 to 8 and
    // 9 to 11.
    for (uint32_t tri = 0; 3 * tri < n;) {
        const int w = warpable(tri);
        uint32_t end = tri + 1;
        while (3 * end < n && warpable(end) == w) ++end;
        // Only warped classes test and write depth. The others overwrite whatever is there but
        // leave no depth behind, so a warped triangle later in the list is compared with warped
        // ones only and can still cover them.
        g_gl.DepthFunc(w ? GL_LESS : GL_ALWAYS);
        g_gl.DepthMask(w ? GL_TRUE : GL_FALSE);
        g_gl.DrawArrays(GL_TRIANGLES, (GLint)(3 * tri), (GLsizei)(3 * (end - tri)));
        tri = end;
    }
    // Depth mask and function are not part of Saved, so they are put back here by hand.
    g_gl.DepthMask(GL_TRUE);
    g_gl.DepthFunc(GL_LESS);
}

// The transforms of each fitted view at t, three rows of (matrix row, translation) per view.
void transforms(const FgFit *fit, double t, int older, float rows[48]) {
    // A view without a transform keeps twelve zeros, so the upload never carries values of an
    // earlier call.
    for (int k = 0; k < 48; ++k) rows[k] = 0;
    for (uint32_t v = 0; v < fit->views && v < 4; ++v) {
        float m[9], tr[3];
        if (!(older ? fg_view_affine_older(fit, (int)v, t, m, tr) : fg_view_affine(fit, (int)v, t, m, tr))) continue;
        for (int r = 0; r < 3; ++r) {
            // Twelve floats per view, four per row: row 1 of view 2 starts at 4 * (3 * 2 + 1) =
            // 28.
            float *row = rows + 4 * (3 * v + r);
            row[0] = m[3 * r], row[1] = m[3 * r + 1], row[2] = m[3 * r + 2], row[3] = tr[r];
        }
    }
}

// The state the passes change and must hand back. Texture bindings are kept for units 0 to 2, the
// ones the warp and the resolve bind.
struct Saved {
    GLint viewport[4], tex[3], active;
    GLboolean scissor, blend, stencil, depth;
};

Saved save_state(void) {
    Saved s{};
    g_gl.GetIntegerv(GL_VIEWPORT, s.viewport);
    // Read before the loop, which itself changes the active unit.
    g_gl.GetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
    for (int u = 0; u < 3; ++u) {
        g_gl.ActiveTexture(GL_TEXTURE0 + u);
        g_gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex[u]);
    }
    s.scissor = g_gl.IsEnabled(GL_SCISSOR_TEST);
    s.blend = g_gl.IsEnabled(GL_BLEND);
    s.stencil = g_gl.IsEnabled(GL_STENCIL_TEST);
    s.depth = g_gl.IsEnabled(GL_DEPTH_TEST);
    // Blending would mix the class and depth values of the z pass, and a leftover scissor would
    // clip the clears and the blit. The depth test is left as it was; the passes set it
    // themselves.
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_STENCIL_TEST);
    return s;
}

void enable(GLenum cap, GLboolean on) { on ? g_gl.Enable(cap) : g_gl.Disable(cap); }

void restore_state(const Saved &s, int textures) {
    // The framebuffer binding is not saved: the caller gets framebuffer 0 back and must bind its
    // own again.
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    g_gl.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    if (textures)
        for (int u = 0; u < 3; ++u) {
            g_gl.ActiveTexture(GL_TEXTURE0 + u);
            g_gl.BindTexture(GL_TEXTURE_2D, (GLuint)s.tex[u]);
        }
    // Comes after the texture loop, which leaves unit 2 active.
    g_gl.ActiveTexture((GLenum)s.active);
    enable(GL_SCISSOR_TEST, s.scissor);
    enable(GL_BLEND, s.blend);
    enable(GL_STENCIL_TEST, s.stencil);
    enable(GL_DEPTH_TEST, s.depth);
    g_gl.BindVertexArray(0);
    g_gl.UseProgram(0);
}

// The common way out of fg_reproject without a generated picture: the saved state goes back and
// the fallback is counted.
int fail(const Saved &s) {
    restore_state(s, 1);
    s_rp_fallback++;
    return 0;
}

void bind_tex(int unit, GLuint tex) {
    g_gl.ActiveTexture(GL_TEXTURE0 + unit);
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
}

// One grid pass of a frame: its z texture, image and transforms.
void warp_pass(const RpTarget &z, const GlFgSaved &img, const float rows[48], int w, int h) {
    // Units 1 and 0 are the ones rp_resources gave to the warp program's z and src samplers. The z
    // texture must come from the same frame as the image.
    bind_tex(1, z.tex);
    bind_tex(0, img.tex);
    // Twelve vec4 are the 48 floats made by transforms, three rows for each of four views.
    g_gl.Uniform4fv(s_rp_wu.M, 12, rows);
    // Two triangles per guest pixel: a 320 x 240 picture takes 320 * 240 * 6 = 460800 vertices.
    g_gl.DrawArrays(GL_TRIANGLES, 0, (GLsizei)(w * h * 6));
}

}  // namespace

// Must have succeeded before fg_reproject can draw. Later calls return 1 at once until rp_free
// clears the programs; after a failure the next call tries again.
int rp_resources(void) {
    if (s_rp_wprog) return 1;
    fg_cost_skip(4);
    s_rp_zprog = build_program_ex(glsl_rp_z_vert, glsl_rp_z_frag, 0);
    // Each program is built only if the one before it was, so testing the last one tells whether
    // all three exist.
    s_rp_wprog = s_rp_zprog ? build_program_ex(glsl_rp_warp_vert, glsl_rp_warp_frag, 0) : 0;
    s_rp_rprog = s_rp_wprog ? build_program_ex(glsl_fullscreen_vert, glsl_rp_resolve_frag, 0) : 0;
    if (!s_rp_rprog || !g_gl.Uniform4fv) {
        programs_delete();
        return 0;
    }
    s_rp_zu_size = g_gl.GetUniformLocation(s_rp_zprog, "u_size");
    const GLuint w = s_rp_wprog, r = s_rp_rprog;
    s_rp_wu = RpWarpU{g_gl.GetUniformLocation(w, "u_z"),      g_gl.GetUniformLocation(w, "u_zsize"),
                      g_gl.GetUniformLocation(w, "u_zs"),     g_gl.GetUniformLocation(w, "u_grid"),
                      g_gl.GetUniformLocation(w, "u_size"),   g_gl.GetUniformLocation(w, "u_ox"),
                      g_gl.GetUniformLocation(w, "u_view"),   g_gl.GetUniformLocation(w, "u_M"),
                      g_gl.GetUniformLocation(w, "u_dbias"),  g_gl.GetUniformLocation(w, "u_src"),
                      g_gl.GetUniformLocation(w, "u_srcorg"), g_gl.GetUniformLocation(w, "u_S"),
                      g_gl.GetUniformLocation(w, "u_dbg")};
    s_rp_ru = RpResolveU{g_gl.GetUniformLocation(r, "u_src"),    g_gl.GetUniformLocation(r, "u_z"),
                         g_gl.GetUniformLocation(r, "u_zsize"),  g_gl.GetUniformLocation(r, "u_org"),
                         g_gl.GetUniformLocation(r, "u_srcorg"), g_gl.GetUniformLocation(r, "u_S"),
                         g_gl.GetUniformLocation(r, "u_prev"),   g_gl.GetUniformLocation(r, "u_has_prev"),
                         g_gl.GetUniformLocation(r, "u_dbg")};
    // Sampler units are stored in the program, so setting them once here is enough.
    g_gl.UseProgram(w);
    g_gl.Uniform1i(s_rp_wu.src, 0);
    g_gl.Uniform1i(s_rp_wu.z, 1);
    g_gl.UseProgram(r);
    g_gl.Uniform1i(s_rp_ru.src, 0);
    g_gl.Uniform1i(s_rp_ru.z, 1);
    g_gl.Uniform1i(s_rp_ru.prev, 2);
    g_gl.UseProgram(0);
    const char *dbg = std::getenv("PSX_RP_DEBUG"), *noprev = std::getenv("PSX_RP_NOPREV");
    s_rp_dbg = dbg ? std::atoi(dbg) : 0;
    // Unset, empty or starting with 0 counts as off. Both variables are read only when the
    // programs are built.
    s_rp_noprev = noprev && noprev[0] && noprev[0] != '0';
    g_gl.GenVertexArrays(1, &s_rp_vao);
    g_gl.GenVertexArrays(1, &s_rp_evao);
    g_gl.GenBuffers(1, &s_rp_vbo);
    g_gl.BindVertexArray(s_rp_vao);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, s_rp_vbo);
    g_gl.EnableVertexAttribArray(0);
    // A vertex is five floats, 20 bytes: x, y, inverse depth and class go to attribute 0, and the
    // view at byte 16 to attribute 1. The vertex array remembers the buffer bound now, so draw_z
    // can refill it without setting the pointers again.
    g_gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, RP_VERTEX_FLOATS * sizeof(float), nullptr);
    g_gl.EnableVertexAttribArray(1);
    g_gl.VertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, RP_VERTEX_FLOATS * sizeof(float),
                             reinterpret_cast<const void *>(4 * sizeof(float)));
    g_gl.BindVertexArray(0);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    return 1;
}

// Draws the picture at t between the other frame (near 0) and the source frame (near 1) into
// target at x, y, in guest pixels times S. Returns 1 when drawn, else 0 with the state restored; a
// 0 after the blit still leaves the plain base picture in the target.
int fg_reproject(const FgDrawJob &job, double t, GLuint target, int x, int y, int w, int h, float x_off, int S) {
    const Saved st = save_state();
    const FgList *nl = fg_list(job.source), *ol = fg_list(job.other);
    const GlFgSaved *img = gl_fg_saved_of(job.source), *oimg = gl_fg_saved_of(job.other);
    // The image must be the target's: its scale, size and the display's place in it.
    const auto fits = [&](const GlFgSaved *i) {
        return i && i->S == S && i->w == w * S && i->h == h * S && (float)i->x_off == x_off;
    };
    if (!s_rp_wprog || !nl || !job.fit || !job.marks || !fits(img)) return fail(st);
    // Two z pixels per guest pixel each way, the factor by which push_tri and push_rect multiply
    // positions.
    const int zw = 2 * w, zh = 2 * h;
    // Source, flip count and width packed in one number, without overlap while source is below 4
    // and w below 1024. Source 1, flip 10 and width 320 give 41 * 1024 + 320 = 42304.
    const uint64_t key = ((uint64_t)(job.source + 4 * fg_flip_count()) * 1024) + (uint64_t)w;
    const int other = fits(oimg) && ol;
    // The picture below the warp, seen wherever no warped pixel lands: the other frame for t =
    // 0.3, the source frame for t = 0.7 or when the other one does not fit.
    const GlFgSaved &base = other && t < 0.5 ? *oimg : *img;
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, base.fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    // fits has made both rectangles the same size, so this is a one-to-one copy.
    g_gl.BlitFramebuffer(0, 0, base.w, base.h, x * S, y * S, (x + w) * S, (y + h) * S, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    RpPair pair{nl, ol && ol->valid ? ol : nullptr, job.fit, job.marks, x_off, {}, {}, 0};
    // Runs on each call, even when the z pass is reused: the warp needs est as a uniform, and both
    // builds read est, big and largest.
    rp_estimates(pair);
    const auto t0 = Clock::now();
    if (key != s_rp_z.key || zw != s_rp_z.w || zh != s_rp_z.h) {   // once per real frame
        if (zw != s_rp_z.w || zh != s_rp_z.h || !s_rp_z.fbo) {
            if (!target_make(s_rp_z, zw, zh)) return fail(st);
            fg_cost_skip(3);
        }
        uint32_t n = 0;
        // Stays 0 until the new content is drawn, so after a failed build the next call builds
        // again.
        s_rp_z.key = 0;
        if (!rp_build_primary(pair, &n)) return fail(st);
        // Has to come before rp_build_secondary, which writes its vertices over the same array.
        draw_z(s_rp_z, n);
        s_rp_zn = (int)n;
        s_rp_zpasses++;
        s_rp_z.key = key;
        s_rp_t_z = ms_since(t0);
    }
    int used = 0;
    // The other frame is left out when t is practically the source frame, and when the two lists
    // differ in wide_off, since its vertices are placed with the source's x_off.
    if (other && t < 0.999 && pair.other && ol->wide_off == nl->wide_off) {
        // Adds the other frame's index to the primary key: other 0 with key 42304 gives 1 + 8 *
        // 42304 = 338433.
        const uint64_t key2 = (uint64_t)(job.other + 1) + 8 * key;
        used = key2 == s_rp_z2.key && zw == s_rp_z2.w && zh == s_rp_z2.h;
        if (!used) {
            uint32_t n = 0;
            s_rp_z2.key = 0;
            // A failure here is not fatal: used stays 0 and the source frame is warped alone.
            used = ((zw == s_rp_z2.w && zh == s_rp_z2.h && s_rp_z2.fbo) || target_make(s_rp_z2, zw, zh)) &&
                   rp_build_secondary(pair, &n);
            if (used) {
                draw_z(s_rp_z2, n);
                s_rp_z2.key = key2;
            }
        }
    }
    const auto t1 = Clock::now();
    float rows[48], orows[48];
    transforms(job.fit, t, 0, rows);
    if (used) transforms(job.fit, t, 1, orows);
    // The warp: the frame nearer to t first, the other one into the pixels it left.
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, target);
    g_gl.Viewport(x * S, y * S, w * S, h * S);
    g_gl.Enable(GL_SCISSOR_TEST);
    // The viewport does not limit Clear; the scissor keeps the clears inside this picture's
    // rectangle of the target.
    g_gl.Scissor(x * S, y * S, w * S, h * S);
    g_gl.DepthMask(GL_TRUE);
    g_gl.ClearDepth(1.0);
    g_gl.ClearStencil(0);
    g_gl.StencilMask(0xFF);
    g_gl.Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_gl.Enable(GL_DEPTH_TEST);
    g_gl.DepthFunc(GL_LESS);
    g_gl.UseProgram(s_rp_wprog);
    g_gl.Uniform1f(s_rp_wu.zs, 2.0f);
    g_gl.Uniform2f(s_rp_wu.zsize, (float)zw, (float)zh);
    // Corner counts: w x h cells have (w + 1) x (h + 1) corners.
    g_gl.Uniform2f(s_rp_wu.grid, (float)(w + 1), (float)(h + 1));
    g_gl.Uniform2f(s_rp_wu.size, (float)w, (float)h);
    g_gl.Uniform2f(s_rp_wu.ox, x_off, 0.0f);
    g_gl.Uniform4fv(s_rp_wu.view, 4, &pair.est[0][0]);
    g_gl.Uniform2f(s_rp_wu.srcorg, 0.0f, 0.0f);
    g_gl.Uniform1f(s_rp_wu.S, (float)S);
    g_gl.Uniform1i(s_rp_wu.dbg, s_rp_dbg);
    g_gl.Uniform1f(s_rp_wu.dbias, 0.0f);
    g_gl.BindVertexArray(s_rp_evao);
    g_gl.Enable(GL_STENCIL_TEST);
    // The first pass writes 1 into the stencil wherever one of its fragments passes the depth
    // test, which marks the pixels it covered.
    g_gl.StencilFunc(GL_ALWAYS, 1, 0xFF);
    g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    const int older_first = used && t < 0.5;
    // So close to the other frame the blit already shows it unmoved, so the warp is skipped and
    // only the resolve runs.
    if (!(older_first && t <= 0.001)) {
        if (older_first)
            warp_pass(s_rp_z2, *oimg, orows, w, h);
        else
            warp_pass(s_rp_z, *img, rows, w, h);
        if (used) {
            g_gl.Clear(GL_DEPTH_BUFFER_BIT);
            // The second pass may touch only pixels still at 0. It must not write the stencil
            // itself, or its first fragment at a pixel would shut out a nearer one drawn later in
            // the same pass.
            g_gl.StencilFunc(GL_EQUAL, 0, 0xFF);
            g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            if (older_first)
                warp_pass(s_rp_z, *img, rows, w, h);
            else
                warp_pass(s_rp_z2, *oimg, orows, w, h);
        }
    }
    // The resolve: static pixels from the source frame, needles from the other frame.
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.Clear(GL_DEPTH_BUFFER_BIT);
    // Needles take the frame that is not the source (the newer one when the other frame is).
    const GlFgSaved &src = older_first ? *oimg : *img, *prev = older_first ? img : oimg;
    const int has_prev = prev && !s_rp_noprev;
    g_gl.UseProgram(s_rp_rprog);
    bind_tex(0, src.tex);
    // The classes must belong to the frame bound as the source, so the z texture switches together
    // with src.
    bind_tex(1, older_first ? s_rp_z2.tex : s_rp_z.tex);
    // Without a second picture the source is bound instead, so the unit holds a real texture while
    // u_has_prev is 0.
    bind_tex(2, prev ? prev->tex : img->tex);
    g_gl.Uniform2f(s_rp_ru.zsize, (float)zw, (float)zh);
    g_gl.Uniform2f(s_rp_ru.org, (float)(x * S), (float)(y * S));
    g_gl.Uniform2f(s_rp_ru.srcorg, 0.0f, 0.0f);
    g_gl.Uniform1f(s_rp_ru.S, (float)S);
    g_gl.Uniform1i(s_rp_ru.has_prev, has_prev);
    g_gl.Uniform1i(s_rp_ru.dbg, s_rp_dbg);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    s_rp_t_w = ms_since(t1);
    restore_state(st, 1);
    s_rp_frames++;
    if (used) s_rp_older_frames++;
    return 1;
}

// GL objects are deleted only while a context exists; otherwise their names are just forgotten.
// Everything returns to its starting value, so rp_resources can build it all again.
void rp_free(void) {
    if (g_glr.have_ctx) {
        programs_delete();
        target_delete(s_rp_z);
        target_delete(s_rp_z2);
        if (s_rp_vao) g_gl.DeleteVertexArrays(1, &s_rp_vao);
        if (s_rp_evao) g_gl.DeleteVertexArrays(1, &s_rp_evao);
        if (s_rp_vbo) g_gl.DeleteBuffers(1, &s_rp_vbo);
    }
    gl_fg_saved_free();
    s_rp_zprog = s_rp_wprog = s_rp_rprog = 0;
    s_rp_z = s_rp_z2 = RpTarget{};
    s_rp_vao = s_rp_evao = s_rp_vbo = 0;
    rp_zpass_free();
    s_rp_frames = s_rp_fallback = s_rp_older_frames = s_rp_zn = s_rp_zpasses = 0;
    s_rp_t_z = s_rp_t_w = 0;
}

// Filled by position, so the order must follow the members of FgRpStats.
void rp_stats(FgRpStats *out) {
    *out = FgRpStats{s_rp_frames,  s_rp_fallback,      s_rp_older_frames, s_rp_zn,
                     s_rp_zpasses, rp_last_pz_scale(), s_rp_t_z,          s_rp_t_w};
}
