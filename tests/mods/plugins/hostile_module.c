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

/* The snapshot faults: a bad provider name, a provider of layout 0, 65 entries (40 providers and
   25 guards), 9 guards with a legacy layout; and a profile that breaks the profile rules. */
static uint32_t four(void) { return 4; }
static int fill(uint8_t *buffer, uint32_t size) {
    (void)buffer;
    return size == 4;
}
static int check(const uint8_t *payload, uint32_t size) {
    (void)payload;
    return size == 4;
}
static void apply(const uint8_t *payload, uint32_t size) {
    (void)payload;
    (void)size;
}
#define PROVIDER_COUNT 40
#define GUARD_COUNT 25
static PsxModPluginSnapshotProvider s_providers[PROVIDER_COUNT];
static PsxModPluginSnapshotGuard s_guards[GUARD_COUNT];
static char s_names[PROVIDER_COUNT + GUARD_COUNT][24];
#if defined(HOSTILE_BAD_PROFILE)
static const VAVUveNetplayProfile k_bad_profile = {.plugin_id = "hostile", .version = "1", .aspect_modes = 8};
#endif

/* Unused in the module without exports, as the table below. */
__attribute__((unused)) static void snapshot_entries(PsxModPluginTable *t) {
    for (uint32_t i = 0; i < PROVIDER_COUNT + GUARD_COUNT; i++) {
        char *n = s_names[i];
        const char *base = "hostile-entry-";
        uint32_t k = 0;
        while (base[k]) n[k] = base[k], k++;
        n[k++] = (char)('a' + i / 26);
        n[k++] = (char)('a' + i % 26);
        n[k] = 0;
    }
    for (uint32_t i = 0; i < PROVIDER_COUNT; i++) {
        s_providers[i].name = s_names[i];
        s_providers[i].provider = (VAVUveSnapshotProvider){1, four, fill, check, apply, NULL};
    }
    for (uint32_t i = 0; i < GUARD_COUNT; i++) {
        s_guards[i].name = s_names[PROVIDER_COUNT + i];
        s_guards[i].legacy_layout = i < 9 ? 3 : 0;
        s_guards[i].validate = i < 9 ? check : NULL;
    }
    t->snapshot_providers = s_providers;
    t->snapshot_guards = s_guards;
#if defined(HOSTILE_SNAPSHOT_NAME)
    t->snapshot_provider_count = 2;
    s_providers[1].name = "hostile/entry";
#elif defined(HOSTILE_SNAPSHOT_LAYOUT)
    t->snapshot_provider_count = 2;
    s_providers[1].provider.layout = 0;
#elif defined(HOSTILE_SNAPSHOT_ENTRIES)
    t->snapshot_provider_count = PROVIDER_COUNT;
    t->snapshot_guard_count = GUARD_COUNT;
#elif defined(HOSTILE_LEGACY_GUARDS)
    t->snapshot_provider_count = 1;
    t->snapshot_guard_count = 9;
#elif defined(HOSTILE_BAD_PROFILE)
    t->snapshot_provider_count = 1;
    t->netplay_profile = &k_bad_profile;
#else
    (void)t;
#endif
}

/* Unused in the module without exports. */
__attribute__((unused)) static PsxModPluginTable s_table = {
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
    snapshot_entries(&s_table);
    return &s_table;
}
#endif
