// The OpenGL renderer's frame-generation entries and the hand-overs the render thread's replay
// uses (frame_gen.h holds the capture, planning and the tick).
#pragma once
#include <cstdint>

#include "frame_gen.h"

void gl_renderer_set_frame_generation_method(int method);
// 1 when frames can be generated now: on, the render thread running with frame generation
// joined to its replay.
int gl_renderer_frame_generation_ready(void);   // 1 reprojection, else replay
int gl_renderer_frame_generation_method(void);
// Every VBlank: the display's refresh and the guest's VBlank rate (kept only above 1).
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);
// Dynamic resolution pauses generation: kind 1 over budget, else stepped down.
int gl_renderer_frame_gen_hold(int kind, double seconds);
void gl_renderer_frame_gen_counts(uint64_t *generated, uint64_t *real);
void gl_renderer_frame_gen_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns);
double gl_renderer_frame_gen_real_share(void);
// On the presenting thread, for shots of the window: 1 while a generated frame is presented;
// frame generation's flip count in *flips (may be null).
int gl_renderer_frame_gen_presenting(uint64_t *flips);
// Status JSON with snprintf semantics; a result at or above size is a failure.
int gl_renderer_frame_gen_json(char *buffer, int size);

// Frame generation draws through the renderer once this ran (at context set-up).
void gl_frame_gen_install(void);
// The replay's present of one record (31 or 32) through the normal path; planning calls it,
// with the swap holding the picture back when it decided to generate.
typedef void (*GlFgPresentFn)(int type, const void *payload, uint32_t bytes);
void gl_frame_gen_set_replay_present(GlFgPresentFn present);
// Drawing and presenting one generated frame; 1 when a frame was drawn. Null (the default):
// the replay of the source list.
typedef int (*GlFgDrawFn)(const FgDrawJob *job);
void gl_frame_gen_set_draw(GlFgDrawFn draw);
// The swap's side: 1 while the present being swapped is to be held; then the window's picture
// (w x h) becomes the held real frame instead of being swapped. 1 when held.
int gl_frame_gen_capture_real(void);
int gl_frame_gen_hold_window(int w, int h);
// 1 when the present being swapped will be held: it is to be, and the window has a size (in
// *w, *h; either may be null). A window without one (an offscreen window) shows it at once.
int gl_frame_gen_holding(int *w, int *h);
