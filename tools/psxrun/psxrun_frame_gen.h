// psxrun's frame generation: its options, the run with the render thread's clock stepped in
// lockstep with the guest's VBlanks, the window's present shots and the status JSON at exit.
#pragma once
#include <cstddef>
#include <string>

struct PsxRunFrameGen {
    int method = -1;             // --frame-gen replay|reprojection (0, 1); -1 off
    double refresh_hz = 120;     // --refresh HZ: the display's refresh handed to planning
    bool force = false;          // --fg-force: generation past the surplus rule (PSX_FRAME_GEN_FORCE)
    bool lockstep = false;       // --fg-lockstep: the render thread's clock stepped at each VBlank
    std::string burst_prefix;    // --present-burst PREFIX:N: the next N presents of the window
    int burst_len = 0;
    int window_w = 0, window_h = 0;   // --window WxH: an offscreen window the presents swap into
};

struct PsxRunOptions;

// One frame-generation option at argv a with its value v: 1 taken (*used values consumed),
// -1 not one of these, 0 a bad value (the reason in err).
int psxrun_fg_parse_option(const std::string &a, const char *v, PsxRunFrameGen *fg, int *used, char *err,
                           size_t err_size);
// The options' combinations with the renderer's; 0 with the reason in err.
int psxrun_fg_check_options(const PsxRunOptions &opt, char *err, size_t err_size);

// After the OpenGL renderer and its render thread started: the window, frame generation and the
// burst request. 0 with one line on standard error.
int psxrun_fg_start(const PsxRunOptions &opt);
// Every VBlank, before the frame boundary: with a window, the displayed area presented into it
// (nearest, no post effect).
void psxrun_fg_present(void);
// Every VBlank, after the frame boundary: planning configured, and in lockstep the ring drained
// and the clock stepped through the interval's refresh slots, each one's tick waited for; on
// the real clock the VBlank's time on the host clock waited for.
void psxrun_fg_vblank(void);
// At exit, before the renderer shuts down: the status JSON on standard output.
void psxrun_fg_report(void);
