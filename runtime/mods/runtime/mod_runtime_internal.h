// Inside the mod runtime: the runtime state's accessors (the state itself lives in
// mod_runtime_state.cpp behind its state()), the plug-in call context and the hook tables.
// Main thread.
#pragma once
#include <cstdint>
#include <vector>

#include "mod_resolution.h"
#include "psx_core_hooks.h"

struct CPUState;

namespace PSXZorvekV4 {

// The committed plan, and whether it may act: the runtime is initialised and the plan is ok.
const ModResolution &mod_runtime_plan();
bool mod_runtime_plan_active();
// The plan may no longer act (its activation failed): its `ok` cleared.
void mod_runtime_refuse_plan();
// Netplay view mode: the plan's plug-ins act only inside local-view render passes and through
// host-output hooks.
bool mod_runtime_netplay_view();

// The plug-in whose callback runs, the CPU context handed to it, and whether it asked for the
// hooked function to be skipped.
struct ModCallContext {
    const ModResolution::Plugin *plugin = nullptr;
    CPUState *cpu = nullptr;
    bool finish_requested = false;
};
ModCallContext mod_runtime_call_context();
void mod_runtime_set_call_context(const ModCallContext &context);

// A call into a plug-in: the whole call context saved, the plug-in and cpu set with no finish
// asked, and everything put back when the call ends, also when the callback throws.
class ModPluginCall {
public:
    ModPluginCall(const ModResolution::Plugin *plugin, CPUState *cpu);
    ~ModPluginCall();
    ModPluginCall(const ModPluginCall &) = delete;
    ModPluginCall &operator=(const ModPluginCall &) = delete;

private:
    ModFunctionEntryContext saved_;
};

// The hook tables: built from the committed plan's plug-ins (only while the plan may act), and
// emptied; the counts the core reads follow every change.
void mod_hooks_build();
void mod_hooks_clear();

// One row of the function-entry and guest-function tables, and of the instruction table.
struct ActiveFunctionEntryHook {
    uint32_t address = 0;  // physical
    void (*entry)(CPUState *, uint32_t address) = nullptr;
    int (*filter)(CPUState *, uint32_t address) = nullptr;
    const ModResolution::Plugin *plugin = nullptr;  // null for the title's netplay hooks
};
struct ActiveInstructionHook {
    uint32_t address = 0;  // physical
    uint32_t instruction = 0;
    void (*on_instruction)(CPUState *, uint32_t pc) = nullptr;
    const ModResolution::Plugin *plugin = nullptr;
    uint32_t (*on_memory_address)(const CPUState *, uint32_t pc, uint32_t instruction, uint32_t address) = nullptr;
};
// The tables, sorted by address (hooks at one address in plan order, then registration order).
const std::vector<ActiveFunctionEntryHook> &mod_active_function_entry_hooks();
const std::vector<ActiveFunctionEntryHook> &mod_active_guest_functions();
const std::vector<ActiveInstructionHook> &mod_active_instruction_hooks();
const std::vector<ActiveFunctionEntryHook> &mod_game_netplay_entry_hooks();

// The rows of a table at one guest address (its low 29 bits), in table order.
template <class Row>
struct ModRowsAt {
    const Row *first, *last;
    const Row *begin() const { return first; }
    const Row *end() const { return last; }
};
template <class Row>
ModRowsAt<Row> mod_rows_at(const std::vector<Row> &table, uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    const Row *lo = table.data(), *hi = table.data() + table.size();
    while (lo < hi) {
        const Row *mid = lo + (hi - lo) / 2;
        if (mid->address < p) lo = mid + 1;
        else hi = mid;
    }
    const Row *last = lo;
    while (last != table.data() + table.size() && last->address == p) ++last;
    return {lo, last};
}

// The installed core hooks of the guest hooks, and of the sites (psx_mods_install).
int mod_hooks_function_entry(CPUState *cpu, uint32_t address);
int mod_hooks_guest_function(CPUState *cpu, uint32_t address);
void mod_hooks_instruction(CPUState *cpu, uint32_t pc, uint32_t instruction);
uint32_t mod_hooks_memory_address(const CPUState *cpu, uint32_t pc, uint32_t instruction, uint32_t address);

// The function overrides the plug-ins registered, entered into the core's override table for
// the plan's plug-ins: 0, or the table's code of the first that failed (its name in *name).
int mod_function_overrides_arm(std::string *name);
// Every override of the plug-ins out of the core's table again.
void mod_function_overrides_disarm();

// The test seam: the plan installed as the committed one (the runtime counts as initialised)
// and the hook tables built from it, in netplay view mode or not; function replacements and
// armed overrides are dropped first.
void mod_runtime_install_plan_for_tests(ModResolution plan, bool netplay_view);
// The title's netplay hooks and the registered function overrides, which stay for the process
// otherwise, gone.
void mod_clear_game_netplay_hooks_for_tests();
void mod_clear_function_overrides_for_tests();
// PSX_GAME_FILTER_OFFLINE_PROBE read again at its next use.
void mod_forget_offline_probe_for_tests();

}  // namespace PSXZorvekV4
