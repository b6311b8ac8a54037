// Room gpu/gl/setup (runtime/gpu/gl/setup): making the renderer ready and taking it down: the
// context seam (SDL3 on a window, EGL without one), the OpenGL entry points, the shader programs
// and their framebuffers, the quality options, the back-end table "opengl" and the renderer's
// clock. It uses the state the rooms share (gl_internal.h), the GLSL embedded at build time,
// the GPU front end's seam and the software rasteriser's VRAM, and starts what the present,
// render-thread, passes, wide, scale and frame-generation rooms keep.
//
// The context seam of the OpenGL renderer: create a context, make it current, look entry points
// up, set the swap interval, destroy it. SDL3 provides it on a window; EGL provides it without
// any window or display server (surfaceless Mesa), where the renderer draws into its framebuffer
// objects only. Failures leave their reason in the caller's buffer, in the provider's words.
#pragma once
#include <cstddef>

struct SDL_Window;

struct GlContextSeam {
    const char *name;
    int (*create)(char *err, size_t err_size);         // 1 when the context exists
    int (*make_current)(char *err, size_t err_size);   // 1 when it is current on this thread
    void *(*get_proc)(const char *name);
    int (*set_swap_interval)(int interval);            // 1 when the driver took it
    void (*destroy)(void);                             // releases the context; safe without one
    int (*drawable_size)(int *w, int *h);              // 1 with the window's pixel size; 0 without one
    int (*swap)(void);                                 // shows the drawn frame: 1 shown (or no window), 0 failed
    int (*get_swap_interval)(int *interval);           // 1 with the driver's interval; 0 when it does not say
    void (*release_current)(void);                     // no context current on this thread
    // A second context on the window sharing objects with the first (the present thread's):
    // made while the first is current (which stays current), made current on the calling
    // thread, destroyed. Null where there is no window.
    int (*create_shared)(char *err, size_t err_size);
    int (*make_shared_current)(char *err, size_t err_size);
    void (*destroy_shared)(void);
};

// The window's seam (SDL3); the window must have been made with the OpenGL flag.
const GlContextSeam *gl_context_sdl(SDL_Window *window);
// The off-screen seam (no window: presents draw into an off-screen one when a test makes it):
// EGL on the surfaceless platform, desktop OpenGL 3.3 core, no config.
const GlContextSeam *gl_context_egl(void);
