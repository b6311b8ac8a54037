// The OpenXR callbacks' drawing: an eye of the published stereo pair or the window picture into
// a swapchain image, the overlay surfaces into an eye, and the colour program that applies the
// present's gamma and decodes sRGB for a linear swapchain. Each saves the GL state it changes
// and puts it back, so it can run in the middle of the renderer's own frame.
#include <cmath>

#include "gl_internal.h"
#include "gl_present_internal.h"
#include "gl_present_thread.h"
#include "gl_renderer.h"
#include "gl_shader_sources.h"
#include "gl_xr.h"

namespace {

// prog 0 means not built. GL ignores a uniform set at location -1, so a name absent from the
// program does no harm.
struct ColorProgram {
    GLuint prog = 0;
    int tex = -1, linear = -1, gamma = -1, uv_rect = -1;
};
ColorProgram s_xr_color;
int s_xr_color_prog_failed;   // 1 once a build failed (not retried each frame)
// Holds a copy of the window picture for the colour program; made on the first copy that needs it.
GLuint s_xr_native_tex;
// Made on first use by openxr_surface_draw. The two textures are generated together, so a non-zero
// first one stands for both.
GLuint s_xr_surface_program, s_xr_surface_vao, s_xr_surface_vbo, s_xr_surface_tex[2];
int s_xr_surface_u_tex = -1;

PsxOpenXrStats status(void) {
    PsxOpenXrStats s;
    psx_openxr_stats(&s);
    return s;
}

GLint get_int(GLenum name) {
    GLint v = 0;
    g_gl.GetIntegerv(name, &v);
    return v;
}

void set_enabled(GLenum cap, GLboolean on) {
    if (on) g_gl.Enable(cap);
    else g_gl.Disable(cap);
}

// The capabilities a draw switches off, and the values to put back.
struct Caps {
    // Six is the longest list passed in this file (openxr_surface_draw). save_and_disable does not
    // check the bound, so a longer list needs a larger kMax.
    static constexpr int kMax = 6;
    GLenum cap[kMax];
    GLboolean was[kMax];
    int n = 0;
    void save_and_disable(std::initializer_list<GLenum> caps) {
        for (GLenum c : caps) {
            cap[n] = c;
            was[n] = g_gl.IsEnabled(c);
            g_gl.Disable(c);
            n++;
        }
    }
    void restore(void) const {
        for (int i = 0; i < n; i++) set_enabled(cap[i], was[i]);
    }
};

// A framebuffer drawing into target, bound for drawing; 0 in fbo when incomplete.
GLuint target_framebuffer(GLuint target) {
    // A new framebuffer is made on every call and its id is returned without a completeness test.
    // The callers check the status and delete it. The read binding is not touched.
    GLuint fbo = 0;
    g_gl.GenFramebuffers(1, &fbo);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, fbo);
    g_gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    return fbo;
}

// Acts on the texture bound to the active unit. GL's default minifying filter expects mipmaps, and
// a texture with level 0 only would count as incomplete under it.
void clamp_linear(GLenum filter) {
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)filter);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

struct V3 {
    double x, y, z;
};
V3 add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 scale(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 of(const float p[3]) { return {p[0], p[1], p[2]}; }

// v rotated by the quaternion (x, y, z, w); conjugate turns the other way.
V3 rotate(const float q[4], V3 v, bool conjugate) {
    // Computes v + w*t + u x t with t = 2(u x v), which is a pure rotation only for a unit
    // quaternion. A quarter turn about y, (0, 0.7071, 0, 0.7071), takes (1, 0, 0) to (0, 0, -1).
    const double k = conjugate ? -1.0 : 1.0;
    const V3 u = {k * q[0], k * q[1], k * q[2]};
    const V3 t = scale(cross(u, v), 2.0);
    return add(add(v, scale(t, q[3])), cross(u, t));
}

// The six vertices (clip x, y, z, w, then u, v) of a surface seen from an eye; false to skip it.
bool surface_vertices(const PsxOpenXrSurface &s, const PsxOpenXrStats &st, uint32_t eye, float out[6][6]) {
    const float *fov = st.fov_lrud[eye];
    // The angles are in radians, in the order left, right, up, down.
    const double tl = std::tan(fov[0]), tr = std::tan(fov[1]), tu = std::tan(fov[2]), td = std::tan(fov[3]);
    // Keeps both divisors of the projection below positive; a NaN angle fails the comparison too.
    if (!(tr > tl && tu > td)) return false;
    const V3 pos = of(s.position);
    V3 right, up;
    if (!(s.flags & kOpenXrSurfaceBillboard)) {
        right = rotate(s.orientation, {1, 0, 0}, false);
        up = rotate(s.orientation, {0, 1, 0}, false);
    } else {
        // A billboard faces the point midway between the eyes, not the eye being drawn, so both
        // eyes see one and the same plane.
        const V3 mid = scale(add(of(st.eye[0].position_m), of(st.eye[1].position_m)), 0.5);
        const V3 d = sub(mid, pos);
        const double len2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // 0.0004 is 0.02 m squared: closer than that, the direction to the viewer is not usable
        // and the surface is skipped.
        if (!std::isfinite(len2) || len2 < 0.0004) return false;
        const V3 n = scale(d, 1.0 / std::sqrt(len2));
        // h is the horizontal part of the facing direction. right stays level, so the panel never
        // rolls: n = (0, 0, 1) gives right (1, 0, 0) and up (0, 1, 0). Straight above or below the
        // viewer h nears 0, and the x axis stands in to avoid dividing by it.
        const double h = std::sqrt(n.x * n.x + n.z * n.z);
        right = h > 0.0001 ? V3{n.z / h, 0, -n.x / h} : V3{1, 0, 0};
        up = cross(n, right);
    }
    // Two triangles over the unit square; (0, 0) is the corner at minus right and minus up, (1, 1)
    // the opposite one.
    static const float kCorner[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    const V3 eye_pos = of(st.eye[eye].position_m);
    for (int i = 0; i < 6; i++) {
        const double u = kCorner[i][0], v = kCorner[i][1];
        const V3 corner = add(pos, add(scale(right, (u - 0.5) * s.width_m), scale(up, (v - 0.5) * s.height_m)));
        // The conjugate undoes the eye's rotation and so brings the offset from world into eye
        // space, where -z is ahead.
        const V3 c = rotate(st.eye[eye].orientation_xyzw, sub(corner, eye_pos), true);
        // One corner less than 0.02 m ahead, or behind the eye, drops the whole surface. This
        // keeps w positive for every vertex that is drawn.
        if (!std::isfinite(c.z) || c.z >= -0.02) return false;
        // An off-centre projection; GL divides by w = -z afterwards. With tl = -1, tr = 0.5 and z
        // = -2 the right edge lies at x = 1: (2 * 1 + (-0.5) * (-2)) / 1.5 = 2, and 2 / 2 = 1, the
        // clip edge. The depth of 0 is harmless since the depth test is off.
        const float vert[6] = {(float)((2 * c.x + (tl + tr) * c.z) / (tr - tl)),
                               (float)((2 * c.y + (tu + td) * c.z) / (tu - td)), 0.0f, (float)-c.z, (float)u, (float)v};
        for (int k = 0; k < 6; k++) out[i][k] = vert[k];
    }
    return true;
}

// Unlike the colour program, a failed build is not remembered here and is tried again on the next
// call.
int surface_program(void) {
    if (s_xr_surface_program) return 1;
    s_xr_surface_program = build_program_ex(glsl_xr_surface_vert, glsl_xr_surface_frag, 0);
    if (!s_xr_surface_program) return 0;
    s_xr_surface_u_tex = g_gl.GetUniformLocation(s_xr_surface_program, "u_tex");
    return 1;
}

// Builds the colour program when missing; 1 when it exists.
int openxr_color_program(void) {
    if (s_xr_color.prog) return 1;
    // A failure holds until xr_draw_release clears the flag.
    if (s_xr_color_prog_failed) return 0;
    const GLuint p = build_program_ex(glsl_xr_color_vert, glsl_xr_color_frag, 0);
    if (!p) {
        s_xr_color_prog_failed = 1;
        return 0;
    }
    s_xr_color.prog = p;
    s_xr_color.tex = g_gl.GetUniformLocation(p, "u_tex");
    s_xr_color.linear = g_gl.GetUniformLocation(p, "u_linear");
    s_xr_color.gamma = g_gl.GetUniformLocation(p, "u_gamma");
    s_xr_color.uv_rect = g_gl.GetUniformLocation(p, "u_uv_rect");
    return 1;
}

// texture over a width x height viewport of the bound draw framebuffer: flipped vertically when
// flip is set, the present gamma applied, decoded from sRGB when linear is set.
int openxr_color_draw(GLuint texture, int width, int height, int flip, float gamma, int linear) {
    // Everything changed below is read first. The active unit has to be read before unit 0 is
    // selected, and the texture binding after it, since bindings belong to a unit.
    const GLint prog = get_int(GL_CURRENT_PROGRAM), vao = get_int(GL_VERTEX_ARRAY_BINDING);
    const GLint unit = get_int(GL_ACTIVE_TEXTURE);
    GLint viewport[4], mask[4];
    g_gl.GetIntegerv(GL_VIEWPORT, viewport);
    g_gl.GetIntegerv(GL_COLOR_WRITEMASK, mask);
    g_gl.ActiveTexture(GL_TEXTURE0);
    const GLint bound = get_int(GL_TEXTURE_BINDING_2D);
    g_gl.BindTexture(GL_TEXTURE_2D, texture);
    // Filters belong to the texture object, not the context, so the caller's texture would keep
    // GL_LINEAR if its own values were not put back.
    GLint min_filter = 0, mag_filter = 0;
    g_gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    g_gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    Caps caps;
    // Scissor test and sRGB writes are not in this list: both callers have switched them off
    // before they get here.
    caps.save_and_disable({GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE});

    g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_gl.Viewport(0, 0, width, height);
    g_gl.UseProgram(s_xr_color.prog);
    g_gl.Uniform1i(s_xr_color.tex, 0);
    g_gl.Uniform1i(s_xr_color.linear, linear);
    g_gl.Uniform1f(s_xr_color.gamma, gamma);
    // The two cases differ in swapping the second and fourth value. The eye copy passes flip 1,
    // the window copy 0.
    if (flip) g_gl.Uniform4f(s_xr_color.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    else g_gl.Uniform4f(s_xr_color.uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    // The callers make sure that present_vao and the program exist before they call.
    g_gl.BindVertexArray(g_glr.present_vao);
    g_gl.DrawArrays(GL_TRIANGLES, 0, 3);

    // Must come before the former texture is bound again, as these calls act on whatever is bound.
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_filter);
    caps.restore();
    // The former texture goes back to unit 0 before the former unit is selected; the other way
    // round it would land on the wrong unit.
    g_gl.BindTexture(GL_TEXTURE_2D, (GLuint)bound);
    g_gl.ActiveTexture((GLenum)unit);
    g_gl.UseProgram((GLuint)prog);
    g_gl.BindVertexArray((GLuint)vao);
    g_gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    g_gl.ColorMask(mask[0] != 0, mask[1] != 0, mask[2] != 0, mask[3] != 0);
    return 1;
}

}  // namespace

// Draws the overlays into the pair's own framebuffer for the eye, not into a swapchain image, so
// openxr_copy_eye carries them along. Returns 1 when no surface is set, whatever the eye, and 0
// when the program or the pair is not available.
int openxr_surface_draw(uint32_t eye) {
    PsxOpenXrSurface surf[2];
    const int have[2] = {psx_openxr_surface_get(0, &surf[0]), psx_openxr_surface_get(1, &surf[1])};
    if (!have[0] && !have[1]) return 1;
    // eye indexes the two-element arrays of the pair and the stats from here on.
    if (eye > 1) return 0;
    const PsxOpenXrStats st = status();

    const GLint prog = get_int(GL_CURRENT_PROGRAM), vao = get_int(GL_VERTEX_ARRAY_BINDING);
    const GLint array_buffer = get_int(GL_ARRAY_BUFFER_BINDING), unit = get_int(GL_ACTIVE_TEXTURE);
    g_gl.ActiveTexture(GL_TEXTURE0);
    const GLint bound = get_int(GL_TEXTURE_BINDING_2D), draw_fb = get_int(GL_DRAW_FRAMEBUFFER_BINDING);
    GLint viewport[4], mask[4];
    g_gl.GetIntegerv(GL_VIEWPORT, viewport);
    g_gl.GetIntegerv(GL_COLOR_WRITEMASK, mask);
    const GLint blend[6] = {get_int(GL_BLEND_SRC_RGB),       get_int(GL_BLEND_DST_RGB),
                            get_int(GL_BLEND_SRC_ALPHA),     get_int(GL_BLEND_DST_ALPHA),
                            get_int(GL_BLEND_EQUATION_RGB),  get_int(GL_BLEND_EQUATION_ALPHA)};
    // The unpack state steers how TexImage2D reads memory, and the upload below needs its own
    // values.
    const GLint unpack[5] = {get_int(GL_UNPACK_ALIGNMENT), get_int(GL_PIXEL_UNPACK_BUFFER_BINDING),
                             get_int(GL_UNPACK_ROW_LENGTH), get_int(GL_UNPACK_SKIP_ROWS), get_int(GL_UNPACK_SKIP_PIXELS)};
    Caps caps;
    caps.save_and_disable({GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_FRAMEBUFFER_SRGB});

    GlXrStereoPair pair;
    int result = 0;
    if (surface_program() && gl_xr_published_pair(&pair)) {
        if (!s_xr_surface_vao) g_gl.GenVertexArrays(1, &s_xr_surface_vao);
        if (!s_xr_surface_vbo) g_gl.GenBuffers(1, &s_xr_surface_vbo);
        if (!s_xr_surface_tex[0]) g_gl.GenTextures(2, s_xr_surface_tex);
        p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, pair.fbo[eye]);
        g_gl.Viewport(0, 0, pair.w, pair.h);
        g_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        g_gl.Enable(GL_BLEND);
        // Colour is blended by source alpha, while alpha adds up as coverage: 0.5 over 0.5 gives
        // 0.5 + 0.5 * 0.5 = 0.75.
        g_gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        g_gl.BlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        g_gl.UseProgram(s_xr_surface_program);
        g_gl.Uniform1i(s_xr_surface_u_tex, 0);
        g_gl.BindVertexArray(s_xr_surface_vao);
        // Has to be bound before the attribute pointers are set, because each pointer records the
        // buffer bound at that moment.
        g_gl.BindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
        // A vertex is six floats, 24 bytes: four for the clip position, then u and v from byte 16.
        g_gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, nullptr);
        g_gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void *>(16));
        g_gl.EnableVertexAttribArray(0);
        g_gl.EnableVertexAttribArray(1);
        // With an unpack buffer bound, GL would take the pixel pointer as an offset into that
        // buffer.
        g_gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        // The rows are read tightly packed, with no padding, skipped rows or skipped pixels.
        g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        g_gl.PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        g_gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        for (int i = 0; i < 2; i++) {
            float verts[6][6];
            // A surface that is not set or cannot be projected is passed over, and the call still
            // reports success.
            if (!have[i] || !surface_vertices(surf[i], st, eye, verts)) continue;
            g_gl.BindTexture(GL_TEXTURE_2D, s_xr_surface_tex[i]);
            // The pixels are uploaded again on every draw. Slot 1 is drawn after slot 0 and covers
            // it where they overlap, whichever is nearer, as there is no depth test.
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)surf[i].width, (GLsizei)surf[i].height, 0, GL_RGBA,
                            GL_UNSIGNED_BYTE, surf[i].pixels);
            clamp_linear(GL_LINEAR);
            g_gl.BufferData(GL_ARRAY_BUFFER, sizeof verts, verts, GL_STREAM_DRAW);
            g_gl.DrawArrays(GL_TRIANGLES, 0, 6);
        }
        result = 1;
    }

    // Also undoes the GL_BLEND enabled above, since the saved value is from before the draw.
    caps.restore();
    g_gl.PixelStorei(GL_UNPACK_ALIGNMENT, unpack[0]);
    g_gl.BindBuffer(GL_PIXEL_UNPACK_BUFFER, (GLuint)unpack[1]);
    g_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, unpack[2]);
    g_gl.PixelStorei(GL_UNPACK_SKIP_ROWS, unpack[3]);
    g_gl.PixelStorei(GL_UNPACK_SKIP_PIXELS, unpack[4]);
    g_gl.BlendFuncSeparate((GLenum)blend[0], (GLenum)blend[1], (GLenum)blend[2], (GLenum)blend[3]);
    g_gl.BlendEquationSeparate((GLenum)blend[4], (GLenum)blend[5]);
    g_gl.ColorMask(mask[0] != 0, mask[1] != 0, mask[2] != 0, mask[3] != 0);
    g_gl.Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fb);
    g_gl.BindTexture(GL_TEXTURE_2D, (GLuint)bound);
    g_gl.ActiveTexture((GLenum)unit);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, (GLuint)array_buffer);
    g_gl.BindVertexArray((GLuint)vao);
    g_gl.UseProgram((GLuint)prog);
    return result;
}

int openxr_copy_eye(uint32_t eye, uint32_t target, int32_t width, int32_t height) {
    // The overlays go in first so that the copy below includes them; a failure there ends the call
    // before any framebuffer is made.
    if (!openxr_surface_draw(eye)) return 0;
    const GLboolean scissor = g_gl.IsEnabled(GL_SCISSOR_TEST), srgb = g_gl.IsEnabled(GL_FRAMEBUFFER_SRGB);
    const PsxOpenXrStats st = status();
    const GLint read_fb = get_int(GL_READ_FRAMEBUFFER_BINDING), draw_fb = get_int(GL_DRAW_FRAMEBUFFER_BINDING);
    GlXrStereoPair pair;
    // The range test comes first, so pair.fbo and pair.tex are never indexed past 1.
    const int have_pair = eye <= 1 && gl_xr_published_pair(&pair);
    const GLuint fbo = target_framebuffer(target);
    int result = 0;
    if (have_pair && g_gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        g_gl.Disable(GL_SCISSOR_TEST);
        g_gl.Disable(GL_FRAMEBUFFER_SRGB);
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, pair.fbo[eye]);
        const float gamma = gl_renderer_get_post_gamma();
        const bool srgb_chain = st.swapchain_format == kOpenXrSrgb8Alpha8;
        // A plain blit serves only an sRGB swapchain at gamma 1. Any other gamma needs the
        // program, and so does a linear swapchain, for which it also decodes sRGB.
        if (!srgb_chain || gamma != 1.0f) {
            if (openxr_color_program() && g_glr.present_vao) {
                openxr_color_draw(pair.tex[eye], width, height, 1, gamma, srgb_chain ? 0 : 1);
                result = 1;
            }
        } else {
            // The source rows run from pair.h down to 0, which turns the picture over just as flip
            // 1 does in the branch above. sRGB conversion is off, so the stored values are copied
            // unconverted.
            g_gl.BlitFramebuffer(0, pair.h, pair.w, 0, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            result = 1;
        }
        // Hands the queued commands to the driver before the callback returns.
        g_gl.Flush();
    }
    // The former framebuffers are bound again before the temporary one is deleted; deleting a
    // bound framebuffer would reset that binding to 0.
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fb);
    set_enabled(GL_SCISSOR_TEST, scissor);
    set_enabled(GL_FRAMEBUFFER_SRGB, srgb);
    g_gl.DeleteFramebuffers(1, &fbo);
    return result;
}

// The eye is ignored: each one gets the same window picture, cut out by the rectangle of the last
// present.
int openxr_copy_native(uint32_t, uint32_t target, int32_t width, int32_t height) {
    const GLboolean scissor = g_gl.IsEnabled(GL_SCISSOR_TEST), srgb = g_gl.IsEnabled(GL_FRAMEBUFFER_SRGB);
    const PsxOpenXrStats st = status();
    const GLint read_fb = get_int(GL_READ_FRAMEBUFFER_BINDING), draw_fb = get_int(GL_DRAW_FRAMEBUFFER_BINDING);
    // The read buffer is part of the framebuffer bound for reading, so this value belongs to
    // read_fb.
    const GLint read_buffer = get_int(GL_READ_BUFFER);
    GlXrNativeSurface ns;
    gl_xr_native_surface(&ns);
    const int x = ns.rect[0], y = ns.rect[1], w = ns.rect[2], h = ns.rect[3];
    const GLuint fbo = target_framebuffer(target);
    int result = 0;
    if (g_gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        g_gl.Disable(GL_SCISSOR_TEST);
        // The window: the default framebuffer (the present thread's target while it runs), or
        // the off-screen window of a context made without one.
        GLuint window = 0;
        int ww = 0, wh = 0;
        gl_present_window(&window, &ww, &wh);
        g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, window);
        // The default framebuffer has no GL_COLOR_ATTACHMENT0 and a framebuffer object has no
        // GL_BACK; the wrong choice raises a GL error and the copy reports failure.
        g_gl.ReadBuffer(gl_pt_on() || window ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        g_gl.Disable(GL_FRAMEBUFFER_SRGB);
        // Errors left from earlier calls are cleared so that the GetError below speaks for this
        // copy alone.
        drain_gl_errors();
        bool drawn = true;
        if (st.swapchain_format == kOpenXrSrgb8Alpha8) {
            // Source and target rows run the same way here, so nothing is turned over, unlike in
            // the eye copy.
            g_gl.BlitFramebuffer(x, y, x + w, y + h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        } else {
            const GLint unit = get_int(GL_ACTIVE_TEXTURE);
            g_gl.ActiveTexture(GL_TEXTURE0);
            const GLint bound = get_int(GL_TEXTURE_BINDING_2D);
            // Filter and wrap stay with the texture object, so they are set once, when it is made.
            if (!s_xr_native_tex) {
                g_gl.GenTextures(1, &s_xr_native_tex);
                g_gl.BindTexture(GL_TEXTURE_2D, s_xr_native_tex);
                clamp_linear(GL_LINEAR);
            }
            g_gl.BindTexture(GL_TEXTURE_2D, s_xr_native_tex);
            // Storage is given anew on every copy because the picture's size can change between
            // presents; the next call fills it from the window.
            g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            g_gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
            g_gl.BindTexture(GL_TEXTURE_2D, (GLuint)bound);
            g_gl.ActiveTexture((GLenum)unit);
            drawn = openxr_color_program() && g_glr.present_vao;
            // Gamma 1 leaves the brightness curve alone; the program is used here to decode sRGB
            // for the linear swapchain.
            if (drawn) openxr_color_draw(s_xr_native_tex, width, height, 0, 1.0f, 1);
        }
        g_gl.Flush();
        result = drawn && g_gl.GetError() == GL_NO_ERROR ? 1 : 0;
        drain_gl_errors();
    }
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, (GLuint)read_fb);
    // Follows the rebinding of read_fb, because it acts on the framebuffer bound for reading at
    // that moment.
    g_gl.ReadBuffer((GLenum)read_buffer);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, (GLuint)draw_fb);
    set_enabled(GL_SCISSOR_TEST, scissor);
    set_enabled(GL_FRAMEBUFFER_SRGB, srgb);
    g_gl.DeleteFramebuffers(1, &fbo);
    return result;
}

void xr_draw_release(int context_current) {
    // GL calls need the context. Without it the ids are only dropped, and the next use makes new
    // objects.
    if (context_current) {
        if (s_xr_color.prog && g_gl.DeleteProgram) g_gl.DeleteProgram(s_xr_color.prog);
        if (s_xr_surface_program && g_gl.DeleteProgram) g_gl.DeleteProgram(s_xr_surface_program);
        if (s_xr_native_tex) g_gl.DeleteTextures(1, &s_xr_native_tex);
        if (s_xr_surface_tex[0]) g_gl.DeleteTextures(2, s_xr_surface_tex);
        if (s_xr_surface_vao) g_gl.DeleteVertexArrays(1, &s_xr_surface_vao);
        if (s_xr_surface_vbo) g_gl.DeleteBuffers(1, &s_xr_surface_vbo);
    }
    s_xr_color = ColorProgram{};
    // Gives the colour program another try at its next use, even after an earlier failure.
    s_xr_color_prog_failed = 0;
    s_xr_native_tex = s_xr_surface_program = s_xr_surface_vao = s_xr_surface_vbo = 0;
    s_xr_surface_tex[0] = s_xr_surface_tex[1] = 0;
    s_xr_surface_u_tex = -1;
}
