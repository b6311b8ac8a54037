// The eight video settings the in-game menu, the debug server and the session exchange, and the
// comparisons that tell which changes apply while the game runs and which need a restart.
#pragma once

struct PsxHostVideoSettings {
    int fullscreen;        // 0 windowed, 1 borderless, 2 exclusive
    int frame_generation;  // 0/1
    int renderer;          // 0 software, 1 OpenGL, 2 Vulkan
    int internal_res;      // preset value; -2 while dynamic resolution is wanted
    int scale;             // internal scale factor
    int render_thread;     // 0/1
    int present_thread;    // 0/1
    int ss_milli;          // supersampling in thousandths (1000 = none)
};

enum : int {
    PSX_VIDEO_LIVE_FULLSCREEN = 0x01,
    PSX_VIDEO_LIVE_FRAME_GEN = 0x40,
    PSX_VIDEO_LIVE_RESOLUTION = 0x80,
    PSX_VIDEO_RESTART_RENDERER = 1,
    PSX_VIDEO_RESTART_SCALE = 2,
    PSX_VIDEO_RESTART_THREADS = 4,
};

// Changes that apply live: fullscreen, frame generation, internal resolution or supersampling.
int psx_host_video_live_changes(const PsxHostVideoSettings *old_settings, const PsxHostVideoSettings *new_settings);
// Changes that need a restart: renderer, scale, render or present thread.
int psx_host_video_restart_bits(const PsxHostVideoSettings *boot, const PsxHostVideoSettings *new_settings);
// The same, plus the scale bit for a resolution change the back end cannot make live.
int psx_host_video_restart_bits_backend(const PsxHostVideoSettings *boot, const PsxHostVideoSettings *new_settings,
                                        int live_resolution_capable);
