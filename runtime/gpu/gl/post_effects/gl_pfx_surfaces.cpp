// The post effects' extra inputs, built on the presenting thread from the surface just presented:
// the mask of glowing primitives (stencil bit 1, shared through the source's depth-stencil
// renderbuffer) and a copy of its depth, each resampled into a map strip; and the pass textures.
#include <cmath>

#include "gl_internal.h"
#include "gl_pfx.h"
#include "gl_shader_sources.h"

namespace {

struct MaskSource {
    int valid = 0;
    GLuint fbo = 0, rb = 0;
    PfxRect rect{};
    int tex_w = 0, tex_h = 0;
    PfxCentreMask centre{};
};
struct SurfEntry {
    GLuint rb, tex, fbo;
    int w, h;
};
struct MapTarget {
    GLuint tex, fbo;
    int w, h;
};
struct MapProgram {
    GLuint prog;
    int s, src, dst, uv_rect;
};
struct Objects {
    MaskSource src;
    SurfEntry smask[2], sdepth[2];
    MapTarget mask_map, depth_map;
    GLuint mask_prog;
    int mask_v, mask_uv_rect;
    MapProgram mask_map_prog, depth_map_prog;
};
Objects s_pfx_objects{};

bool build_map_program(MapProgram *p, const char *fs) {
    p->prog = build_program_ex(glsl_present_vert, fs, 0);
    if (!p->prog) return false;
    p->s = g_gl.GetUniformLocation(p->prog, "u_s");
    p->src = g_gl.GetUniformLocation(p->prog, "u_src");
    p->dst = g_gl.GetUniformLocation(p->prog, "u_dst");
    p->uv_rect = g_gl.GetUniformLocation(p->prog, "u_uv_rect");
    return true;
}

bool programs_ready(void) {
    Objects &o = s_pfx_objects;
    if (o.depth_map_prog.prog) return true;
    if (!g_glr.have_ctx) return false;
    if (!o.mask_prog) {
        o.mask_prog = build_program_ex(glsl_present_vert, glsl_pfx_const_frag, 0);
        if (!o.mask_prog) return false;
        o.mask_v = g_gl.GetUniformLocation(o.mask_prog, "u_v");
        o.mask_uv_rect = g_gl.GetUniformLocation(o.mask_prog, "u_uv_rect");
    }
    if (!o.mask_map_prog.prog && !build_map_program(&o.mask_map_prog, glsl_pfx_mask_map_frag)) return false;
    return build_map_program(&o.depth_map_prog, glsl_pfx_depth_map_frag);
}

void plain_state(void) {
    g_gl.Disable(GL_BLEND);
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.Disable(GL_DEPTH_TEST);
    g_gl.Disable(GL_STENCIL_TEST);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.BindVertexArray(g_glr.empty_vao);
}

// The entry's framebuffer; true when it exists (remade when the renderbuffer or size changed).
bool entry_fbo(SurfEntry &e, GLuint rb, int w, int h, bool depth) {
    if (e.fbo && e.rb == rb && e.w == w && e.h == h) return true;
    if (depth) {
        if (!e.tex) e.tex = new_texture();
        g_gl.BindTexture(GL_TEXTURE_2D, e.tex);
        g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
        g_gl.BindTexture(GL_TEXTURE_2D, 0);
    } else {
        pfx_tex_alloc(&e.tex, w, h, -1, 0);
    }
    if (!e.fbo) g_gl.GenFramebuffers(1, &e.fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, e.fbo);
    if (depth) {
        g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, e.tex, 0);
    } else {
        g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, e.tex, 0);
        g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    }
    const bool complete = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    e.rb = complete ? rb : 0;
    e.w = w;
    e.h = h;
    return complete;
}

bool map_target(MapTarget &t, int w, int h, int format) {
    if (t.fbo && t.w == w && t.h == h) return true;
    pfx_tex_alloc(&t.tex, w, h, format, 0);
    if (!t.fbo) g_gl.GenFramebuffers(1, &t.fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    const bool complete = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    t.w = complete ? w : 0;
    t.h = complete ? h : 0;
    return complete;
}

void draw_map(const MapTarget &t, const MapProgram &p, GLuint tex, PfxRect rect, int x0, int x1, int h) {
    if (!t.fbo || !tex || x1 <= x0 || h < 1) return;
    plain_state();
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_gl.Viewport(x0, 0, x1 - x0, h);
    g_gl.UseProgram(p.prog);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
    g_gl.Uniform1i(p.s, 0);
    g_gl.Uniform4i(p.src, rect.x0, rect.y0, rect.x1, rect.y1);
    g_gl.Uniform4i(p.dst, x0, x1 - x0, h, 0);
    g_gl.Uniform4f(p.uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    restore_baseline();
}

// The depth-stencil renderbuffer of a presented framebuffer: the scaled surface's or a window
// tile's; 0 for anything else.
GLuint source_renderbuffer(GLuint fbo) {
    if (fbo == g_glr.hr_fbo) return g_glr.hr_rb;
    for (int i = 0; i < hiw_tile_count(); i++) {
        const HiwTile *t = hiw_tile(i);
        if (t && t->framebuffer == fbo) return t->renderbuffer;
    }
    return 0;
}

}  // namespace

void pfx_tex_alloc(GLuint *tex, int w, int h, int format, int linear) {
    if (!tex) return;
    if (!*tex) g_gl.GenTextures(1, tex);
    g_gl.BindTexture(GL_TEXTURE_2D, *tex);
    if (format == 1) g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    else if (format == -2) g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
    else if (format == -1) g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    else g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLint f = linear ? GL_LINEAR : GL_NEAREST;
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
}

void pfx_rect_px(GLuint tex, int tw, int th, int x, int y, int w, int h, PfxRect *rect, int *tex_w, int *tex_h) {
    GLint W = 0, H = 0;
    g_gl.BindTexture(GL_TEXTURE_2D, tex);
    g_gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &W);
    g_gl.GetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &H);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    const float sx = tw > 0 ? (float)W / (float)tw : 0.0f, sy = th > 0 ? (float)H / (float)th : 0.0f;
    if (rect) {
        rect->x0 = (int)std::lrintf((float)x * sx);
        rect->y0 = (int)std::lrintf((float)y * sy);
        rect->x1 = (int)std::lrintf((float)(x + w) * sx);
        rect->y1 = (int)std::lrintf((float)(y + h) * sy);
    }
    if (tex_w) *tex_w = W;
    if (tex_h) *tex_h = H;
}

void postfx_note_source(GLuint fbo, GLuint tex, int tw, int th, int x, int y, int w, int h) {
    MaskSource &s = s_pfx_objects.src;
    s.valid = s.centre.valid = 0;
    if (!(g_glr.bcls_on || pfx_depth_wanted()) || !fbo || !tex || tw <= 0 || th <= 0) return;
    s.rb = source_renderbuffer(fbo);
    if (!s.rb) return;
    pfx_rect_px(tex, tw, th, x, y, w, h, &s.rect, &s.tex_w, &s.tex_h);
    s.valid = 1;
    s.fbo = fbo;
}

PfxMaskSource pfx_mask_source(void) {
    const MaskSource &s = s_pfx_objects.src;
    return PfxMaskSource{s.valid, s.fbo, s.rb, s.rect, s.tex_w, s.tex_h};
}

void postfx_note_centre(GLuint fbo, GLuint rb, PfxRect rect, int tex_w, int tex_h, float x0, float x1) {
    s_pfx_objects.src.centre = PfxCentreMask{fbo && rb ? 1 : 0, fbo, rb, rect, tex_w, tex_h, x0, x1};
}

PfxCentreMask pfx_centre_mask(void) { return s_pfx_objects.src.centre; }

void pfx_sources_invalidate(void) {
    s_pfx_objects.src.valid = 0;
    s_pfx_objects.src.centre.valid = 0;
}

void pfx_surf_mask(int index, GLuint rb, int w, int h, PfxRect rect) {
    Objects &o = s_pfx_objects;
    if (index < 0 || index > 1 || !rb || w < 1 || h < 1 || !programs_ready()) return;
    SurfEntry &e = o.smask[index];
    if (!entry_fbo(e, rb, w, h, false)) return;
    plain_state();
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, e.fbo);
    g_gl.Viewport(rect.x0, rect.y0, rect.x1 - rect.x0, rect.y1 - rect.y0);
    g_gl.UseProgram(o.mask_prog);
    g_gl.Uniform4f(o.mask_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    g_gl.Uniform1f(o.mask_v, 0.0f);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    // Then 1 where the source's stencil has bit 1, leaving the stencil as it is.
    g_gl.Enable(GL_STENCIL_TEST);
    g_gl.StencilMask(0);
    g_gl.StencilFunc(GL_EQUAL, 2, 2);
    g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    g_gl.Uniform1f(o.mask_v, 1.0f);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    g_gl.StencilMask(0xFF);
    restore_baseline();
}

void pfx_surf_depth(int index, GLuint src_fbo, GLuint rb, int w, int h) {
    if (index < 0 || index > 1 || !src_fbo || !rb || w < 1 || h < 1 || !g_glr.have_ctx) return;
    SurfEntry &e = s_pfx_objects.sdepth[index];
    if (!entry_fbo(e, rb, w, h, true)) return;
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
    g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, e.fbo);
    g_gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

int pfx_map_targets(int w, int h) {
    Objects &o = s_pfx_objects;
    if (!g_glr.have_ctx || w < 1 || h < 1) return 0;
    const bool mask = map_target(o.mask_map, w, h, -1);
    return map_target(o.depth_map, w, h, -2) && mask ? 1 : 0;
}

GLuint pfx_map_texture(int depth) { return depth ? s_pfx_objects.depth_map.tex : s_pfx_objects.mask_map.tex; }

void pfx_mask_map(int index, PfxRect rect, int x0, int x1, int h) {
    Objects &o = s_pfx_objects;
    if (index < 0 || index > 1 || !programs_ready()) return;
    draw_map(o.mask_map, o.mask_map_prog, o.smask[index].tex, rect, x0, x1, h);
}

void pfx_depth_map(int index, PfxRect rect, int x0, int x1, int h) {
    Objects &o = s_pfx_objects;
    if (index < 0 || index > 1 || !programs_ready()) return;
    draw_map(o.depth_map, o.depth_map_prog, o.sdepth[index].tex, rect, x0, x1, h);
}

void pfx_forget(void) {
    s_pfx_objects = Objects{};
    pfx_run_forget();
}
