// The recording back end of the render thread (GL_RT_BACKEND): while the render thread runs, the
// front end's calls become records of the command ring, which the render thread replays with
// GL_BACKEND; calls that must answer at once borrow the context and run directly.
//
// A record's type is the opcode below; its flags are 0 except on draws (the widescreen tag);
// its payload is the call's arguments as 32-bit words in argument order (16-bit values
// zero-extended, floats as their bits), a transfer's pixels after its four words.
#pragma once
#include <cstdint>

#include "gpu_backend.h"
#include "render_thread.h"

enum RthOp {
    RTH_SEMI = 1,
    RTH_MASK_BITS = 2,
    RTH_TEXTURE_WINDOW = 3,
    RTH_COLOR_MODULATION = 4,
    RTH_PRECISE_TRIANGLE = 5,
    RTH_PERSPECTIVE_TRIANGLE = 6,
    RTH_FILL = 7,
    RTH_COPY = 8,
    RTH_FLAT_TRIANGLE = 9,
    RTH_GOURAUD_TRIANGLE = 10,
    RTH_TEXTURED_TRIANGLE = 11,
    RTH_SHADED_TEXTURED_TRIANGLE = 12,
    RTH_FLAT_RECT = 13,
    RTH_TEXTURED_RECT = 14,
    RTH_TEXTURED_RECT_SCALED = 15,
    RTH_LINE = 16,
    RTH_SHADED_LINE = 17,
    RTH_VRAM_WRITE = 18,
    RTH_TRANSFER_IN = 19,
    RTH_DRAW_AREA = 20,
    RTH_DRAW_OFFSET = 21,
    RTH_WIDE_CONFIGURE = 22,
    RTH_WIDE_VIEW = 23,
    RTH_WIDE_TARGET = 24,
    RTH_WIDE_DISABLE = 25,
    RTH_WIDE_CLEAR = 26,
    RTH_WIDE_CLEAR_MARGINS = 27,
    RTH_PROJECTED_TRIANGLE = 28,
    RTH_WIDE_RECOVERY = 29,
    RTH_INTERPOLATION_SUSPENDED = 30,
    RTH_PRESENT_VRAM = 31,
    RTH_PRESENT_WIDE = 32,
    RTH_WIDE_FACTS = 33,
    RTH_FBO_PEEK = 34,
    RTH_DYNRES_APPLY = 36,
    RTH_FRAME_BOUNDARY = 37,
    RTH_FG_SOURCE = 38,
    RTH_DEPTH_TRIANGLE = 39,
    RTH_HD_NOTE = 40,
    RTH_DITHER = 41,
    RTH_WIDE_FEEDBACK = 42,
};

// A present record's head: bytes 0-79 of its payload, the counted layers' ARGB pixels after it
// in layer order (message box, volume bar, rewind strip, host menu).
struct RthPresentHead {
    uint32_t needs_present;
    uint32_t layer_mask;   // bit i: layer i follows
    uint32_t width[4];
    uint32_t height[4];
    float slide;           // the rewind strip's
    uint32_t words[8];     // the presenter's arguments
    uint32_t word_count;
};
static_assert(sizeof(RthPresentHead) == 80, "the present head is 80 bytes");

extern const GpuBackend GL_RT_BACKEND;

// 1 when the render thread may be used now (GL ready and holding VRAM, no 24-bit display, no
// render pass, no netplay, OpenGL the back end).
int gl_rth_eligible(void);
// Starts the render thread over the ring (ring_bytes a power of two, at least 1 MiB) with exec
// replaying its records, and puts the recording table in the front end's hands; 1 when
// recording, 0 when not eligible or the ring refused (nothing changed).
int gl_rth_start(RtExecFn exec, void *user, uint64_t ring_bytes, int frames_ahead);
// Replays what is queued, stops the thread and takes the context back on the caller.
void gl_rth_stop(void);
int gl_rth_on(void);
// The guest frame's end: a borrowed context goes back (the emulator's VRAM copy published to
// the render thread first), then the frame's marker.
void gl_rth_frame_boundary(void);
// The render thread's context callback: 1 makes the context current on the caller, 0 flushes
// and releases it.
void gl_rth_ctx(void *user, int acquire);
// A draw's record flags from the widescreen engine's answers: 0 without a wide surface (wide_w
// 0 or less) or backdrop stretch; in phase mode 1 + 4 x the backdrop class (0..3); else 3 for a
// tagged primitive, 1 for another.
int rth_draw_flags(int wide_w, int stretch_on, int phase_mode, int (*backdrop_class)(void), int (*tagged)(void));
// Whether a call records (1) or runs directly (0); 24-bit displays borrow and run directly, and
// changed widescreen facts are recorded first.
int rth_record_mode(void);
// A present of the presenter's words with the on-screen layers; 0 when the ring refused it (the
// caller then borrows with "present_oversize" and presents directly).
int rth_record_present(int opcode, int word_count, const uint32_t *words);
// Recorded presents since the process started.
uint64_t gl_rth_presents(void);
