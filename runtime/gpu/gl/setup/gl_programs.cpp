// Compiling and linking the programs, complete framebuffers, the textured program's textures
// and the three option uniforms.
#include <cstdio>
#include <string>

#include "gl_internal.h"

// Returns a shader the caller must delete, or 0 with the log printed. The null length array means
// source has to end in a zero byte.
GLuint compile_shader(GLenum type, const char *source) {
    GLuint sh = g_gl.CreateShader(type);
    if (!sh) return 0;
    g_gl.ShaderSource(sh, 1, &source, nullptr);
    g_gl.CompileShader(sh);
    GLint ok = 0;
    g_gl.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok) return sh;
    char log[1025] = {};
    g_gl.GetShaderInfoLog(sh, 1024, nullptr, log);
    std::printf("psxzorvek: GL shader compile failed: %s\n", log);
    g_gl.DeleteShader(sh);
    return 0;
}

GLuint build_program_ex(const char *vs, const char *fs, int dual_source) { return build_program_gs(vs, nullptr, fs, dual_source); }

// Returns a linked program the caller owns, or 0 when a stage or the link fails. A null gs leaves
// the geometry stage out.
GLuint build_program_gs(const char *vs, const char *gs, const char *fs, int dual_source) {
    GLuint v = compile_shader(GL_VERTEX_SHADER, vs);
    if (!v) return 0;
    GLuint g = gs ? compile_shader(GL_GEOMETRY_SHADER, gs) : 0;
    // A geometry shader that was asked for but failed skips this compile, so f is 0 and both
    // failures share the clean-up below.
    GLuint f = !gs || g ? compile_shader(GL_FRAGMENT_SHADER, fs) : 0;
    if (!f) {
        g_gl.DeleteShader(v);
        if (g) g_gl.DeleteShader(g);
        return 0;
    }
    GLuint prog = g_gl.CreateProgram();
    g_gl.AttachShader(prog, v);
    if (g) g_gl.AttachShader(prog, g);
    g_gl.AttachShader(prog, f);
    // These bindings take effect only at the next link, so they must precede LinkProgram. Both
    // outputs go to colour number 0: index 0 is the source colour, index 1 the second source that
    // blending can use as a factor.
    if (dual_source) {
        g_gl.BindFragDataLocationIndexed(prog, 0, 0, "frag");
        g_gl.BindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    g_gl.LinkProgram(prog);
    // Attached shaders are only marked for deletion here; the driver frees them when the program
    // goes, so the program stays usable.
    g_gl.DeleteShader(v);
    if (g) g_gl.DeleteShader(g);
    g_gl.DeleteShader(f);
    GLint ok = 0;
    g_gl.GetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) return prog;
    char log[1025] = {};
    g_gl.GetProgramInfoLog(prog, 1024, nullptr, log);
    std::printf("psxzorvek: GL program link failed: %s\n", log);
    // DeleteProgram is an optional entry and may be null.
    if (g_gl.DeleteProgram) g_gl.DeleteProgram(prog);
    return 0;
}

GLuint build_program_defines(const char *vs, const char *gs, const char *fs, const char *defines, int dual_source) {
    // The defines go after the #version line, which must stay first.
    const std::string src(fs);
    // For a source starting with "#version 330 core" and a newline, eol is 17, so the first 18
    // characters stay in front of the defines. The defines need their own final newline, or they
    // would run into the next source line. A source without a newline gives 0.
    const size_t eol = src.find('\n');
    if (eol == std::string::npos) return 0;
    const std::string defined = src.substr(0, eol + 1) + defines + src.substr(eol + 1);
    return build_program_gs(vs, gs, defined.c_str(), dual_source);
}

// Only the fragment stage sees the define, and the two blend outputs are always bound.
GLuint build_plain_variant(const char *vs, const char *gs, const char *fs) {
    return build_program_defines(vs, gs, fs, "#define TEX_PLAIN 1\n", 1);
}

// A depth_stencil of 0 makes a colour-only framebuffer. On failure *fbo still holds the new name,
// which the caller has to delete, and either way framebuffer 0 is bound on return.
int make_fbo(GLuint *fbo, GLuint colour, GLuint depth_stencil) {
    g_gl.GenFramebuffers(1, fbo);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, *fbo);
    g_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    if (depth_stencil)
        g_gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_stencil);
    // The check applies to the bound framebuffer, so it has to come before the unbind.
    g_glr.last_fbo_status = g_gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (g_glr.last_fbo_status == GL_FRAMEBUFFER_COMPLETE) return 1;
    std::printf("psxzorvek: GL FBO incomplete (0x%X)\n", (unsigned)g_glr.last_fbo_status);
    return 0;
}

int make_colour_depth_target(int w, int h, GLuint *tex, GLuint *rb, GLuint *fbo) {
    // Clears errors left by earlier calls, so that the checks at the end speak for this allocation
    // alone.
    drain_gl_errors();
    *tex = rgba_texture(w, h);
    g_gl.GenRenderbuffers(1, rb);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, *rb);
    g_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // Stops at the first failure: if the storage could not be allocated, make_fbo is not run and
    // *fbo is not written, while *tex and *rb already hold names the caller must release.
    return g_gl.GetError() == GL_NO_ERROR && make_fbo(fbo, *tex, *rb) && g_gl.GetError() == GL_NO_ERROR;
}

// The program that tex_u describes must be in use, because Uniform1i writes to the current
// program.
void bind_textured_resources(GLuint vram_tex, GLuint palette_tex, GLuint hd_tex) {
    g_gl.ActiveTexture(GL_TEXTURE0);
    g_gl.BindTexture(GL_TEXTURE_2D, vram_tex);
    g_gl.Uniform1i(g_glr.tex_u.vram, 0);
    g_gl.ActiveTexture(GL_TEXTURE1);
    g_gl.BindTexture(GL_TEXTURE_2D, palette_tex);
    g_gl.Uniform1i(g_glr.tex_u.palette, 1);
    g_gl.ActiveTexture(GL_TEXTURE2);
    // Without a replacement texture, up_tex takes unit 2 in its place.
    g_gl.BindTexture(GL_TEXTURE_2D, hd_tex ? hd_tex : g_glr.up_tex);
    g_gl.Uniform1i(g_glr.tex_u.hd_texture, 2);
    // Later texture binds that do not choose a unit expect to land on unit 0.
    g_gl.ActiveTexture(GL_TEXTURE0);
}

// Locations belong to one linked program, so this has to run after the programs are built and
// again whenever one is rebuilt. The structs are filled by position, so the names must follow the
// order of their fields.
void lookup_uniforms(void) {
    GlRenderer &r = g_glr;
    // A program that was not built gives -1, the same answer as a uniform the linker dropped, and
    // OpenGL ignores writes to location -1.
    auto loc = [](GLuint prog, const char *name) { return prog ? g_gl.GetUniformLocation(prog, name) : -1; };
    r.geo_u = GeoUniforms{loc(r.geo_prog, "u_shift"),  loc(r.geo_prog, "u_xoff"),    loc(r.geo_prog, "u_xhalf"),
                          loc(r.geo_prog, "u_xscale"), loc(r.geo_prog, "u_xcenter"), loc(r.geo_prog, "u_zbias"),
                          loc(r.geo_prog, "u_dither"), loc(r.geo_prog, "u_accurate"), loc(r.geo_prog, "u_bcls"),
                          loc(r.geo_prog, "u_badd"), loc(r.geo_prog, "u_scale"), loc(r.geo_prog, "u_semimode")};
    auto tex = [&loc](GLuint p) {
        return TexUniforms{loc(p, "u_shift"),    loc(p, "u_xoff"),     loc(p, "u_xhalf"),     loc(p, "u_xscale"),
                           loc(p, "u_xcenter"),  loc(p, "u_zbias"),    loc(p, "u_dither"),    loc(p, "u_accurate"),
                           loc(p, "u_bcls"),     loc(p, "u_vram"),     loc(p, "u_palette"),   loc(p, "u_hd_texture"),
                           loc(p, "u_semipass"), loc(p, "u_semimode"), loc(p, "u_maskset"),   loc(p, "u_aniso"),
                           loc(p, "u_scale")};
    };
    // tex_u is the set that bind_textured_resources writes through and starts out as the full
    // program's; tex_full_u and tex_plain_u stay tied to their own programs for the option
    // setters.
    r.tex_u = r.tex_full_u = tex(r.tex_prog);
    r.tex_plain_u = tex(r.tex_plain_prog);
    for (int hi = 0; hi < 2; hi++) {
        GLuint p = hi ? r.blit_hi_prog : r.blit_prog;
        (hi ? r.blit_hi_u : r.blit_u) =
            BlitUniforms{loc(p, "u_shift"),    loc(p, "u_xoff"),    loc(p, "u_xhalf"),   loc(p, "u_src"),
                         loc(p, "u_stp_pass"), loc(p, "u_src_div"), loc(p, "u_src_off"), loc(p, "u_maskset")};
    }
    r.pack_u_hr = loc(r.pack_prog, "u_hr");
    r.pack_u_scale = loc(r.pack_prog, "u_scale");
    r.stencil_u_src = loc(r.stencil_prog, "u_src");
    r.stencil_u_off = loc(r.stencil_prog, "u_off");
}

namespace {
// Sets one int uniform on each given program, leaving the bound program as it was.
void set_int_on(const GLuint *progs, const int *locs, int n, int value) {
    GLint saved = 0;
    // Uniform1i needs its program in use, so the caller's program is saved here and restored at
    // the end; a saved 0 simply leaves none in use.
    g_gl.GetIntegerv(GL_CURRENT_PROGRAM, &saved);
    for (int i = 0; i < n; i++) {
        // Skips programs that were not built and those without this uniform.
        if (!progs[i] || locs[i] < 0) continue;
        g_gl.UseProgram(progs[i]);
        g_gl.Uniform1i(locs[i], value);
    }
    g_gl.UseProgram((GLuint)saved);
}
}  // namespace

void lod_apply_uniforms(void) {
    const GLuint progs[1] = {g_glr.tex_prog};
    const int locs[1] = {g_glr.tex_full_u.aniso};
    set_int_on(progs, locs, 1, g_glr.tex_aniso);
}

void accurate_apply_uniforms(void) {
    // Programs and locations are paired by index, so both arrays must keep the same order.
    const GLuint progs[3] = {g_glr.tex_prog, g_glr.tex_plain_prog, g_glr.geo_prog};
    const int locs[3] = {g_glr.tex_full_u.accurate, g_glr.tex_plain_u.accurate, g_glr.geo_u.accurate};
    set_int_on(progs, locs, 3, g_glr.accurate_blend);
}

void dither_apply_uniforms(void) {
    const GLuint progs[3] = {g_glr.geo_prog, g_glr.tex_prog, g_glr.tex_plain_prog};
    const int locs[3] = {g_glr.geo_u.dither, g_glr.tex_full_u.dither, g_glr.tex_plain_u.dither};
    set_int_on(progs, locs, 3, g_glr.dither_mode);
}

void drain_gl_errors(void) {
    // GetError hands back one recorded error per call, hence the loop. The limit of 64 keeps it
    // from spinning forever when the driver goes on reporting errors, as it may after losing the
    // context.
    for (int i = 0; i < 64 && g_gl.GetError() != GL_NO_ERROR; i++) {
    }
}
