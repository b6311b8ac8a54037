// Held frames and the interpolation captures: the presenter's copies of what it showed, taken on
// the thread that holds the context.
#pragma once
#include <cstdint>

#include "gl_api.h"

// The size a capture of a w x h displayed picture is made at: w x h, or the largest box of the
// display aspect (4:3 when forced) that fits the window when the high-resolution window is on
// and that box holds fewer pixels.
void hiw_capture_size(int w, int h, int four_by_three, int *out_w, int *out_h);

// The held texture and its framebuffer at w x h (each at least 1).
void hold_ensure_tex(int w, int h);
// The whole window picture as the held frame (kind 1), before the layers are drawn on it.
void hold_capture_drawable(void);
// The native rectangle (x, y, w, h) of a framebuffer drawn at the output scale as the held frame
// (kind 2).
void hold_capture_native_fbo(GLuint fbo, int x, int y, int w, int h, int force_4_3, int linear);

// The newest blend capture (w x h) as the held frame (kind 2), shown in place of a copy.
void hold_publish_blend_capture(GLuint tex, int w, int h, int force_4_3, int linear);

// What is held: kind 0 none, 1 the window's picture, 2 a game framebuffer's. A window picture a
// present kept the way of drawing (not a copy) is drawn into the held texture first.
struct GlHeldFrame {
    int kind;
    GLuint image;
    int w, h, force_4_3, linear;
};
GlHeldFrame hold_current(void);

// One render-pass generation slot: its passes' capture, waiting for the guest frame it belongs
// to.
struct GlPassGen {
    int pending, consumed;
    uint64_t cycle;   // guest cycle at which it was made
    int frames;       // the guest frames its passes span
    int flip_shown, x, y, path, w, h;
};
struct GlPassGens {
    GlPassGen slot[3];
    int cur, promote;   // the slot being filled; the slot to promote (-1 none)
    uint64_t unmatched;
};
GlPassGens *interp_pass_gens(void);

// The displayed picture (x, y, w, h) of fbo at the output scale into the interpolation history,
// decided by the guest's flips when the source is 1; 1 when judged a repeat and not captured, 2
// when captured, 0 without a context or a picture.
int interp_capture(GLuint fbo, int x, int y, int w, int h, int linear, int force_4_3, int path, int origin_x,
                   int origin_y, int frame_key);
struct GlInterpHistory {
    int valid, cur, prev, w, h;
    int src_w, src_h, force_4_3, linear;
    GLuint tex[3];
    uint64_t captures, duplicates;
    double phase_lo, phase_hi;
    int path;   // the present path captured (0 scaled surface, 1 native-wide), -1 none
};
GlInterpHistory interp_history(void);
// The history dropped (sizes, path, origin, blend phase, render-pass generations); its GL objects
// stay. interp_forget also forgets them (the context is gone or new).
void interp_drop_history(void);
void interp_forget(void);
int interp_source(void);        // 1 flip-aware, 0 every VBlank
int interp_flip_period(void);   // VBlanks per guest frame the flip tracker sees

// Blending (gl_interp_blend.cpp). The history and the schedule restarted.
void interp_reset_history(void);
int interp_blending_enabled(void);
// What render passes ask of blending: whether it runs and how, its guest rate, and the schedule
// of the phase being presented.
struct FrameInterpolationSchedule;
struct GlBlendFacts {
    int enabled, suspended, hold;
    double source_hz;
    FrameInterpolationSchedule *schedule;
};
GlBlendFacts interp_blend_facts(void);
// The presenter's time since the last call (counter ticks): waiting for due presents, drawing
// them, and the presents made; each restarts from 0. present_avg is the running average of one
// present's cost.
struct GlBlendAccum {
    uint64_t idle, present, presents;
    double present_avg;
};
GlBlendAccum interp_blend_take_accum(void);
// The in-between presents of one guest VBlank interval, each at its due time.
void interp_present_source_interval(void);
// The XR session state as blending reads it (null: the OpenXR bridge's); tests stand in.
void interp_set_xr_probe(int (*probe)(void));
// Ticks the presenter waited for due times and spent on blended presents, and those presents.
struct GlBlendTimes {
    uint64_t idle_ticks, present_ticks, presents;
};
GlBlendTimes interp_blend_times(void);
// One blended picture of prev and curr at weight (mode 1 change-adaptive); 1.
int interp_present_pair(GLuint prev, GLuint curr, float weight, int mode);
// A present's picture handed to blending: captured (a repeat is not) and held, then the
// interval presented; 0 when blending is not active (the caller draws it).
int interp_hand_off(GLuint fbo, int x, int y, int w, int h, int smooth, int force_4_3, int path, int origin_x,
                    int origin_y, int changed);
