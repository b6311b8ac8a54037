// The frame loop's render thread and frame generation: once per session the render thread is
// tried (when the OpenGL context exists, else at the first requested frame), switching frame
// generation on with it; every later frame configures frame generation with the display's
// refresh and the guest's rate and ends the render thread's frame. The start and frame boundary
// are the OpenGL render thread's unless a test sets other hooks.
#pragma once

struct HostSettings;

struct HostRenderThreadOps {
    int (*start)(int frames_in_flight);   // 1 when the render thread runs
    void (*frame_boundary)(void);
};
void host_render_thread_set_ops(const HostRenderThreadOps *ops);   // null: the OpenGL render thread's

// The session's one try (later calls do nothing); gl_active: an OpenGL context exists.
void host_render_thread_try_start(const HostSettings &set, int gl_active);
// Once per VBlank while the render thread is requested.
void host_render_thread_frame(const HostSettings &set, int gl_active);
// The refresh frame generation plans with: the highest mode refresh with vsync off, else the
// current one.
double host_frame_gen_refresh_hz(const HostSettings &set);
// The session's end: with frame generation on, the render thread stops and the counts of
// generated and held real frames are printed.
void host_render_thread_end(void);
// Each session tries the render thread afresh.
void host_render_thread_reset(void);
