// The session's netplay probes that offline code asks: whether a pause must be refused, whether
// OpenGL presents in dual-raster mode, and the local split-view aspect. Netplay sessions
// themselves are refused at their first step in this build.
#pragma once

// True while a netplay session is active (the pause stack's refusal probe).
bool host_pause_refuse_netplay(void);
bool netplay_gl_dual_quality(void);

// The local view of a netplay session: the split viewport and the display aspect it fixes.
struct NetplayLocalView {
    int viewport;              // the split viewport is on
    int fixed_num, fixed_den;  // 0:0 leaves the aspect
    int adaptive_num, adaptive_den;  // adaptive upper limit, 0:0 none
};
extern int g_netplay_local_viewport_active;  // the split viewport is in force

// choice: 0 none, 1 "16:9", 2 "21:9", 3 "adaptive", 4 "fixed"; num:den is the player's aspect.
NetplayLocalView netplay_local_view_for(bool netplay, bool split_layout, int choice, int num, int den);
void apply_netplay_local_viewport_aspect(bool netplay);
