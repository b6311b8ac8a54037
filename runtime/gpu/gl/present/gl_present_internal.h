// Room gpu/gl/present (runtime/gpu/gl/present): putting the picture in the window: the present
// quad and its layers, CPU-side frames, the swap with its timing, the present thread's slots,
// held frames, the interpolation history and temporal blending. It uses the state the rooms
// share, the pacing room's schedules, the render passes' generations, the wide surfaces, the
// post effects and the present thread.
//
// What the renderer's own files and its tests reach of the presenter: the fitting rule, set-up
// and shutdown of its objects, and the off-screen window of contexts made without one.
#pragma once
#include <cstdint>

#include "gl_api.h"

// A picture's rectangle in window pixels, from the window's top-left.
struct GlFit {
    int x, y, w, h;
};
// W x H fitted by num:den (4:3 when either is not positive): pillarboxed or letterboxed.
GlFit gl_present_fit(int W, int H, int num, int den);

// A local pair's shared screen: the picture just presented at x, y, w, h (window pixels, in
// and out) drawn twice, side by side in the largest 8:3 area of the window; 1 when drawn.
int local_pair_present_shared(int *x, int *y, int *w, int *h);

// The presenter's state at a new context, with the present program's plain form built into
// the renderer's present program (0 when it does not build).
void gl_present_setup(void);
void gl_present_forget(void);   // the context and its objects are gone
// The composition of the last drawn present told to the host's telemetry hook with the
// window's size in pixels, before a swap (on whichever thread swaps).
void gl_present_compose_telemetry(void);
// The window's framebuffer (0 for a real window) and its size; 1 when it has one.
int gl_present_window(GLuint *fbo, int *w, int *h);
// A blended present: the window fitted and cleared as the vram present does, the viewport on
// the picture (false without a window); then its record (the post effects run on it as no new
// frame) and the swap.
int gl_present_interp_begin(int force_4_3, GlFit *d);
void gl_present_interp_end(int blend_w, int blend_h, const GlFit &d);
// The window as top-down RGBA rows (window width x 4 bytes each); 1 when read.
int gl_present_read_window(uint8_t *rgba);
// The displayed part of the last VRAM present, relative to the display origin (dx, dy, w, h);
// 0 before the first.
int gl_present_crop(int out[4]);
