// The hook tables the execution engine consults: flat arrays sorted by physical address, built
// once from the committed plan's plug-ins (so a dispatch only searches them), and the title's
// netplay hooks, which stay for the process. The core's counts follow every change; the title's
// hooks count as the session's (watched only while netplay runs) unless the offline probe is on.
#include <algorithm>

#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "psx_env.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_points.h"

namespace PSXZorvekV4 {
namespace {

// File-level tables, constant-initialised, so that a title's static initialiser may register
// its netplay hooks before anything else of this file is set up; no guard is tested on lookup.
constinit ModHookTable<ActiveFunctionEntryHook> s_function_entry_hooks;
constinit ModHookTable<ActiveFunctionEntryHook> s_guest_functions;
constinit ModHookTable<ActiveInstructionHook> s_instruction_hooks;
constinit ModHookTable<ActiveFunctionEntryHook> s_game_netplay_entry_hooks;

// The interpreter reaches the executable's entry point by a jump the dispatcher never sees:
// while the boot check waits, every interpreted instruction is shown to the instruction hook.
bool s_entry_watch;

void update_instruction_count() {
    psx_mod_points_set_instruction_hooks((int32_t)s_instruction_hooks.size() + (s_entry_watch ? 1 : 0));
}

// PSX_GAME_FILTER_OFFLINE_PROBE=1: the title's hooks act outside netplay too. Read at install,
// not at registration, which static initialisers make before the variables may be read.
bool s_offline_probe;

void update_function_entry_count() {
    const int32_t title = (int32_t)s_game_netplay_entry_hooks.size();
    psx_mod_points_set_function_entry_hooks((int32_t)s_function_entry_hooks.size() + (s_offline_probe ? title : 0));
    psx_mod_points_set_session_entry_hooks(s_offline_probe ? 0 : title);
}

// An identical title hook stands once.
int register_game_netplay_hook(uint32_t address, void (*entry)(CPUState *, uint32_t),
                               int (*filter)(CPUState *, uint32_t)) {
    ModHookTable<ActiveFunctionEntryHook> &table = s_game_netplay_entry_hooks;
    const uint32_t p = address & 0x1FFFFFFFu;
    for (const ActiveFunctionEntryHook &h : table.rows())
        if (h.address == p && h.entry == entry && h.filter == filter) return 1;
    table.add({p, entry, filter, nullptr});
    table.sort();
    update_function_entry_count();
    return 1;
}

}  // namespace

const ModHookTable<ActiveFunctionEntryHook> &mod_active_function_entry_hooks() { return s_function_entry_hooks; }
const ModHookTable<ActiveFunctionEntryHook> &mod_active_guest_functions() { return s_guest_functions; }
const ModHookTable<ActiveInstructionHook> &mod_active_instruction_hooks() { return s_instruction_hooks; }
const ModHookTable<ActiveFunctionEntryHook> &mod_game_netplay_entry_hooks() { return s_game_netplay_entry_hooks; }

// The sound overlay goes off with the tables; the title's netplay hooks stay.
void mod_hooks_clear() {
    mod_pcm_hooks_clear();
    s_function_entry_hooks.clear();
    s_guest_functions.clear();
    s_instruction_hooks.clear();
    update_function_entry_count();
    psx_mod_points_set_guest_functions(0);
    update_instruction_count();
}

// A plug-in id that two entries of the plan name contributes its hooks once per entry.
void mod_hooks_build() {
    if (!mod_runtime_plan_active()) return;
    auto &entries = s_function_entry_hooks;
    auto &guests = s_guest_functions;
    auto &instructions = s_instruction_hooks;
    for (const ModResolution::Plugin &plugin : mod_runtime_plan().plugins) {
        for (const ModFunctionEntryHook &h : mod_function_entry_hooks(plugin.id))
            entries.add({h.address & 0x1FFFFFFFu, h.entry, h.filter, &plugin});
        for (const ModFunctionEntryHook &h : mod_guest_functions(plugin.id))
            guests.add({h.address, h.entry, nullptr, &plugin});
        for (const ModInstructionHook &h : mod_instruction_hooks(plugin.id))
            instructions.add({h.address, h.instruction, h.on_instruction, &plugin, h.on_memory_address});
    }
    mod_pcm_hooks_build();
    entries.sort();
    guests.sort();
    instructions.sort();
    update_function_entry_count();
    psx_mod_points_set_guest_functions((int32_t)guests.size());
    update_instruction_count();
}

void mod_hooks_watch_entry(bool on) {
    if (on != s_entry_watch) mod_runtime_watch_dispatch(on);
    s_entry_watch = on;
    update_instruction_count();
}
bool mod_hooks_entry_watched() { return s_entry_watch; }

void mod_hooks_read_offline_probe() {
    s_offline_probe = psx_env_text("PSX_GAME_FILTER_OFFLINE_PROBE", "") == "1";
    update_function_entry_count();
}
bool mod_hooks_offline_probe() { return s_offline_probe; }

void mod_clear_game_netplay_hooks_for_tests() {
    s_game_netplay_entry_hooks.clear();
    update_function_entry_count();
}

}  // namespace PSXZorvekV4

extern "C" int psx_game_register_netplay_function_entry(uint32_t address, void (*fn)(CPUState *, uint32_t)) {
    return address && fn ? PSXZorvekV4::register_game_netplay_hook(address, fn, nullptr) : 0;
}
extern "C" int psx_game_register_netplay_function_filter(uint32_t address, int (*fn)(CPUState *, uint32_t)) {
    return address && fn ? PSXZorvekV4::register_game_netplay_hook(address, nullptr, fn) : 0;
}
