// Plug-in activation at a session start: every plug-in's per-session state reset, the plan's
// function overrides armed, the activation callback of each plug-in the plan names run in plan
// order (the only time they may choose immediate selectors or append to the disc), and the hook
// tables built from the plan. An override that cannot be armed makes the whole plan inactive.
#include <string>

#include "func_override.h"
#include "gpu_hd_textures.h"
#include "mod_disc_state.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_internal.h"
#include "mod_runtime_session.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_sites.h"

namespace {
std::string s_override_activation_error;
}  // namespace

void mod_runtime_activate_plugins(void) {
    using namespace PSXZorvekV4;
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    mod_function_overrides_disarm();
    psx_mod_clear_function_replacements();
    gpu_hd_textures_shutdown();
    mod_disc_clear_appended();
    mod_disc_forget_request_provider();
    if (!mod_runtime_plan_active()) return;
    std::string name;
    if (const int code = mod_function_overrides_arm(&name)) {
        s_override_activation_error =
            "Cannot arm function override " + name + " (registration error " + std::to_string(code) + ")";
        mod_runtime_refuse_plan();
        mod_function_overrides_disarm();
        mod_hooks_clear();
        return;
    }
    func_override_install();
    {
        // Selectors, disc extents, replaced files and audio tracks are taken only while the
        // callbacks run, also when one of them throws.
        struct Activating {
            Activating() {
                psx_mod_immediate_begin_activation();
                mod_disc_state().activating = true;
            }
            ~Activating() {
                psx_mod_immediate_end_activation();
                mod_disc_state().activating = false;
            }
        } activating;
        for (const ModResolution::Plugin &plugin : mod_runtime_plan().plugins) {
            ModPluginCall call(&plugin, nullptr);
            mod_invoke_activation_plugin(plugin.id);
        }
    }
    mod_hooks_clear();
    mod_hooks_build();
}

const char *mod_runtime_activation_error(void) {
    return s_override_activation_error.empty() ? nullptr : s_override_activation_error.c_str();
}
