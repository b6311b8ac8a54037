// The guest hooks as the execution engine calls them: function entries (the plan's hooks and
// filters, host-output hooks in netplay view mode, the title's netplay hooks), guest functions,
// instruction hooks and memory-address hooks; and the plug-in call context every call into a
// plug-in saves and restores.
#include <cstdio>
#include <string>

#include "cpu_state.h"
#include "func_override.h"
#include "mod_runtime_internal.h"
#include "psx_fatal.h"
#include "psx_loadstore.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_points.h"
#include "psx_mod_runtime.h"
#include "psx_netplay_facts.h"
#include "render_pass.h"

namespace PSXZorvekV4 {
namespace {

int32_t s_function_entry_depth;   // function-entry hooks running

// In netplay view mode the plan's plug-ins act only inside a local-view render pass.
bool outside_local_view() { return mod_runtime_netplay_view() && !psx_mod_local_view_scope(); }
bool in_host_output() { return psx_mod_host_output_scope() != 0; }

// A host-output hook's CPU context reads guest memory without side effects and writes nothing.
uint32_t peek_aligned(uint32_t address) { return mod_peek_word(address); }
uint32_t peek_word(uint32_t address) { return peek_aligned(address); }
uint32_t peek_half(uint32_t address) { return (peek_aligned(address) >> ((address & 2) * 8)) & 0xFFFFu; }
uint32_t peek_byte(uint32_t address) { return (peek_aligned(address) >> ((address & 3) * 8)) & 0xFFu; }
void drop_write(uint32_t, uint32_t) {}

// The plan's entry hooks of host-output plug-ins on a copy of the context; filters never run
// here and the hooked function always runs.
void run_host_output_hooks(const ModRowsAt<ActiveFunctionEntryHook> &rows, CPUState *cpu, uint32_t address) {
    for (const ActiveFunctionEntryHook &h : rows) {
        if (!h.entry || !h.plugin->netplay_host_output) continue;
        CPUState copy = *cpu;
        copy.read_word = peek_word;
        copy.read_half = peek_half;
        copy.read_byte = peek_byte;
        copy.write_word = copy.write_half = copy.write_byte = drop_write;
        ModHostOutputScope scope;
        ModPluginCall call(h.plugin, &copy);
        h.entry(&copy, address);
    }
}

// The title's hooks, during netplay (or with the offline probe); no call context is set.
int game_netplay_function_entry(CPUState *cpu, uint32_t address) {
    const ModHookTable<ActiveFunctionEntryHook> &table = mod_game_netplay_entry_hooks();
    if (table.empty() || (!psx_netplay_active() && !mod_hooks_offline_probe())) return 0;
    for (const ActiveFunctionEntryHook &h : table.at(address)) {
        if (h.entry) h.entry(cpu, address);
        if (h.filter && h.filter(cpu, address)) {
            cpu->pc = cpu->gpr[R_RA];
            return 1;
        }
    }
    return 0;
}

// The plan's hooks at the address in table order; the first that finishes the function ends it.
int plan_function_entry(const ModRowsAt<ActiveFunctionEntryHook> &rows, CPUState *cpu, uint32_t address) {
    for (const ActiveFunctionEntryHook &h : rows) {
        bool finished;
        {
            ModPluginCall call(h.plugin, cpu);
            s_function_entry_depth++;
            if (h.entry) h.entry(cpu, address);
            finished = mod_runtime_call_context().finish_requested || (h.filter && h.filter(cpu, address));
        }
        if (finished) {
            cpu->pc = cpu->gpr[R_RA];
            return 1;
        }
    }
    return 0;
}

int function_entry_hooks(CPUState *cpu, uint32_t address) {
    if (g_psx_mod_function_entry_hooks == 0 || !cpu) return 0;
    // The view mode is asked only where hooks stand: most entries have none.
    const ModRowsAt<ActiveFunctionEntryHook> rows = mod_active_function_entry_hooks().at(address);
    if (!rows.empty()) {
        if (outside_local_view()) run_host_output_hooks(rows, cpu, address);
        else if (plan_function_entry(rows, cpu, address)) return 1;
    }
    return game_netplay_function_entry(cpu, address);
}

// Inside a host-output hook the word is peeked, as every read there is.
uint32_t word_in_memory(uint32_t pc) { return in_host_output() ? peek_aligned(pc) : psx_read_word(pc); }

[[noreturn]] void resume_moved(const ModResolution::Plugin *plugin, uint32_t pc) {
    char text[320];
    std::snprintf(text, sizeof text, "mod plug-in %s changed the resume address in its instruction hook at pc 0x%08X",
                  plugin->id.c_str(), pc);
    psx_fatal_halt(text);
}

}  // namespace

ModPluginCall::ModPluginCall(const ModResolution::Plugin *plugin, CPUState *cpu) {
    mod_runtime_function_entry_context_save(&saved_);
    mod_runtime_set_call_context({plugin, cpu, false});
}
ModPluginCall::~ModPluginCall() { mod_runtime_function_entry_context_restore(&saved_); }

int mod_hooks_function_entry(CPUState *cpu, uint32_t address) {
    return function_entry_hooks(cpu, address) || psx_mod_try_function_replacement(cpu, address);
}
int mod_hooks_function_entry_only(CPUState *cpu, uint32_t address) { return function_entry_hooks(cpu, address); }

int mod_hooks_guest_function(CPUState *cpu, uint32_t address) {
    if (g_psx_mod_guest_functions == 0 || !cpu || address >= 0xC0000000u) return 0;
    const ModRowsAt<ActiveFunctionEntryHook> rows = mod_active_guest_functions().at(address);
    if (rows.empty() || outside_local_view()) return 0;
    {
        ModPluginCall call(rows.first->plugin, cpu);
        rows.first->entry(cpu, address);
    }
    cpu->pc = cpu->gpr[R_RA];
    return 1;
}

// An instruction hook that moved the resume address would send the guest where no translated
// or interpreted code expects it: the emulation stops with the plug-in and the pc named.
void mod_hooks_instruction(CPUState *cpu, uint32_t pc, uint32_t instruction) {
    if (g_psx_mod_instruction_hooks == 0 || !cpu || pc >= 0xC0000000u) return;
    if (mod_hooks_entry_watched()) mod_runtime_on_dispatch(pc);
    const ModRowsAt<ActiveInstructionHook> rows = mod_active_instruction_hooks().at(pc);
    if (rows.empty() || outside_local_view()) return;
    for (const ActiveInstructionHook &h : rows) {
        if (!h.on_instruction || h.instruction != instruction || word_in_memory(pc) != instruction) continue;
        const uint32_t resume = cpu->pc;
        {
            ModPluginCall call(h.plugin, nullptr);
            h.on_instruction(cpu, pc);
        }
        if (cpu->pc != resume) resume_moved(h.plugin, pc);
        cpu->gpr[0] = 0;
    }
}

// Each hook gets the address the earlier ones gave; one that changes its two low bits is ignored.
uint32_t mod_hooks_memory_address(const CPUState *cpu, uint32_t pc, uint32_t instruction, uint32_t address) {
    if (g_psx_mod_instruction_hooks == 0 || !cpu || pc > 0xBFFFFFFFu) return address;
    const ModRowsAt<ActiveInstructionHook> rows = mod_active_instruction_hooks().at(pc);
    if (rows.empty() || outside_local_view()) return address;
    uint32_t result = address;
    for (const ActiveInstructionHook &h : rows) {
        if (!h.on_memory_address || h.instruction != instruction || word_in_memory(pc) != instruction) continue;
        uint32_t given;
        {
            ModPluginCall call(h.plugin, nullptr);
            given = h.on_memory_address(cpu, pc, instruction, result);
        }
        if (((given ^ result) & 3u) == 0) result = given;
        else psx_mod_counter_add("mod.memory_address.bad_alignment", 1);
    }
    return result;
}

}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

void mod_runtime_function_entry_context_save(ModFunctionEntryContext *out) {
    const ModCallContext c = mod_runtime_call_context();
    *out = {s_function_entry_depth, psx_mod_function_replacement_depth(), c.plugin, c.cpu, c.finish_requested ? 1 : 0};
}

void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext *in) {
    s_function_entry_depth = in->function_entry_depth;
    psx_mod_function_replacement_restore_depth(in->replacement_depth);
    mod_runtime_set_call_context(
        {static_cast<const ModResolution::Plugin *>(in->current_plugin), in->current_cpu, in->finish_requested != 0});
}

extern "C" int psx_mod_finish_function(const void *cpu) {
    const ModCallContext c = mod_runtime_call_context();
    if (in_host_output() || !cpu || cpu != c.cpu || !c.plugin) return 0;
    mod_runtime_set_call_context({c.plugin, c.cpu, true});
    return 1;
}

extern "C" int psx_mod_function_entry_active(void) {
    return s_function_entry_depth != 0 || func_override_active() || psx_mod_function_replacement_depth() != 0;
}
