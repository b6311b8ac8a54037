// The SDL3 seam: the context belongs to the game window (or the hidden validation window).
#include <SDL3/SDL.h>

#include <cstdio>

#include "gl_context.h"

namespace {
// Shared by every function of the seam, so there is one window and one main context at a time.
SDL_Window *s_window;
SDL_GLContext s_context;

int create(char *err, size_t err_size) {
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_context = s_window ? SDL_GL_CreateContext(s_window) : nullptr;
    if (s_context) return 1;
    std::snprintf(err, err_size, "%s", s_window ? SDL_GetError() : "no window");
    return 0;
}

int make_current(char *err, size_t err_size) {
    if (SDL_GL_MakeCurrent(s_window, s_context)) return 1;
    std::snprintf(err, err_size, "%s", SDL_GetError());
    return 0;
}

void *get_proc(const char *name) { return reinterpret_cast<void *>(SDL_GL_GetProcAddress(name)); }

int set_swap_interval(int interval) { return SDL_GL_SetSwapInterval(interval) ? 1 : 0; }

// The context is taken off this thread before it is destroyed, and the cleared handle makes a
// second call do nothing. The shared context is left to destroy_shared.
void destroy(void) {
    if (!s_context) return;
    SDL_GL_MakeCurrent(s_window, nullptr);
    SDL_GL_DestroyContext(s_context);
    s_context = nullptr;
}

int drawable_size(int *w, int *h) { return s_window && SDL_GetWindowSizeInPixels(s_window, w, h) ? 1 : 0; }

int swap(void) { return SDL_GL_SwapWindow(s_window) ? 1 : 0; }

int get_swap_interval(int *interval) { return SDL_GL_GetSwapInterval(interval) ? 1 : 0; }

void release_current(void) { SDL_GL_MakeCurrent(s_window, nullptr); }

SDL_GLContext s_shared;

int create_shared(char *err, size_t err_size) {
    // SDL reads this attribute when a context is created, so it is set just for this one and put
    // back to 0 whatever the result; otherwise later contexts would share objects too.
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_shared = SDL_GL_CreateContext(s_window);   // current once made
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!s_shared) {
        std::snprintf(err, err_size, "%s", SDL_GetError());
        return 0;
    }
    // Creating the shared context made it current, so the first one is put back. If that fails the
    // answer is 0 but s_shared stays set, and destroy_shared still has to release it.
    return make_current(err, err_size);
}

int make_shared_current(char *err, size_t err_size) {
    if (SDL_GL_MakeCurrent(s_window, s_shared)) return 1;
    std::snprintf(err, err_size, "%s", SDL_GetError());
    return 0;
}

void destroy_shared(void) {
    if (s_shared) SDL_GL_DestroyContext(s_shared);
    s_shared = nullptr;
}

// Filled by position in the order of GlContextSeam. The create and make-current entries, shared or
// not, have the same type, so a swap among them would compile.
const GlContextSeam kSeam = {"SDL",           create,           make_current,   get_proc,
                             set_swap_interval, destroy,        drawable_size,  swap,
                             get_swap_interval, release_current, create_shared, make_shared_current,
                             destroy_shared};
}  // namespace

// Must come before create, which fails with "no window" while s_window is null. The same seam is
// returned each time, so a later call changes the window under anyone already holding it.
const GlContextSeam *gl_context_sdl(SDL_Window *window) {
    s_window = window;
    return &kSeam;
}
