// The mod runtime's counts and live flags (psx_mod_points.h), with the summary word and the
// dispatcher's watch bit they keep.
#include "psx_mod_points.h"

#include "psx_dispatch_watch.h"
#include "psx_netplay_facts.h"

extern "C" {
int32_t g_psx_mod_function_entry_hooks;
int32_t g_psx_mod_guest_functions;
int32_t g_psx_mod_instruction_hooks;
int g_psx_mod_immediate_live;
int g_psx_draw_distance_clamp_live;
}

namespace {
// The entry hooks that always act, and those that act only during a netplay session.
int32_t s_entry_hooks;
int32_t s_session_entry_hooks;

void mark(uint32_t bit, bool on) {
    g_psx_hooks.mod_watch = on ? (g_psx_hooks.mod_watch | bit) : (g_psx_hooks.mod_watch & ~bit);
    psx_mod_points_rewatch();
}

void count_entry_hooks() {
    g_psx_mod_function_entry_hooks = s_entry_hooks + (g_psx_netplay_active ? s_session_entry_hooks : 0);
    mark(PSX_MOD_WATCH_ENTRY, g_psx_mod_function_entry_hooks != 0);
}
}  // namespace

void psx_mod_points_rewatch(void) {
    const PsxModHooks &m = g_psx_hooks.mods;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_MODS, m.dispatched || (g_psx_hooks.mod_watch & PSX_MOD_WATCH_GUEST));
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_TEXT, m.text_dispatched != nullptr);
}

void psx_mod_points_set_function_entry_hooks(int32_t count) {
    s_entry_hooks = count;
    count_entry_hooks();
}
void psx_mod_points_set_session_entry_hooks(int32_t count) {
    s_session_entry_hooks = count;
    count_entry_hooks();
}
void psx_mod_points_netplay_changed(void) { count_entry_hooks(); }
void psx_mod_points_set_guest_functions(int32_t count) {
    g_psx_mod_guest_functions = count;
    mark(PSX_MOD_WATCH_GUEST, count != 0);
}
void psx_mod_points_set_instruction_hooks(int32_t count) {
    g_psx_mod_instruction_hooks = count;
    mark(PSX_MOD_WATCH_INSTRUCTION, count != 0);
}
void psx_mod_points_set_immediate_live(int live) {
    g_psx_mod_immediate_live = live != 0;
    mark(PSX_MOD_WATCH_IMMEDIATE, live != 0);
}
void psx_mod_points_set_draw_distance_clamp_live(int live) {
    g_psx_draw_distance_clamp_live = live != 0;
    mark(PSX_MOD_WATCH_CLAMP, live != 0);
}
void psx_mod_points_set_replacements(int any) { mark(PSX_MOD_WATCH_REPLACEMENT, any != 0); }
