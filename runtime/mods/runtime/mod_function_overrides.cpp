// Function overrides the plug-ins register: kept here in registration order, and entered into
// the core's override table (func_override.h) for the plug-ins the committed plan names.
#include <cstring>
#include <string>
#include <vector>

#include "func_override.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "psx_mod_plugin_api.h"

namespace PSXZorvekV4 {
namespace {

struct FunctionOverridePlugin {
    std::string name;
    std::string plugin_id;   // the name up to its first ':', or the whole name
    uint32_t address = 0;
    int (*override_fn)(CPUState *) = nullptr;
    uint32_t guard_words[4] = {};
    uint32_t guard_count = 0;
    int32_t cycle_charge = 0;   // -1 and 0 charge none
};

std::vector<FunctionOverridePlugin> &function_override_plugins() {
    static std::vector<FunctionOverridePlugin> records;
    return records;
}

// The override table's callback: the override runs as a call into the plug-in of its plan entry.
int invoke_package_override(CPUState *cpu, FuncOverrideFn fn, void *plan_entry) {
    ModPluginCall call(static_cast<const ModResolution::Plugin *>(plan_entry), cpu);
    return fn(cpu) != 0;
}

const ModResolution::Plugin *plan_entry_of(const std::string &id) {
    for (const ModResolution::Plugin &p : mod_runtime_plan().plugins)
        if (p.id == id) return &p;
    return nullptr;
}

}  // namespace

// Code 2 (bad argument) for every override while the plan is in netplay view mode.
int mod_function_overrides_arm(std::string *name) {
    for (const FunctionOverridePlugin &r : function_override_plugins()) {
        const ModResolution::Plugin *entry = plan_entry_of(r.plugin_id);
        if (!entry) continue;
        const int code = mod_runtime_netplay_view()
                             ? 2
                             : func_override_add_package_scoped(r.name.c_str(), r.address, r.override_fn,
                                                                r.guard_count ? r.guard_words : nullptr, r.guard_count,
                                                                r.cycle_charge, invoke_package_override,
                                                                const_cast<ModResolution::Plugin *>(entry));
        if (code != 0) {
            if (name) *name = r.name;
            return code;
        }
    }
    return 0;
}

void mod_function_overrides_disarm() { func_override_reset_package_armed(); }

void mod_clear_function_overrides_for_tests() {
    mod_function_overrides_disarm();
    function_override_plugins().clear();
}

}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

extern "C" int psx_mod_register_function_override(const char *name, uint32_t address, int (*fn)(CPUState *),
                                                  const void *guard_words, unsigned guard_count, int cycle_charge) {
    if (!name || !*name || (address & 0x1FFFFFFFu) == 0 || (address & 3) || !fn || guard_count > 4 ||
        (guard_count > 0 && !guard_words) || cycle_charge < -1)
        return 0;
    const std::string text(name);
    const size_t colon = text.find(':');
    if (colon != std::string::npos && (colon == 0 || colon + 1 == text.size())) return 0;
    std::vector<FunctionOverridePlugin> &records = function_override_plugins();
    for (const FunctionOverridePlugin &r : records)
        if (r.name == text && r.address == address) return 0;
    FunctionOverridePlugin r;
    r.name = text;
    r.plugin_id = colon == std::string::npos ? text : text.substr(0, colon);
    r.address = address;
    r.override_fn = fn;
    if (guard_count) std::memcpy(r.guard_words, guard_words, 4 * guard_count);
    r.guard_count = guard_count;
    r.cycle_charge = cycle_charge;
    records.push_back(std::move(r));
    (void)mod_register_function_override_marker(records.back().plugin_id);
    return 1;
}
