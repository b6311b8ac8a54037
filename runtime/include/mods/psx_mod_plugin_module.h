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

#include "psx_mod_netplay_profile.h"
#include "psx_mod_snapshot.h"

struct CPUState;

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_PLUGIN_ABI 0x4D504B31u
// Capped counts of one table.
#define PSX_MOD_PLUGIN_MAX_HOOKS 4096u
#define PSX_MOD_PLUGIN_MAX_OVERRIDES 128u
#define PSX_MOD_PLUGIN_MAX_SNAPSHOT_ENTRIES 64u
#define PSX_MOD_PLUGIN_MAX_LEGACY_GUARDS 8u
#define PSX_MOD_PLUGIN_MAX_SNAPSHOT_OBSERVERS 64u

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

// Snapshot entries under a package id (psx_mod_snapshot.h): a provider of plug-in state, a guard
// (legacy_layout and validate both given or both absent) and an observer of loaded states.
typedef struct PsxModPluginSnapshotProvider {
    const char *name;
    VAVUveSnapshotProvider provider;
} PsxModPluginSnapshotProvider;
typedef struct PsxModPluginSnapshotGuard {
    const char *name;
    int (*ready)(void);
    uint32_t legacy_layout;
    int (*validate)(const uint8_t *payload, uint32_t size);
} PsxModPluginSnapshotGuard;
typedef struct PsxModPluginSnapshotObserver {
    const char *name;
    void (*loaded)(const uint8_t *state, uint32_t size);
} PsxModPluginSnapshotObserver;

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
    // Optional (a shorter table has none): the title netplay profile (null: none), and the
    // snapshot providers, guards and loaded observers.
    const VAVUveNetplayProfile *netplay_profile;
    uint32_t snapshot_provider_count;
    const PsxModPluginSnapshotProvider *snapshot_providers;
    uint32_t snapshot_guard_count;
    const PsxModPluginSnapshotGuard *snapshot_guards;
    uint32_t snapshot_observer_count;
    const PsxModPluginSnapshotObserver *snapshot_observers;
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
    // Guest memory, resources and the game (psx_mod_plugin_api.h).
    uint8_t (*psx_mod_read_byte)(uint32_t address);
    uint16_t (*psx_mod_read_half)(uint32_t address);
    uint32_t (*psx_mod_read_word)(uint32_t address);
    void (*psx_mod_write_byte)(uint32_t address, uint8_t value);
    void (*psx_mod_write_half)(uint32_t address, uint16_t value);
    void (*psx_mod_write_word)(uint32_t address, uint32_t value);
    void (*psx_mod_write_code_word)(uint32_t address, uint32_t word);
    uint32_t (*psx_mod_alloc_guest_memory)(uint32_t size, uint32_t alignment);
    uint32_t (*psx_mod_alloc_gpu_dma_memory)(uint32_t size, uint32_t alignment);
    int (*psx_mod_current_resource_path)(const char *resource, char *out, int out_size);
    int (*psx_mod_current_resource_bytes)(const char *resource, uint64_t *data, uint64_t *size);
    int (*psx_mod_game_started)(void);
    int (*psx_mod_display_width)(void);
    int (*psx_mod_display_height)(void);
    // The widescreen engine.
    int (*psx_mod_widescreen_x_margin)(void);
    int (*psx_mod_widescreen_view_x_margin)(void);
    void (*psx_mod_set_widescreen_view_anchor)(int enable, int anchor);
    void (*psx_mod_tag_hud_primitive)(uint32_t packet, int flag);
    void (*psx_mod_anchor_hud_primitive)(uint32_t packet, int anchor);
    void (*psx_mod_anchor_hud_primitive_projected)(uint32_t packet, int anchor);
    int (*psx_mod_set_gte_sxy_tracking)(int enable);
    int (*psx_mod_gte_sxy_recent)(int x, int y);
    void (*psx_mod_tag_screen_mask_quad)(uint32_t packet);
    void (*psx_mod_tag_radial_screen_mask_quad)(uint32_t packet, float radius);
    void (*psx_mod_tag_world_primitive)(uint32_t packet, int flag);
    void (*psx_mod_tag_feedback_rect)(uint32_t packet);
    void (*psx_mod_set_adaptive_backdrop_preload)(int enable);
    // Debug commands and counters.
    int (*psx_mod_register_command)(const char *name, int (*handler)(const char *argument, char *reply, int reply_size));
    int (*psx_mod_run_command)(const char *name, const char *argument, char *reply, int reply_size);
    void (*psx_mod_counter_add)(const char *name, int64_t n);
    // Guest calls, RAM writes, sound, images and the resident CD feed.
    uint32_t (*psx_mod_call_guest)(struct CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                   uint32_t a1, uint32_t a2, uint32_t a3);
    uint32_t (*psx_mod_call_guest_uncharged)(struct CPUState *cpu, uint32_t function, uint32_t return_address,
                                             uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t cycle_limit,
                                             int *thawed);
    uint32_t (*psx_mod_call_guest_uncharged_counted)(struct CPUState *cpu, uint32_t function, uint32_t return_address,
                                                     uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                                     uint32_t cycle_limit, int *thawed, uint64_t *counted);
    int (*psx_mod_dma_write_ram)(uint32_t address, const uint8_t *bytes, uint32_t length, uint32_t tag);
    int (*psx_mod_host_write_ram)(uint32_t address, const uint8_t *bytes, uint32_t length);
    int (*psx_mod_spu_sample_bank)(uint32_t bank, const uint8_t *bytes, uint32_t length);
    uint32_t (*psx_mod_spu_sample_bank_epoch)(void);
    int (*psx_mod_spu_bind_voice_bank)(uint32_t voice, uint32_t bank);
    int (*psx_mod_spu_private_voice_play)(uint32_t voice, uint32_t bank, const uint16_t parameters[8], uint32_t mode);
    void (*psx_mod_spu_private_voice_stop)(uint32_t mask);
    int (*psx_mod_spu_private_voice_volume)(uint32_t voice, uint32_t left, uint32_t right);
    uint32_t (*psx_mod_spu_private_voice_active)(void);
    int (*psx_mod_spu_upload)(uint32_t sound_address, uint32_t guest_address, uint32_t length, uint32_t stop);
    int (*psx_mod_psyq_load_image)(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t address);
    int (*psx_mod_resident_cd_read)(uint32_t address, const uint8_t *bytes, uint32_t lba, uint32_t count);
    int (*psx_mod_resident_cd_sector)(uint32_t lba, const uint8_t *bytes);
    // Texture banks and texture packet memory.
    int (*psx_mod_define_texture_bank)(uint32_t id, uint32_t width, uint32_t height, const uint16_t *pixels);
    int (*psx_mod_forget_texture_bank_range)(uint32_t first, uint32_t count);
    void (*psx_mod_set_texture_bank_resolver)(void (*resolver)(uint32_t bank));
    void (*psx_mod_set_texture_bank_batching)(int on);
    uint32_t (*psx_mod_alloc_texture_packet_memory)(uint32_t length, uint32_t alignment);
} PsxModPluginServices;

typedef uint32_t (*PsxModPluginAbiFn)(void);
typedef const struct PsxModPluginTable *(*PsxModPluginDescribeFn)(const struct PsxModPluginServices *services);

#ifdef __cplusplus
}  // extern "C"
#endif
