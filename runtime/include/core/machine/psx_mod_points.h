// What the execution engine asks of the mod runtime while a plan's plug-ins act: function
// entries (hooks and replacements), synthetic guest functions, single instructions and the
// address of single loads and stores, and the interpreter's immediate patches and register
// clamps. The counts and live flags below are the core's; only the mod runtime writes them, and
// only through the setters, which keep the summary word g_psx_hooks.mod_watch and the dispatcher's
// watch bit in step. While everything is zero the translated code, the dispatcher and the
// interpreter test one word and call nothing. Main thread.
#pragma once
#include <cstdint>

#include "psx_core_hooks.h"

struct CPUState;

extern "C" {

// Active hooks at function entries (the plan's, and the title's netplay ones while a session
// runs or the mod runtime lets them act outside one), active guest functions, and active
// instruction and memory-address hooks.
extern int32_t g_psx_mod_function_entry_hooks;
extern int32_t g_psx_mod_guest_functions;
extern int32_t g_psx_mod_instruction_hooks;
// Immediate patch sites installed and a selector chosen; register clamps installed and asked for.
extern int g_psx_mod_immediate_live;
extern int g_psx_draw_distance_clamp_live;

enum : uint32_t {
    PSX_MOD_WATCH_ENTRY = 1u << 0,         // g_psx_mod_function_entry_hooks
    PSX_MOD_WATCH_REPLACEMENT = 1u << 1,   // a function replacement is registered
    PSX_MOD_WATCH_GUEST = 1u << 2,         // g_psx_mod_guest_functions
    PSX_MOD_WATCH_INSTRUCTION = 1u << 3,   // g_psx_mod_instruction_hooks
    PSX_MOD_WATCH_IMMEDIATE = 1u << 4,     // g_psx_mod_immediate_live
    PSX_MOD_WATCH_CLAMP = 1u << 5,         // g_psx_draw_distance_clamp_live
    PSX_MOD_WATCH_CALLS = PSX_MOD_WATCH_ENTRY | PSX_MOD_WATCH_REPLACEMENT,
    // What makes the interpreter take its mod step (and its decoded runs step aside).
    PSX_MOD_WATCH_STEP = PSX_MOD_WATCH_INSTRUCTION | PSX_MOD_WATCH_IMMEDIATE | PSX_MOD_WATCH_CLAMP,
};

// The entry hooks that always act, and those that act only while g_psx_netplay_active is set
// (counted from psx_set_netplay_active on, which calls psx_mod_points_netplay_changed).
void psx_mod_points_set_function_entry_hooks(int32_t count);
void psx_mod_points_set_session_entry_hooks(int32_t count);
void psx_mod_points_netplay_changed(void);
void psx_mod_points_set_guest_functions(int32_t count);
void psx_mod_points_set_instruction_hooks(int32_t count);
void psx_mod_points_set_immediate_live(int live);
void psx_mod_points_set_draw_distance_clamp_live(int live);
void psx_mod_points_set_replacements(int any);
// The dispatcher's watch bit of the mods again (after the mod hooks or the guest functions changed).
void psx_mod_points_rewatch(void);

}  // extern "C"

// At a function's entry (the translated code of a function with an entry hook point, and the
// interpreter before an interpreted function's first word): 1 when the function is done, its
// caller's address r31 already in the resume word, so that the body does not run; 0 to run it.
inline int psx_mod_function_entry(CPUState *cpu, uint32_t address) {
    if (__builtin_expect((g_psx_hooks.mod_watch & PSX_MOD_WATCH_CALLS) == 0, 1) || !cpu) return 0;
    return g_psx_hooks.mods.function_entry ? g_psx_hooks.mods.function_entry(cpu, address) : 0;
}

// The dispatcher's call of target: 1 when a guest function of a plug-in ran in its place
// (resume at r31).
inline int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address) {
    if (__builtin_expect(g_psx_mod_guest_functions == 0, 1) || !cpu || address >= 0xC0000000u) return 0;
    return g_psx_hooks.mods.guest_function ? g_psx_hooks.mods.guest_function(cpu, address) : 0;
}

// Before the instruction word at pc that has a hook point.
inline void psx_mod_instruction(CPUState *cpu, uint32_t pc, uint32_t instruction) {
    if (__builtin_expect(g_psx_mod_instruction_hooks == 0, 1) || !cpu) return;
    if (g_psx_hooks.mods.instruction) g_psx_hooks.mods.instruction(cpu, pc, instruction);
}

// The address a load or store at pc with a hook point uses, once its effective address is formed.
inline uint32_t psx_mod_memory_address(const CPUState *cpu, uint32_t pc, uint32_t instruction, uint32_t address) {
    if (__builtin_expect(g_psx_mod_instruction_hooks == 0, 1) || !cpu) return address;
    return g_psx_hooks.mods.memory_address ? g_psx_hooks.mods.memory_address(cpu, pc, instruction, address) : address;
}
