// The mod runtime's state for the process: the committed plan, the flags that say what it may
// do, and the plug-in call context. Built on first use; reached only through state() here.
#include "mod_runtime_disc.h"
#include "mod_runtime_internal.h"
#include "psx_mod_plugin_api.h"

namespace PSXZorvekV4 {
namespace {

struct RuntimeMods {
    ModResolution plan;            // the committed plan; `ok` says whether it may act
    bool initialized = false;      // the store was scanned and the selections loaded
    bool netplay_view = false;     // the plan's plug-ins act only in local-view passes and host output
    // The plug-in call context.
    const ModResolution::Plugin *current_plugin = nullptr;
    CPUState *current_cpu = nullptr;
    bool finish_requested = false;
};

RuntimeMods &state() {
    static RuntimeMods mods;
    return mods;
}

}  // namespace

const ModResolution &mod_runtime_plan() { return state().plan; }
bool mod_runtime_plan_active() { return state().initialized && state().plan.ok; }
void mod_runtime_refuse_plan() { state().plan.ok = false; }
bool mod_runtime_netplay_view() { return state().netplay_view; }

ModCallContext mod_runtime_call_context() {
    const RuntimeMods &s = state();
    return {s.current_plugin, s.current_cpu, s.finish_requested};
}

void mod_runtime_set_call_context(const ModCallContext &context) {
    RuntimeMods &s = state();
    s.current_plugin = context.plugin;
    s.current_cpu = context.cpu;
    s.finish_requested = context.finish_requested;
}

void mod_runtime_install_plan_for_tests(ModResolution plan, bool netplay_view) {
    mod_hooks_clear();
    mod_function_overrides_disarm();
    psx_mod_clear_function_replacements();
    RuntimeMods &s = state();
    s.plan = std::move(plan);
    s.initialized = true;
    s.netplay_view = netplay_view;
    mod_disc_index_build(s.plan);
    mod_hooks_build();
}

}  // namespace PSXZorvekV4
