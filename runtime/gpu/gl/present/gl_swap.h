// The swap entry points of the OpenGL renderer (the present thread's hand-off joins here).
#pragma once
#include <cstdint>

void gl_swap_now(void);       // every present's swap, counted and timed
void gl_present_swap(void);   // the frame to the window
void gl_window_swap(void);    // the window's own swap, with the swap-gap histogram
uint64_t gl_swaps_total(void);
// Nanoseconds the render thread has spent in swaps (read on the render thread).
uint64_t gl_swap_render_thread_ns(void);
// 1 while "PSX_PRESENT_TIMING" begins with 1.
int gl_swap_timing_on(void);
// Swaps by the milliseconds since the one before (bucket 63: 63 or more), while
// "PSX_PRESENT_TIMING" begins with 1.
void gl_swap_gaps(uint64_t out[64]);
