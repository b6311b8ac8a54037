// The mod runtime's services to plug-ins, as plain functions with unmangled names (a plug-in
// module reaches the same functions through its services table, psx_mod_plugin_module.h). They
// act for the plug-in whose callback runs and answer 1 for success and 0 for refusal. Main
// thread.
#pragma once
#include <cstdint>

#include "psx_core_hooks.h"

struct CPUState;

extern "C" {

// Inside a function-entry hook, called with the CPU context the hook was handed: the hooked
// function is skipped and execution resumes at r31. 0 for any other pointer, outside a hook and
// inside a host-output hook.
int psx_mod_finish_function(const void *cpu);
// 1 while a host-output hook runs in netplay view mode (machine services then refuse).
int psx_mod_host_output_scope(void);

// A function override of the plug-in named before the name's first ':' (or the whole name):
// when the guest enters address and the guard words stand there, fn runs in the guest
// function's place; cycle_charge guest cycles are charged when it handles the call (-1 and 0
// charge none). Entered into the core's override table when a plan names the plug-in.
int psx_mod_register_function_override(const char *name, uint32_t address, int (*fn)(CPUState *),
                                       const void *guard_words, unsigned guard_count, int cycle_charge);
// The title's own hooks at function entries, run during netplay whatever plan is active; 0 for
// address 0 or a null fn.
int psx_game_register_netplay_function_entry(uint32_t address, void (*fn)(CPUState *, uint32_t));
int psx_game_register_netplay_function_filter(uint32_t address, int (*fn)(CPUState *, uint32_t));

// Function replacements: host code that runs when the guest enters the function at address (any
// segment form of its physical address); answering non-zero skips the guest function. A null
// fn removes the address's replacement. At most 64 addresses.
int psx_mod_set_function_replacement(uint32_t address, int (*fn)(CPUState *));
void psx_mod_clear_function_replacements(void);
// The entry check: 1 when a replacement handled the call (the resume word then holds r31).
int psx_mod_try_function_replacement(CPUState *cpu, uint32_t address);
// The nesting of running replacements, read and set back around host-side guest calls.
int psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int depth);

// The plug-in's callback for live option changes (answers non-zero when it took the value); a
// later registration of the id replaces it. 0 for a null or empty id or a null fn.
int psx_mod_register_option_changed_plugin(const char *plugin_id, int (*fn)(const char *option, const char *value));

}  // extern "C"

// Adds n to the plug-in counter `name`.
void psx_mod_counter_add(const char *name, int64_t n);

// The plug-in call context copied out and back, by code that may leave a plug-in call without
// returning through it (exception delivery, render-pass checkpoints).
void mod_runtime_function_entry_context_save(ModFunctionEntryContext *out);
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext *in);
