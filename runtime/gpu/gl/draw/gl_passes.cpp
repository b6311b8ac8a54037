// The console's four blend equations, the mask bit (colour alpha, mirrored in stencil bit 0 so
// that mask checking is a stencil test), texels that blend only when their STP bit is set, and
// the bloom-source mark in stencil bit 1.
#include "gl_internal.h"

// The programs hand blending a source already scaled as the console scales it (halved, or
// quartered in 5-bit steps), so that the stored colour of every pixel stays inside the step of
// its 5-bit value whatever was blended there before: only the destination is scaled here, and
// the constant half is 127/255 so that a half-step never rounds up into the next step.
void apply_psx_blend(int mode) {
    g_gl.Enable(GL_BLEND);
    switch (mode & 3) {
    case 0: {
        const float c = g_glr.accurate_blend ? 127.0f / 255.0f : 0.5f;
        g_gl.BlendColor(c, c, c, c);
        g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        g_gl.BlendFuncSeparate(GL_ONE, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
        break;
    }
    case 2:
        g_gl.BlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        g_gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    default:
        g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        g_gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        break;
    }
}

namespace {
void blend_dual_source(void) {
    g_gl.Enable(GL_BLEND);
    g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    g_gl.BlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
}

// Stencil bit 0 under a colour pass: with mask checking only unmasked pixels pass, and those
// get bit 0 inverted (set) when invert is on; without it the reference is written.
void stencil_bit0(int check, int invert_or_ref) {
    g_gl.Enable(GL_STENCIL_TEST);
    g_gl.StencilMask(1);
    if (check) {
        g_gl.StencilFunc(GL_EQUAL, 0, 1);
        g_gl.StencilOp(GL_KEEP, GL_KEEP, invert_or_ref ? GL_INVERT : GL_KEEP);
    } else {
        g_gl.StencilFunc(GL_ALWAYS, invert_or_ref, 1);
        g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void semipass(int pass) { g_gl.Uniform1i(g_glr.tex_u.semipass, pass); }

// Stencil bit 1 only, colour untouched.
void bloom_stencil(int ref) {
    g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    g_gl.Disable(GL_BLEND);
    g_gl.Enable(GL_STENCIL_TEST);
    g_gl.StencilMask(2);
    g_gl.StencilFunc(GL_ALWAYS, ref, 255);
    g_gl.StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}
}  // namespace

void set_mask_stencil(int set, int check) { stencil_bit0(check, set); }

void tex_draw_passes_ex(int n, int q, int m, int k, int stale_flag, int bloom3d) {
    GlRenderer &r = g_glr;
    const TexUniforms &u = r.tex_u;
    g_gl.Uniform1i(u.semimode, q < 0 ? 0 : q);
    if (q < 0) {
        g_gl.Disable(GL_BLEND);
        if (k) {
            stencil_bit0(1, m);
            semipass(0);
            g_gl.DrawArrays(GL_TRIANGLES, 0, n);
            // Texels with STP set carry bit 15 where set-mask left the stencil clear.
            g_gl.ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            stencil_bit0(1, 1);
            semipass(2);
            g_gl.DrawArrays(GL_TRIANGLES, 0, n);
            g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else {
            stencil_bit0(0, m);
            semipass(0);
            g_gl.DrawArrays(GL_TRIANGLES, 0, n);
            if (!m && stale_flag) r.stencil_valid = 0;
        }
    } else if (q == 4 && !k) {
        blend_dual_source();
        if (m) {
            stencil_bit0(0, 1);
        } else {
            g_gl.Disable(GL_STENCIL_TEST);
            if (stale_flag) r.stencil_valid = 0;
        }
        semipass(0);
        g_gl.DrawArrays(GL_TRIANGLES, 0, n);
    } else {
        g_gl.Disable(GL_BLEND);
        if (k) stencil_bit0(1, m);
        else stencil_bit0(0, m);
        semipass(1);
        g_gl.DrawArrays(GL_TRIANGLES, 0, n);
        apply_psx_blend(q);
        if (k) stencil_bit0(1, 1);
        else stencil_bit0(0, 1);
        semipass(2);
        g_gl.DrawArrays(GL_TRIANGLES, 0, n);
    }
    if (r.bcls_on && !r.fg_drawing) {
        if (q >= 0 || bloom3d == 1) {
            bloom_stencil(2);
            g_gl.Uniform1i(u.bcls, 1);
            g_gl.DrawArrays(GL_TRIANGLES, 0, n);
        } else {
            bloom_stencil(0);
            g_gl.Uniform1i(u.bcls, 2);
            g_gl.DrawArrays(GL_TRIANGLES, 0, n);
            if (bloom3d < 0) {
                bloom_stencil(2);
                g_gl.Uniform1i(u.bcls, 1);
                g_gl.DrawArrays(GL_TRIANGLES, 0, n);
            }
        }
        g_gl.Uniform1i(u.bcls, 0);
        g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
}

void geo_bloom_pass(GLenum mode, int first, int n, int semi, int bloom3d, int set_mask) {
    GlRenderer &r = g_glr;
    const GeoUniforms &u = r.geo_u;
    auto mark = [&](int additive) {
        bloom_stencil(2);
        g_gl.Uniform1i(u.badd, additive);
        g_gl.Uniform1i(u.bcls, 1);
        g_gl.DrawArrays(mode, first, n);
    };
    auto clear = [&]() {
        bloom_stencil(0);
        g_gl.Uniform1i(u.badd, 0);
        g_gl.Uniform1i(u.bcls, 2);
        g_gl.DrawArrays(mode, first, n);
    };
    if (semi >= 0) {
        mark(semi == 1 || semi == 3);
    } else if (bloom3d == 1) {
        mark(0);
    } else if (bloom3d == 0) {
        clear();
    } else {
        clear();
        mark(0);
    }
    // Back to the colour state of the flush.
    g_gl.Uniform1i(u.bcls, 0);
    g_gl.Uniform1i(u.badd, 0);
    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (semi >= 0) apply_psx_blend(semi);
    else g_gl.Disable(GL_BLEND);
    set_mask_stencil(set_mask, r.mask_check);
}
