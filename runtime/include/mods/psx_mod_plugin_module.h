// Plug-in modules: a plug-in built as a shared library of its own, loaded at start-up (before
// any manifest is read or audited) from the folder "plugins" beside the executable and from the
// folders the command line names with --mod-plugins, never from the mods root or a package.
//
// A module exports two functions with unmangled names:
//   uint32_t psx_mod_plugin_abi(void)          answers PSX_MOD_PLUGIN_ABI;
//   const PsxModPluginTable *psx_mod_plugin_describe(const PsxModPluginServices *services)
//                                              answers the module's table, which must stay valid
//                                              while the module is loaded (for the process).
// The table declares everything the plug-in registers; it is checked whole before anything is
// registered, and a module whose table fails a check is unloaded with nothing registered. The
// services table hands the module the mod runtime's services by pointer, so that the module
// needs no symbol of the program. Both tables only grow at their ends: a table whose
// struct_size ends at an earlier member has the later ones absent. Plain C, so that a module
// may be written in C (the registers of struct CPUState are in cpu_state.h).
#pragma once
#include <stddef.h>
#include <stdint.h>

struct CPUState;

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_PLUGIN_ABI 0x4D504B31u
// Capped counts of one table.
#define PSX_MOD_PLUGIN_MAX_HOOKS 4096u
#define PSX_MOD_PLUGIN_MAX_OVERRIDES 128u

// A hook at a guest function's entry, or a host function at a synthetic guest address
// (0x0F000000..0x0FFFFFFF physical, word-aligned).
typedef struct PsxModPluginFunctionHook {
    uint32_t address;
    void (*fn)(struct CPUState *cpu, uint32_t address);
} PsxModPluginFunctionHook;
// A filter at a guest function's entry: non-zero skips the function.
typedef struct PsxModPluginFunctionFilter {
    uint32_t address;
    int (*fn)(struct CPUState *cpu, uint32_t address);
} PsxModPluginFunctionFilter;
// Before the instruction at address, while `instruction` stands there.
typedef struct PsxModPluginInstructionHook {
    uint32_t address;
    uint32_t instruction;
    void (*fn)(struct CPUState *cpu, uint32_t pc);
} PsxModPluginInstructionHook;
// The address the load or store `instruction` at address uses.
typedef struct PsxModPluginMemoryAddressHook {
    uint32_t address;
    uint32_t instruction;
    uint32_t (*fn)(const struct CPUState *cpu, uint32_t pc, uint32_t instruction, uint32_t address);
} PsxModPluginMemoryAddressHook;
// A function override; its name is the plug-in's id, or the id, ':' and more.
typedef struct PsxModPluginFunctionOverride {
    const char *name;
    uint32_t address;
    int (*fn)(struct CPUState *cpu);
    const uint32_t *guard_words;
    uint32_t guard_count;   // 0..4
    int32_t cycle_charge;   // -1 and 0 charge none
} PsxModPluginFunctionOverride;

typedef struct PsxModPluginTable {
    uint32_t struct_size;   // sizeof(PsxModPluginTable) as the module was built
    const char *id;         // a package identifier no other plug-in uses
    // The slot callbacks; any may be null.
    void (*activation)(void);
    void (*session_reset)(void);
    void (*vblank)(void);
    void (*pcm)(int16_t *samples, uint32_t count);
    void (*savestate)(void);
    int (*option_changed)(const char *option, const char *value);
    // The hooks of each kind and the function overrides: a count and its array.
    uint32_t function_entry_count;
    const PsxModPluginFunctionHook *function_entries;
    uint32_t function_filter_count;
    const PsxModPluginFunctionFilter *function_filters;
    uint32_t guest_function_count;
    const PsxModPluginFunctionHook *guest_functions;
    uint32_t instruction_count;
    const PsxModPluginInstructionHook *instructions;
    uint32_t memory_address_count;
    const PsxModPluginMemoryAddressHook *memory_addresses;
    uint32_t function_override_count;
    const PsxModPluginFunctionOverride *function_overrides;
} PsxModPluginTable;

// The mod runtime's services to a module (psx_mod_plugin_api.h, psx_mod_sites.h).
typedef struct PsxModPluginServices {
    uint32_t struct_size;
    int (*psx_mod_finish_function)(const void *cpu);
    int (*psx_mod_function_entry_active)(void);
    int (*psx_mod_host_output_scope)(void);
    int (*psx_mod_set_function_replacement)(uint32_t address, int (*fn)(struct CPUState *));
    void (*psx_mod_clear_function_replacements)(void);
    int (*psx_mod_try_function_replacement)(struct CPUState *cpu, uint32_t address);
    int (*psx_mod_function_replacement_depth)(void);
    void (*psx_mod_function_replacement_restore_depth)(int depth);
    int (*psx_mod_set_draw_distance_clamp)(int on);
    int (*psx_mod_draw_distance_clamp_enabled)(void);
    int (*psx_mod_set_immediate_selector)(uint32_t group, uint32_t selector);
    int (*psx_mod_immediate_selector)(uint32_t group);
    int (*psx_mod_immediate_site_count)(void);
    int (*psx_draw_distance_clamp_site_count)(void);
} PsxModPluginServices;

typedef uint32_t (*PsxModPluginAbiFn)(void);
typedef const struct PsxModPluginTable *(*PsxModPluginDescribeFn)(const struct PsxModPluginServices *services);

#ifdef __cplusplus
}  // extern "C"
#endif
