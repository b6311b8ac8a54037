/* The refused plug-in modules of the mod runtime's tests: one source, one fault per build, named
   by the macro HOSTILE_<FAULT> (tests/mods/CMakeLists.txt lists them). Every table is valid up
   to its fault, which stands as late as the fault allows, so that a table checked part by part
   would register something before it is found. */
#include <stddef.h>
#include <stdint.h>

#include "psx_mod_plugin_module.h"

#define EXPORT __attribute__((visibility("default")))

static void entry(struct CPUState *cpu, uint32_t address) {
    (void)cpu;
    (void)address;
}
static void at_instruction(struct CPUState *cpu, uint32_t pc) {
    (void)cpu;
    (void)pc;
}
static int take(struct CPUState *cpu) {
    (void)cpu;
    return 1;
}
static void activation(void) {}

#if defined(HOSTILE_TOO_MANY_HOOKS)
#define ENTRY_COUNT 4097
#else
#define ENTRY_COUNT 2
#endif
static PsxModPluginFunctionHook s_entries[ENTRY_COUNT];

static const PsxModPluginInstructionHook k_instructions[] = {
    {0x80010100, 0x00000000, at_instruction},
#if defined(HOSTILE_BAD_ADDRESS)
    {0x80800000, 0x00000000, at_instruction},   /* physical address not below 8 MiB */
#elif defined(HOSTILE_REPEATED_HOOK)
    {0xA0010100, 0x24020001, at_instruction},   /* the first one's address through KSEG1 */
#else
    {0x80010104, 0x00000000, at_instruction},
#endif
};

static const PsxModPluginFunctionHook k_guest_functions[] = {{0x8F000100, entry}};

static const PsxModPluginFunctionOverride k_overrides[] = {
#if defined(HOSTILE_FOREIGN_OVERRIDE)
    {"someone-else:fn", 0x80010200, take, NULL, 0, 0},
#elif defined(HOSTILE_BAD_OVERRIDE)
    {"hostile:fn", 0x80010200, take, NULL, 2, 0},   /* guard words counted, none given */
#else
    {"hostile:fn", 0x80010200, take, NULL, 0, 0},
#endif
};

static PsxModPluginTable s_table = {
    .struct_size = sizeof(PsxModPluginTable),
#if defined(HOSTILE_BAD_ID)
    .id = "Hostile Module",
#else
    .id = "hostile",
#endif
    .activation = activation,
    .function_entry_count = ENTRY_COUNT,
    .function_entries = s_entries,
    .guest_function_count = 1,
    .guest_functions = k_guest_functions,
    .instruction_count = 2,
    .instructions = k_instructions,
#if defined(HOSTILE_NULL_ARRAY)
    .memory_address_count = 3,
#endif
    .function_override_count = 1,
    .function_overrides = k_overrides,
};

#if !defined(HOSTILE_NO_EXPORTS)
EXPORT uint32_t psx_mod_plugin_abi(void) {
#if defined(HOSTILE_BAD_ABI)
    return PSX_MOD_PLUGIN_ABI + 1;
#else
    return PSX_MOD_PLUGIN_ABI;
#endif
}

EXPORT const PsxModPluginTable *psx_mod_plugin_describe(const PsxModPluginServices *services) {
    (void)services;
    for (uint32_t i = 0; i < ENTRY_COUNT; i++) {
        s_entries[i].address = 0x80010000u + 4 * i;
        s_entries[i].fn = entry;
    }
#if defined(HOSTILE_BAD_SIZE)
    s_table.struct_size = 12;
#endif
    return &s_table;
}
#endif
