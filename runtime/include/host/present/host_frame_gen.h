// The frame loop's render thread and frame generation: the first requested frame tries to start
// the render thread (and with it switches frame generation on), every later frame configures
// frame generation with the display's refresh and the guest's rate and ends the render thread's
// frame. The render thread's start and frame boundary come through a small hook table that the
// OpenGL render thread fills; without it the start fails and says so.
#pragma once

struct HostSettings;

struct HostRenderThreadOps {
    int (*start)(int frames_in_flight);   // 1 when the render thread runs
    void (*frame_boundary)(void);
};
void host_render_thread_set_ops(const HostRenderThreadOps *ops);   // null: none

// Once per VBlank while the render thread is requested.
void host_render_thread_frame(const HostSettings &set);
// The refresh frame generation plans with: the highest mode refresh with vsync off, else the
// current one.
double host_frame_gen_refresh_hz(const HostSettings &set);
// Each session tries the render thread afresh.
void host_render_thread_reset(void);
