// Host functions a mod calls to change how the host presents the game: each checks its
// arguments, stores the value and returns 1, or refuses with 0. Main thread.
#pragma once
#include <cstdint>

extern "C" {
void psx_mod_set_texture_filter(int filter);
int psx_mod_allow_direct_shortcut(int shortcut);
int psx_mod_set_rewind_blocked(int blocked);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_host_rumble(int port, int on, int strength);
int psx_mod_set_widescreen_hud_size(int value);
int psx_mod_set_auto_skip_fmv(int value);
// Appends a per-frame hook (null ignored); the per-VBlank work runs them in order.
void mod_register_frame_hook(void (*hook)(void));
}

extern int g_mod_texfilter;   // -1: no mod chose a texture filter

// Runs every registered frame hook once.
void mod_run_frame_hooks(void);
