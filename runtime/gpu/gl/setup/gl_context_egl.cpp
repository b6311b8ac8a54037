// The EGL seam: Mesa's surfaceless platform, no config and no surface; everything is drawn into
// framebuffer objects. Used by the guest runner and the tests, with no display server.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "gl_context.h"

namespace {
EGLDisplay s_display = EGL_NO_DISPLAY;
EGLContext s_context = EGL_NO_CONTEXT;

int fail(char *err, size_t err_size, const char *what) {
    std::snprintf(err, err_size, "%s (EGL error 0x%X)", what, (unsigned)eglGetError());
    return 0;
}

// The display is initialised once and kept for the process: the driver stays loaded, so a
// second set-up finds it ready (and what the driver keeps is still its own at exit).
int create(char *err, size_t err_size) {
    if (s_display == EGL_NO_DISPLAY) {
        auto get_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!get_display) return fail(err, err_size, "no eglGetPlatformDisplayEXT");
        const EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) return fail(err, err_size, "no surfaceless display");
        if (!eglInitialize(display, nullptr, nullptr)) return fail(err, err_size, "eglInitialize failed");
        s_display = display;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(err, err_size, "no desktop OpenGL");
    const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    s_context = eglCreateContext(s_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
    if (s_context == EGL_NO_CONTEXT) return fail(err, err_size, "no OpenGL 3.3 core context");
    return 1;
}

int make_current(char *err, size_t err_size) {
    if (eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, s_context)) return 1;
    return fail(err, err_size, "eglMakeCurrent failed");
}

void *get_proc(const char *name) { return reinterpret_cast<void *>(eglGetProcAddress(name)); }

void destroy(void) {
    if (s_display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (s_context != EGL_NO_CONTEXT) eglDestroyContext(s_display, s_context);
    s_context = EGL_NO_CONTEXT;
}

int drawable_size(int *, int *) { return 0; }
// No surface, nothing to swap: the frame stays in the off-screen window.
int swap(void) { return 1; }
// No surface: the interval asked for is the one in force.
int s_interval = 1;
int set_interval(int interval) {
    s_interval = interval;
    return 1;
}
int get_swap_interval(int *interval) {
    *interval = s_interval;
    return 1;
}

void release_current(void) { eglMakeCurrent(s_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

const GlContextSeam kSeam = {"EGL", create, make_current, get_proc, set_interval, destroy, drawable_size, swap,
                             get_swap_interval, release_current};
}  // namespace

const GlContextSeam *gl_context_egl(void) { return &kSeam; }
