// The program of the wide surfaces' feedback copy, built on first use.
#include "gl_internal.h"
#include "gl_shader_sources.h"

namespace {
// The program id and its uniform locations, set together by ready(). prog 0 means not built, and
// the locations count only while prog is non-zero.
struct FeedbackProgram {
    GLuint prog;
    int src, scale, src_scale, delta, accurate, raw, mod, weight;
};
FeedbackProgram s_fp{};

// A failed build leaves prog at 0, so the next draw tries again.
int ready(void) {
    if (s_fp.prog) return 1;
    FeedbackProgram &p = s_fp;
    p.prog = build_program_ex(glsl_fullscreen_vert, glsl_wide_feedback_frag, 0);
    if (!p.prog) return 0;
    p.src = g_gl.GetUniformLocation(p.prog, "u_src");
    p.scale = g_gl.GetUniformLocation(p.prog, "u_scale");
    p.src_scale = g_gl.GetUniformLocation(p.prog, "u_src_scale");
    p.delta = g_gl.GetUniformLocation(p.prog, "u_delta");
    p.accurate = g_gl.GetUniformLocation(p.prog, "u_accurate");
    p.raw = g_gl.GetUniformLocation(p.prog, "u_raw");
    p.mod = g_gl.GetUniformLocation(p.prog, "u_mod");
    p.weight = g_gl.GetUniformLocation(p.prog, "u_weight");
    return 1;
}
}  // namespace

int wide_feedback_draw(GLuint src_tex, int src_scale, int scale, float dx, float dy, int raw, int r, int g, int b,
                       int semi) {
    if (!ready()) return 0;
    g_gl.UseProgram(s_fp.prog);
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, src_tex);
    g_gl.Uniform1i(s_fp.src, 0);
    g_gl.Uniform1i(s_fp.scale, scale);
    g_gl.Uniform1i(s_fp.src_scale, src_scale);
    g_gl.Uniform2f(s_fp.delta, dx, dy);
    g_gl.Uniform1i(s_fp.accurate, g_glr.accurate_blend);
    g_gl.Uniform1i(s_fp.raw, raw ? 1 : 0);
    // Only the low 8 bits of each channel pass, as 0..255 and not 0..1: 0x1FF arrives as 255.0.
    g_gl.Uniform3f(s_fp.mod, (float)(r & 0xFF), (float)(g & 0xFF), (float)(b & 0xFF));
    g_gl.Uniform1f(s_fp.weight, semi == 0 ? 0.5f : semi == 3 ? 0.25f : 1.0f);
    // A negative semi draws opaque with weight 1. The blend state set here is left as it is on
    // return.
    if (semi >= 0) apply_psx_blend(semi);
    else g_gl.Disable(GL_BLEND);
    g_gl.BindVertexArray(g_glr.empty_vao);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);
    g_gl.BindVertexArray(0);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.UseProgram(0);
    return 1;
}

// Needs the context current. The reset makes the next draw build the program again.
void wide_feedback_release(void) {
    if (s_fp.prog) g_gl.DeleteProgram(s_fp.prog);
    s_fp = FeedbackProgram{};
}

// Makes no GL call, so it also works once the context and its program are gone.
void wide_feedback_forget(void) { s_fp = FeedbackProgram{}; }
