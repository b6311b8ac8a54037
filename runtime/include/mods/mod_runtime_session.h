// What a session start asks of the mod runtime: the per-session resets of what mods may set,
// the committed plan's plug-ins and the plan's save-state scope. The plug-ins' activation is the
// runtime's (runtime/mods/runtime); until the rest exists, runtime/mods/mod_runtime_session_stub.cpp
// answers for a plan with no mods.
#pragma once
#include <string>

// Called while the mod runtime works for a long time, so the watchdog sees progress.
void mod_runtime_set_progress_hook(void (*hook)(void));
void psx_mod_internal_resolution_reset(void);
void psx_mod_set_texture_bank_resolver(int (*resolver)(unsigned key, unsigned *bank));
void psx_mod_set_texture_bank_batching(int on);
void psx_mod_set_world_scene_predicate(int (*predicate)(void));
void psx_mod_set_retained_scene_predicate(int (*predicate)(void));
void psx_mod_set_adaptive_backdrop_preload(int on);
// The built-in plug-ins' look requests back to none.
void psx_host_enh_reset(void);
// 1 when the texture banks of the plan start fresh for this session.
int mod_texture_banks_begin_session(int flag);
// The committed plan's plug-ins for this session: every plug-in's session reset, the plan's
// function overrides armed, the activation callbacks in plan order (the only time immediate
// selectors are taken) and the hook tables built. An override that cannot be armed leaves the
// plan inactive, no callback run and the tables empty.
void mod_runtime_activate_plugins(void);
// The last activation's error text, or null.
const char *mod_runtime_activation_error(void);

namespace PSXZorvekV4 {
// The save-state scope of the committed plan: empty for no mods, else its 64-hex digest.
bool mod_runtime_savestate_scope(std::string &scope, std::string &error);
// A netplay session runs only the player's own-view features.
bool mod_runtime_netplay_view_active();
}  // namespace PSXZorvekV4
