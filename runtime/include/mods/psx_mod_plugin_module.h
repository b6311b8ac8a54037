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
// struct_size ends at an earlier member has the later ones absent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "psx_core_hooks.h"

struct CPUState;

extern "C" {

enum : uint32_t { PSX_MOD_PLUGIN_ABI = 0x4D504B31u };   // "1KPM"

// Capped counts of one table.
enum : uint32_t { PSX_MOD_PLUGIN_MAX_HOOKS = 4096, PSX_MOD_PLUGIN_MAX_OVERRIDES = 128 };

// A hook at a guest function's entry, or a host function at a synthetic guest address
// (0x0F000000..0x0FFFFFFF physical, word-aligned).
struct PsxModPluginFunctionHook {
    uint32_t address;
    void (*fn)(CPUState *cpu, uint32_t address);
};
// A filter at a guest function's entry: non-zero skips the function.
struct PsxModPluginFunctionFilter {
    uint32_t address;
    int (*fn)(CPUState *cpu, uint32_t address);
};
// Before the instruction at address, while `instruction` stands there.
struct PsxModPluginInstructionHook {
    uint32_t address;
    uint32_t instruction;
    void (*fn)(CPUState *cpu, uint32_t pc);
};
// The address the load or store `instruction` at address uses.
struct PsxModPluginMemoryAddressHook {
    uint32_t address;
    uint32_t instruction;
    uint32_t (*fn)(const CPUState *cpu, uint32_t pc, uint32_t instruction, uint32_t address);
};
// A function override; its name is the plug-in's id, or the id, ':' and more.
struct PsxModPluginFunctionOverride {
    const char *name;
    uint32_t address;
    int (*fn)(CPUState *cpu);
    const uint32_t *guard_words;
    uint32_t guard_count;   // 0..4
    int32_t cycle_charge;   // -1 and 0 charge none
};

struct PsxModPluginTable {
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
};

// The mod runtime's services to a module (psx_mod_plugin_api.h, psx_mod_sites.h).
struct PsxModPluginServices {
    uint32_t struct_size;
    int (*psx_mod_finish_function)(const void *cpu);
    int (*psx_mod_function_entry_active)(void);
    int (*psx_mod_host_output_scope)(void);
    int (*psx_mod_set_function_replacement)(uint32_t address, int (*fn)(CPUState *));
    void (*psx_mod_clear_function_replacements)(void);
    int (*psx_mod_try_function_replacement)(CPUState *cpu, uint32_t address);
    int (*psx_mod_function_replacement_depth)(void);
    void (*psx_mod_function_replacement_restore_depth)(int depth);
    int (*psx_mod_set_draw_distance_clamp)(int on);
    int (*psx_mod_draw_distance_clamp_enabled)(void);
    int (*psx_mod_set_immediate_selector)(uint32_t group, uint32_t selector);
    int (*psx_mod_immediate_selector)(uint32_t group);
    int (*psx_mod_immediate_site_count)(void);
};

typedef uint32_t (*PsxModPluginAbiFn)(void);
typedef const PsxModPluginTable *(*PsxModPluginDescribeFn)(const PsxModPluginServices *services);

}  // extern "C"

// Loads the module at path, checks its table and registers it: 1, or 0 with the reason in err
// (the module unloaded, nothing registered).
int psx_mod_plugin_module_load(const std::filesystem::path &path, char *err, size_t err_size);
// Every "*.so" file of the folder in name order; each refusal is printed to standard error as
// "psxzorvek: mod plug-in module refused: <path>: <reason>". The number registered; a folder
// that does not exist gives 0 and says so only when `required` (one the command line named).
int psx_mod_plugin_modules_load_folder(const std::filesystem::path &folder, bool required);
