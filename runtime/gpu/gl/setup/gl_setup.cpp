// Set-up and shutdown of the OpenGL renderer: context, entry points, programs, limits and
// scale, the VRAM images and the scaled surface (retried one scale lower when it cannot be
// allocated), the vertex arrays, and the tracking that makes the first flush send all of VRAM.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_frame_gen_internal.h"
#include "gl_internal.h"
#include "gl_xr.h"
#include "gl_pass.h"
#include "gl_present_internal.h"
#include "gl_present_thread.h"
#include "gl_recorder.h"
#include "gl_renderer.h"
#include "gl_scale.h"
#include "gl_shader_sources.h"
#include "gpu.h"
#include "gpu_fmv_hd.h"
#include "gpu_services.h"
#include "gl_renderer_frame_gen.h"
#include "render_pass_trace.h"
#include "sw_renderer.h"

// Builds the whole GL pipeline in one fixed order on the shared state g_glr and takes it down
// again. The init path makes a context through the seam, loads the entry points, then creates the
// present objects, scale, programs, VRAM images, scaled surface, uniforms and vertex arrays, as
// later steps use what earlier ones stored. Only after that does it set raster_ok and install the
// hooks that let other code reach the renderer. Once the context is current, a failed required
// step ends in drop_context, which destroys the context and zeroes the object names. Shutdown
// unhooks and releases in front of the same drop_context.
GlRenderer g_glr;

// The new texture stays bound to GL_TEXTURE_2D on the active unit; rgba_texture and
// make_vram_images give it storage without binding it again.
GLuint new_texture(void) {
    GLuint t = 0;
    g_gl.GenTextures(1, &t);
    g_gl.BindTexture(GL_TEXTURE_2D, t);
    // The textures made here get level 0 only, and GL's default minifying filter expects mipmaps,
    // which would leave them incomplete. Integer formats such as GL_R16UI need nearest filtering
    // for the same reason.
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g_gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

GLuint rgba_texture(int w, int h) {
    GLuint t = new_texture();
    // Null pixels allocate storage with undefined contents. A size the driver refuses shows only
    // in GetError, as the name returned is non-zero either way.
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return t;
}

namespace {

// Zeroing the name makes a second call do nothing, so clean-up can run over objects that were
// never made.
void delete_texture(GLuint *t) {
    if (*t) g_gl.DeleteTextures(1, t);
    *t = 0;
}

void delete_fbo(GLuint *f) {
    if (*f) g_gl.DeleteFramebuffers(1, f);
    *f = 0;
}

// Works on a half-built set too, since each object is tested by its name; alloc_scaled_surface can
// stop at several points and leaves the clean-up to its caller.
void free_scaled_surface(void) {
    GlRenderer &r = g_glr;
    delete_fbo(&r.hr_fbo);
    delete_fbo(&r.scratch_fbo);
    delete_texture(&r.hr_tex);
    delete_texture(&r.scratch_tex);
    if (r.hr_rb) g_gl.DeleteRenderbuffers(1, &r.hr_rb);
    r.hr_rb = 0;
    r.scratch_w = r.scratch_h = 0;
    r.hr_alloc = 0;
}

// The scaled surface, its depth-stencil and the copy scratch at scale s; 1 when all complete.
int alloc_scaled_surface(int s) {
    GlRenderer &r = g_glr;
    // Errors left by earlier calls would otherwise be read below as a failed allocation and cost a
    // scale step for nothing.
    drain_gl_errors();
    r.hr_tex = rgba_texture(1024 * s, 512 * s);
    // The scratch follows the surface up to 2x and then stops at 2048 a side: 2x gives 2048x1024,
    // 3x gives 2048x1536, 4x and above give 2048x2048.
    r.scratch_w = s <= 2 ? 1024 * s : 2048;
    r.scratch_h = s <= 2 ? 512 * s : (512 * s < 2048 ? 512 * s : 2048);
    r.scratch_tex = rgba_texture(r.scratch_w, r.scratch_h);
    g_gl.GenRenderbuffers(1, &r.hr_rb);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, r.hr_rb);
    g_gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 1024 * s, 512 * s);
    g_gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    // Checked before the framebuffers are built, because running out of memory for a texture or
    // renderbuffer is reported as a GL error and not by the calls themselves.
    if (g_gl.GetError() != GL_NO_ERROR) return 0;
    if (!make_fbo(&r.hr_fbo, r.hr_tex, r.hr_rb) || !make_fbo(&r.scratch_fbo, r.scratch_tex, 0)) return 0;
    if (g_gl.GetError() != GL_NO_ERROR) return 0;
    // Recorded only when everything is complete, so a non-zero hr_alloc means a usable surface at
    // that scale.
    r.hr_alloc = s;
    return 1;
}

// Records into the bound vertex array and takes its data from the buffer bound to GL_ARRAY_BUFFER,
// so both must be bound first. The offset is in bytes, passed as a pointer because the GL call
// wants one.
void attrib(GLuint index, int n, int offset, int stride) {
    g_gl.VertexAttribPointer(index, n, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void *>((intptr_t)offset));
    g_gl.EnableVertexAttribArray(index);
}

void make_vertex_arrays(void) {
    GlRenderer &r = g_glr;
    g_gl.GenVertexArrays(1, &r.geo_vao);
    g_gl.BindVertexArray(r.geo_vao);
    g_gl.GenBuffers(1, &r.geo_vbo);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.geo_vbo);
    // A vertex is 24 bytes: two floats at 0, then four floats at 8, ending at 8 + 16 = 24. The
    // code that fills the buffer must keep this layout.
    attrib(0, 2, 0, 24);
    attrib(1, 4, 8, 24);
    g_gl.GenVertexArrays(1, &r.tex_vao);
    g_gl.BindVertexArray(r.tex_vao);
    g_gl.GenBuffers(1, &r.tex_vbo);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.tex_vbo);
    // Floats per attribute, in location order. They add up to 27, which is the 108-byte stride;
    // the offsets run 0, 8, 16, 32, 40 and so on. Changing a size means changing the stride, the
    // vertex shader inputs and the code that writes the vertices together.
    static const int kSizes[14] = {2, 2, 4, 2, 2, 1, 1, 4, 1, 1, 1, 4, 1, 1};
    int offset = 0;
    for (int i = 0; i < 14; i++) {
        attrib((GLuint)i, kSizes[i], offset, 108);
        offset += 4 * kSizes[i];
    }
    g_gl.GenVertexArrays(1, &r.blit_vao);
    g_gl.BindVertexArray(r.blit_vao);
    g_gl.GenBuffers(1, &r.blit_vbo);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, r.blit_vbo);
    attrib(0, 2, 0, 8);
    // Has no attributes and no buffer. A core profile context refuses to draw with no vertex array
    // bound, even when the shader reads no attributes.
    g_gl.GenVertexArrays(1, &r.empty_vao);
    g_gl.BindVertexArray(0);
    g_gl.BindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace

// Needs the programs built and their uniform locations looked up. The values derive from hr_scale
// and out_scale, so it has to run again after either changes.
void set_fixed_uniforms(void) {
    GlRenderer &r = g_glr;
    // Half a scaled pixel, measured in native pixels, less 1/64. At 1x this is 0.5 - 0.015625 =
    // 0.484375, at 4x 0.125 - 0.015625 = 0.109375.
    r.shift_hr = 0.5f / (float)r.hr_scale - 0.015625f;
    r.shift_hi = 0.5f / (float)r.out_scale - 0.015625f;
    g_gl.UseProgram(r.geo_prog);
    g_gl.Uniform1f(r.geo_u.xscale, 1.0f);
    g_gl.Uniform1f(r.geo_u.xcenter, 0.0f);
    g_gl.Uniform1f(r.geo_u.shift, r.shift_hr);
    g_gl.Uniform1f(r.geo_u.xoff, 0.0f);
    g_gl.Uniform1f(r.geo_u.xhalf, 512.0f);
    g_gl.Uniform1f(r.geo_u.zbias, 0.0f);
    g_gl.Uniform1i(r.geo_u.scale, r.hr_scale);
    for (int plain = 0; plain < 2; plain++) {
        const TexUniforms &u = plain ? r.tex_plain_u : r.tex_full_u;
        // The plain variant is optional: build_programs succeeds without it, and then only the
        // full textured program gets its values.
        if (plain && !r.tex_plain_prog) break;
        g_gl.UseProgram(plain ? r.tex_plain_prog : r.tex_prog);
        g_gl.Uniform1f(u.xscale, 1.0f);
        g_gl.Uniform1f(u.xcenter, 0.0f);
        g_gl.Uniform1f(u.shift, r.shift_hr);
        g_gl.Uniform1f(u.xoff, 0.0f);
        g_gl.Uniform1f(u.xhalf, 512.0f);
        g_gl.Uniform1f(u.zbias, 0.0f);
        g_gl.Uniform1i(u.scale, r.hr_scale);
    }
    g_gl.UseProgram(r.blit_prog);
    g_gl.Uniform1f(r.blit_u.shift, r.shift_hr);
    g_gl.UseProgram(r.blit_hi_prog);
    g_gl.Uniform1f(r.blit_hi_u.shift, r.shift_hr);
    g_gl.Uniform1f(r.blit_hi_u.xoff, 0.0f);
    g_gl.Uniform1f(r.blit_hi_u.xhalf, 512.0f);
    g_gl.UseProgram(0);
    lod_apply_uniforms();
    accurate_apply_uniforms();
    dither_apply_uniforms();
}

namespace {

void clear_scaled_surface(void) {
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    // The scissor also limits clears; left on, it would keep undefined texels outside its box.
    g_gl.Disable(GL_SCISSOR_TEST);
    g_gl.ClearColor(0, 0, 0, 0);
    g_gl.ClearStencil(0);
    // The stencil write mask applies to clears as well, so all eight bits must be open for the
    // stencil to become zero.
    g_gl.StencilMask(0xFF);
    g_gl.Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The reasons are bits and several can be set at once, so each adds its own words. The budget is
// held in bytes and printed in MiB.
void print_clamp(int requested, const GlScaleChoice &c) {
    std::printf("psxzorvek: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
                requested, c.scale, c.clamp_reason & GL_CLAMP_TEXTURE_LIMIT ? "texture limit " : "",
                c.clamp_reason & GL_CLAMP_MEMORY_BUDGET ? "memory budget " : "",
                c.clamp_reason & GL_CLAMP_CEILING ? "ceiling " : "", g_glr.gl_max_dim,
                (unsigned long long)(g_glr.vram_budget / 1048576ull));
}

// Limits, budget and scale (the high-resolution window comes with its tiles; until then the
// full-VRAM surface holds the whole picture).
void choose_scale(void) {
    GlRenderer &r = g_glr;
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    g_gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    g_gl.GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    g_gl.GetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    drain_gl_errors();
    const int limits[4] = {tex, rb, vp[0], vp[1]};
    // getenv gives null when the variable is not set, and that is passed on as it is, here and for
    // the two settings below.
    r.gl_max_dim = gl_max_dim_choose(limits, 4, std::getenv("PSX_GL_MAX_DIM"));
    r.vram_budget = gl_vram_budget_choose(std::getenv("PSX_GL_VRAM_BUDGET_MB"));
    const GlScaleChoice c = gl_scale_choose(r.req_scale, r.gl_max_dim, r.vram_budget);
    // Without the window, the VRAM surface and the picture share one scale. The window branch
    // below is what makes hr_scale and out_scale differ.
    r.out_scale = r.hr_scale = c.scale;
    r.scale_clamp_reason = c.clamp_reason;
    r.hiw = 0;
    r.hiw_grows = 0;
    hiw_forget();
    wide_forget();
    // The window is considered only for requests above 1x, and is handed the scale the full
    // surface could reach so that it can be weighed against it.
    const GlWindowChoice w = r.req_scale > 1 ? gl_window_choose(r.req_scale, c.scale, r.gl_max_dim, r.vram_budget,
                                                                std::getenv("PSX_GL_HIRES_WINDOW"))
                                             : GlWindowChoice{};
    if (w.use) {
        std::printf("psxzorvek: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                    "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                    r.req_scale, c.scale, r.gl_max_dim, (unsigned long long)(r.vram_budget / 1048576ull), w.scale);
        r.hiw = 1;
        r.out_scale = w.scale;
        // The VRAM surface is then allocated at 1024x512. It also means make_scaled_surface has no
        // lower step to try, so its retry never overwrites the window's out_scale.
        r.hr_scale = 1;
        r.scale_clamp_reason = w.clamp_reason;
    } else if (r.out_scale != r.req_scale) {
        print_clamp(r.req_scale, c);
    }
}

// Each program is built only if the one before it succeeded, so the last name being non-zero
// proves the whole chain. The plain variant is the exception: blit_prog tests tex_prog, so a
// missing variant does not stop the rest.
int build_programs(void) {
    GlRenderer &r = g_glr;
    r.geo_prog = build_program_gs(glsl_geo_vert, glsl_geo_geom, glsl_geo_frag, 0);
    r.tex_prog = r.geo_prog ? build_program_gs(glsl_tex_vert, glsl_tex_geom, glsl_tex_frag, 1) : 0;
    r.tex_plain_prog = r.tex_prog ? build_plain_variant(glsl_tex_vert, glsl_tex_geom, glsl_tex_frag) : 0;
    r.blit_prog = r.tex_prog ? build_program_ex(glsl_blit_vert, glsl_blit_frag, 0) : 0;
    r.blit_hi_prog = r.blit_prog ? build_program_ex(glsl_blit_hi_vert, glsl_blit_frag, 0) : 0;
    r.pack_prog = r.blit_hi_prog ? build_program_ex(glsl_fullscreen_vert, glsl_pack_frag, 0) : 0;
    r.stencil_prog = r.pack_prog ? build_program_ex(glsl_fullscreen_vert, glsl_stencil_frag, 0) : 0;
    return r.stencil_prog != 0;
}

// Zeroes the names without deleting anything. It runs after the seam has destroyed the context,
// when GL delete calls are no longer possible; the 0 passed to the journal release says the same.
void forget_objects(void) {
    GlRenderer &r = g_glr;
    hiw_forget();
    wide_forget();
    pass_journal_targets_release(0);
    r.present_tex = r.up_tex = r.raw_tex = r.raw_fbo = r.hr_tex = r.hr_rb = r.hr_fbo = 0;
    r.scratch_tex = r.scratch_fbo = 0;
    r.scratch_w = r.scratch_h = 0;
    for (GLuint &t : r.interp_tex) t = 0;
    r.geo_vao = r.geo_vbo = r.tex_vao = r.tex_vbo = r.blit_vao = r.blit_vbo = r.present_vao = r.empty_vao = 0;
    r.present_prog = r.interp_prog = r.geo_prog = r.tex_prog = r.tex_plain_prog = r.blit_prog = r.blit_hi_prog = 0;
    r.pack_prog = r.stencil_prog = 0;
}

void drop_context(void) {
    GlRenderer &r = g_glr;
    // The seam is null if no init has stored one yet.
    if (r.seam) r.seam->destroy();
    gl_present_forget();
    r.have_ctx = 0;
    r.raster_ok = 0;
    forget_objects();
    // Also reached from failures before the buffer was allocated; freeing null does nothing.
    std::free(r.conv);
    r.conv = nullptr;
}

// Returns 0 so that init can leave with a single return statement from whichever step failed.
int setup_failed(void) {
    std::printf("psxzorvek: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    drop_context();
    return 0;
}

int make_context(const GlContextSeam *seam) {
    GlRenderer &r = g_glr;
    char err[256] = "";
    r.seam = seam;
    // These two failures destroy the context directly instead of going through drop_context, as
    // have_ctx is not yet set and no GL object exists.
    if (!seam->create(err, sizeof err)) {
        std::printf("psxzorvek: GL context creation failed (%s)\n", err);
        seam->destroy();
        return 0;
    }
    if (!seam->make_current(err, sizeof err)) {
        std::printf("psxzorvek: MakeCurrent failed (%s)\n", err);
        seam->destroy();
        return 0;
    }
    r.have_ctx = 1;
    gl_frame_gen_install();
    // A negative interval asks for adaptive sync, which not every driver offers. Plain sync takes
    // its place and is stored, so swap_interval shows what was asked for last. Refusal of any
    // other interval is ignored.
    if (!seam->set_swap_interval(r.swap_interval) && r.swap_interval < 0) {
        seam->set_swap_interval(1);
        r.swap_interval = 1;
    }
    return 1;
}

void print_context_created(void) {
    // GetString may return null on error, so each string is tested before it is printed or
    // searched.
    const char *version = reinterpret_cast<const char *>(g_gl.GetString(GL_VERSION));
    const char *renderer = reinterpret_cast<const char *>(g_gl.GetString(GL_RENDERER));
    const char *vendor = reinterpret_cast<const char *>(g_gl.GetString(GL_VENDOR));
    std::printf("psxzorvek: OpenGL context created (%s; %s)\n", version ? version : "?", renderer ? renderer : "?");
    g_glr.vendor_nvidia = vendor && std::strstr(vendor, "NVIDIA") ? 1 : 0;
    g_glr.software_rasteriser = 0;
    // Matched as substrings because the renderer string usually carries more than the name, such
    // as version details. The flag was cleared just above, so an earlier context's answer does not
    // remain.
    for (const char *cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "GDI Generic"})
        if (renderer && std::strstr(renderer, cpu)) g_glr.software_rasteriser = 1;
}

// The VRAM images at native resolution: the upload staging image and the raw 16-bit words.
void make_vram_images(void) {
    GlRenderer &r = g_glr;
    const uint32_t zero = 0;
    r.up_tex = rgba_texture(1024, 512);
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &zero);
    // Holds unsigned integers, so uploads must use GL_RED_INTEGER and the shaders must read it
    // through an integer sampler; no filtering or scaling to 0..1 takes place.
    r.raw_tex = new_texture();
    g_gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, 1024, 512, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
    g_gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
    g_gl.BindTexture(GL_TEXTURE_2D, 0);
    g_gl.Finish();
}

// Scaled surface with one retry per scale step down to 1x; 0 when even 1x fails.
int make_scaled_surface(void) {
    GlRenderer &r = g_glr;
    for (;;) {
        // Starting at 4x, the sizes tried are 4096x2048, 3072x1536, 2048x1024 and 1024x512.
        const int s = r.hr_scale;
        if (alloc_scaled_surface(s)) return 1;
        free_scaled_surface();
        if (s <= 1) return 0;
        std::printf("psxzorvek: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * s, 512 * s, s,
                    s - 1);
        r.scale_alloc_retries++;
        // Both scales go down together. A step down happens only from 2x or more, which is never
        // the case with the window, where hr_scale is 1.
        r.hr_scale = r.out_scale = s - 1;
    }
}

const GlRendererHooks *s_hooks;

// What the front end asks of the renderer besides its table.
const GpuRendererHooks kFrontEndHooks = {gl_backend_get,
                                         gl_renderer_texture_banks_supported,
                                         gl_renderer_select_texture_bank,
                                         gl_renderer_note_wide_triangle_recovery,
                                         gl_renderer_frame_generation,
                                         gl_renderer_pgxp_render_wanted,
                                         gl_renderer_fg_source,
                                         gl_renderer_projective_supported,
                                         gl_renderer_draw_projected_triangle,
                                         gl_renderer_select_texture_bank_live_clut};
}  // namespace

// Must run before dyn_setup: it sets alloc_scale to 0, and the other order would wipe the level
// dyn_setup has just stored.
void gl_tracking_reset(void) {
    GlRenderer &r = g_glr;
    up_reset();
    // The corners are inclusive, so this is the full 1024x512.
    up_add(0, 0, 1023, 511);
    r.pack_dirty = r.stencil_stale = r.cpu_dirty = DirtyRect{};
    r.gpu_dirty = 0;
    present_dirty_all();
    // At init the stencil has just been cleared by clear_scaled_surface, and the empty
    // stencil_stale above leaves no area to rebuild.
    r.stencil_valid = 1;
    r.last_present_path = -1;
    r.depth24_skip_up = 0;
    r.d24_skip_fb = DirtyRect{};
    r.alloc_scale = 0;
    dyn_forget();
    depth_forget();
}

namespace {
// Step resources with the surface's scale as the ceiling, when dynamic resolution is on.
void dyn_setup(void) {
    GlRenderer &r = g_glr;
    // At 1x there is no lower level to step to, and the window keeps hr_scale at 1 as well.
    // Dual-raster mode is left out too.
    if (!gl_renderer_dynamic_resolution() || r.hiw || r.cpu_auth_dual || r.hr_scale <= 1) return;
    if (dyn_resources()) {
        r.alloc_scale = r.hr_scale;
        std::printf("psxzorvek: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n",
                    r.hr_scale, r.hr_scale);
    } else {
        // Not an init failure: alloc_scale stays 0 and the renderer goes on at its fixed scale.
        std::printf("psxzorvek: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
                    r.hr_scale);
    }
}
}  // namespace

int gl_renderer_init_with(const GlContextSeam *seam) {
    GlRenderer &r = g_glr;
    if (!make_context(seam)) return 0;
    char missing[64] = "";
    const int loaded = gl_api_load(seam->get_proc, missing, sizeof missing);
    // The load result is not tested until below, so single entries may still be null here and each
    // is checked before use.
    if (g_gl.Disable) {
        g_gl.Disable(GL_DEPTH_TEST);
        g_gl.Disable(GL_CULL_FACE);
    }
    // Comes before the load check so that the log names the driver even when entry points are
    // missing.
    if (g_gl.GetString) print_context_created();
    if (!loaded) return setup_failed();

    r.present_tex = new_texture();
    gl_present_setup();   // builds the present program's plain form
    // Built only if gl_present_setup produced present_prog, so the one test below covers both
    // programs.
    r.interp_prog = r.present_prog ? build_program_ex(glsl_present_vert, glsl_blend_frag, 0) : 0;
    if (!r.interp_prog) return setup_failed();
    g_gl.GenVertexArrays(1, &r.present_vao);
    for (GLuint &t : r.interp_tex) t = new_texture();

    choose_scale();
    r.scale_alloc_retries = 0;
    if (!build_programs()) return setup_failed();
    // Four bytes for each VRAM pixel: 1024 * 512 * 4 = 2,097,152 bytes.
    r.conv = static_cast<uint8_t *>(std::malloc(1024 * 512 * 4));
    if (!r.conv) return setup_failed();
    make_vram_images();
    // Has to come before set_fixed_uniforms, because a retry may lower the scales from which the
    // shifts are computed.
    if (!make_scaled_surface()) return setup_failed();
    if (!make_fbo(&r.raw_fbo, r.raw_tex, 0)) return setup_failed();
    lookup_uniforms();
    set_fixed_uniforms();
    make_vertex_arrays();
    clear_scaled_surface();
    // Both rasterisers must work on the same VRAM words, so the software one is pointed at this
    // memory too. A pointer already set is kept.
    if (!r.vram) {
        r.vram = gpu_get_vram();
        sw_renderer_rebind_vram(r.vram);
    }
    gl_tracking_reset();
    // gl_renderer_ready reports this flag, so it is raised only when every required object exists.
    // The hooks follow it, and no caller reaches an unfinished pipeline through them.
    r.raster_ok = 1;
    dyn_setup();
    gr_set_renderer_hooks(1, &kFrontEndHooks);
    render_pass_set_renderer(gl_pass_renderer());
    gl_hd_services_install(1);
    render_pair_set_renderer(gl_pair_renderer());
    render_pass_set_trace_counter(gl_renderer_scene_prim_counts);
    if (r.cpu_auth_dual)
        std::printf("psxzorvek: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO "
                    "readback)\n",
                    r.out_scale, r.hiw ? " windowed" : "");
    else
        std::printf("psxzorvek: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    r.out_scale, r.hiw ? " windowed" : "");
    std::printf("psxzorvek: GL textured batching = %s\n", gl_batch_policy_name());
    std::fflush(stdout);
    return 1;
}

// The two public entries differ only in the seam they pass: a window's context, or one with no
// window at all.
int gl_renderer_init_context(SDL_Window *window) { return gl_renderer_init_with(gl_context_sdl(window)); }
int gl_renderer_init_surfaceless(void) { return gl_renderer_init_with(gl_context_egl()); }
int gl_renderer_ready(void) { return g_glr.raster_ok; }

void gl_renderer_shutdown(void) {
    GlRenderer &r = g_glr;
    // The threads go first: the context comes back here with everything they had queued drawn.
    gl_rth_stop();
    pt_end();
    // Clears the same slot init filled, before any object goes, so that the front end stops
    // calling in first.
    gr_set_renderer_hooks(1, nullptr);
    gl_hd_services_install(0);
    if (r.have_ctx) {
        // Needs both the context and the finished pipeline, so it is skipped after a failed init
        // and has to come before the releases.
        if (r.raster_ok) ensure_cpu();
        hd_gl_cache_clear();
        hiw_release();
        wide_release();
    }
    render_pass_set_renderer(nullptr);
    render_pair_set_renderer(nullptr);
    render_pass_set_trace_counter(nullptr);
    // The release calls get have_ctx because GL objects can be deleted only while a context
    // exists.
    gl_stereo_release(r.have_ctx);
    pass_journal_targets_release(r.have_ctx);
    gl_pass_release(r.have_ctx);
    banks_release();
    gl_xr_release(r.have_ctx);
    gpu_fmv_hd_shutdown();   // its workers and decoded frames serve only this renderer's presents
    rp_free();   // reprojection's objects go with the context
    // A triangle staged for a primitive that never came (here and in the software rasteriser,
    // which shares the staging) must not shape the next session's first primitive.
    GL_BACKEND.set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    GL_BACKEND.set_perspective_triangle(0, 0, 0, 0);
    GL_BACKEND.set_depth_triangle(0, 0, 0, 0);
    // Last of the GL work, as the releases above still need the context that this destroys.
    drop_context();
    r.depth24_skip_up = 0;
    r.d24_skip_fb = DirtyRect{};
    up_reset();
}

// This and the next answer are read from the driver's strings during init, so they mean something
// only after a context has been created.
int gl_renderer_vendor_is_nvidia(void) { return g_glr.vendor_nvidia; }
int gl_renderer_is_software_rasteriser(void) { return g_glr.software_rasteriser; }

// Keeps the pointer and not a copy, so the table must stay alive while it is set. Before the first
// call gl_hooks returns null.
void gl_renderer_set_hooks(const GlRendererHooks *hooks) { s_hooks = hooks; }
const GlRendererHooks *gl_hooks(void) { return s_hooks; }
