/*
 * Fills the g_gl table of OpenGL function pointers that the renderer calls through. Each pointer,
 * linked or looked up, passes through the optional filter before it is stored, so a filter has to
 * be set before gl_api_load runs. Once the required entries are all present, the counting entries
 * are put in front and the framebuffer bind is redirected, with the pointer it replaces kept in
 * p_glBindFramebuffer_raw.
 */
#include "gl_api.h"

#include <cstdio>

GlApi g_gl;
decltype(&::glBindFramebuffer) p_glBindFramebuffer_raw;

namespace {
GlApiFilter s_filter;

void *filtered(const char *name, void *loaded) { return s_filter ? s_filter(name, loaded) : loaded; }
}  // namespace

void gl_api_set_filter(GlApiFilter filter) { s_filter = filter; }

int gl_api_load(void *(*lookup)(const char *name), char *err, size_t err_size) {
    char full[64];
    // Holds the first missing required name only; loading goes on after it, so a failed load
    // leaves the table filled but neither wrapped nor redirected.
    const char *missing = nullptr;
#define PSX_GL_SYSTEM(n) g_gl.n = reinterpret_cast<decltype(g_gl.n)>(filtered(#n, reinterpret_cast<void *>(&::gl##n)));
    PSX_GL_SYSTEM_ENTRIES(PSX_GL_SYSTEM)
#undef PSX_GL_SYSTEM
#define PSX_GL_LOADED(n)                                                             \
    std::snprintf(full, sizeof full, "gl%s", #n);                                  \
    g_gl.n = reinterpret_cast<decltype(g_gl.n)>(filtered(#n, lookup(full)));
#define PSX_GL_REQUIRED(n) \
    PSX_GL_LOADED(n)       \
    if (!g_gl.n && !missing) missing = #n;
    PSX_GL_REQUIRED_ENTRIES(PSX_GL_REQUIRED)
    PSX_GL_OPTIONAL_ENTRIES(PSX_GL_LOADED)
#undef PSX_GL_REQUIRED
#undef PSX_GL_LOADED
    if (missing) {
        if (err && err_size) std::snprintf(err, err_size, "gl%s", missing);
        return 0;
    }
    // Comes before the redirect, so that whatever the wrap leaves in the BindFramebuffer slot is
    // what the redirect ends up calling.
    gl_work_wrap(&g_gl);
    // A second set-up in the same process finds the redirect already in place.
    if (g_gl.BindFramebuffer != gl_bind_fb_redirect) {
        p_glBindFramebuffer_raw = g_gl.BindFramebuffer;
        g_gl.BindFramebuffer = gl_bind_fb_redirect;
    }
    return 1;
}

// No present thread runs in this renderer yet: every bind goes straight to the driver.
void gl_bind_fb_redirect(GLenum target, GLuint fb) { p_glBindFramebuffer_raw(target, fb); }
