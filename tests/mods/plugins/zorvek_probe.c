/* The good plug-in module of the mod runtime's tests (id "zorvek-probe"): hooks of every kind on
   the mods_hooks guest program (tests/guest/mods) and an activation that chooses its immediate
   selectors and asks for the clamp. */
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "mods_hooks.h"
#include "psx_mod_plugin_module.h"

#define EXPORT __attribute__((visibility("default")))

static const PsxModPluginServices *s_services;
static uint32_t s_entries;   /* tg_probe's entries this session */

/* Counts tg_probe's entries; a1 = MODS_FINISH_MARK finishes it. */
static void probe_entry(struct CPUState *cpu, uint32_t address) {
    (void)address;
    s_entries++;
    if (cpu->gpr[5] == MODS_FINISH_MARK) s_services->psx_mod_finish_function(cpu);
}

static int filter_one(struct CPUState *cpu, uint32_t address) {
    (void)address;
    return cpu->gpr[4] == 1;
}

static void answer_entries(struct CPUState *cpu, uint32_t address) {
    (void)address;
    cpu->gpr[2] = s_entries;
}

static void count_instruction(struct CPUState *cpu, uint32_t pc) {
    (void)pc;
    cpu->gpr[MODS_INSN_COUNTER]++;
}

/* a1 = MODS_MOVE_MARK moves tg_probe's load one word on. */
static uint32_t move_load(const struct CPUState *cpu, uint32_t pc, uint32_t instruction, uint32_t address) {
    (void)pc;
    (void)instruction;
    return cpu->gpr[5] == MODS_MOVE_MARK ? address + 4 : address;
}

static void activation(void) {
    s_entries = 0;
    s_services->psx_mod_set_immediate_selector(MODS_IMM_GROUP_SELECTED, 2);
    s_services->psx_mod_set_immediate_selector(MODS_IMM_GROUP_BEYOND, 4);
    s_services->psx_mod_set_draw_distance_clamp(1);
}

static const PsxModPluginFunctionHook k_entries[] = {{MODS_PROBE, probe_entry}};
static const PsxModPluginFunctionFilter k_filters[] = {{MODS_FILTERED, filter_one}};
static const PsxModPluginFunctionHook k_guest_functions[] = {{MODS_GUEST_FUNCTION, answer_entries}};
static const PsxModPluginInstructionHook k_instructions[] = {{MODS_INSN_SITE, MODS_INSN_WORD, count_instruction}};
static const PsxModPluginMemoryAddressHook k_memory[] = {{MODS_PROBE, MODS_PROBE_LOAD, move_load}};

static const PsxModPluginTable k_table = {
    .struct_size = sizeof(PsxModPluginTable),
    .id = "zorvek-probe",
    .activation = activation,
    .function_entry_count = 1,
    .function_entries = k_entries,
    .function_filter_count = 1,
    .function_filters = k_filters,
    .guest_function_count = 1,
    .guest_functions = k_guest_functions,
    .instruction_count = 1,
    .instructions = k_instructions,
    .memory_address_count = 1,
    .memory_addresses = k_memory,
};

EXPORT uint32_t psx_mod_plugin_abi(void) { return PSX_MOD_PLUGIN_ABI; }

EXPORT const PsxModPluginTable *psx_mod_plugin_describe(const PsxModPluginServices *services) {
    s_services = services;
    return &k_table;
}
