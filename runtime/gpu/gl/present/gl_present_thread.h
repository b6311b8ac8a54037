// The present thread's slots on the OpenGL side (the thread itself is present_thread.h's).
#pragma once
#include <cstdint>

#include "gl_api.h"

// Starts the thread with slots (2..4) of the given colour format on a second context sharing
// the window's objects; 1 when running. From then on the window's framebuffer is the current slot, and swaps hand it over.
int gl_pt_start(int slots, GLenum format = GL_RGBA8);
int gl_pt_on(void);
// Stops the thread and deletes the slots; framebuffer 0 is the window again.
void pt_end(void);
// The current slot's framebuffer at the window's size (made or remade here); 0 without one.
GLuint pt_target_fbo(void);
// The frame drawn into the current slot to the present thread (GPU fences both ways).
void gl_present_thread_swap(void);

struct GlPtStats {
    uint64_t gpu_waits;   // producer waits for a slot's last present, on the GPU
    uint64_t presents;    // slots copied to the window
    uint64_t scaled;      // of them, slots of another size than the window
    uint64_t intervals;   // swap intervals applied on the present thread's context
    uint32_t gen[4];      // each slot's generation (bumped when remade)
};
void gl_pt_stats(GlPtStats *out);
// The swap interval for the present thread's swaps (negative: adaptive, 1 when refused), taken
// at its next present.
void gl_pt_set_swap_interval(int interval);
// Called on the present thread with each slot about to be copied, before the window's size is
// taken: its generation and its centre pixel (0xRRGGBB). Null: none.
typedef void (*GlPtProbe)(int slot, uint32_t gen, uint32_t centre_rgb);
void gl_pt_set_probe(GlPtProbe probe);
// Called on the present thread after a slot was copied and before the swap, with the window's
// back buffer bound for reading and its size. Null: none.
typedef void (*GlPtWindowProbe)(int slot, int win_w, int win_h);
void gl_pt_set_window_probe(GlPtWindowProbe probe);
