// Plug-in activation at a session start: every plug-in's per-session state reset and what mods
// may have set taken back, the plan's function overrides armed, the activation callback of each
// plug-in the plan names run in plan order (the only time they may choose immediate selectors or
// append to the disc), and the hook tables built from the plan. An override that cannot be armed
// makes the whole plan inactive.
#include <string>

#include "func_override.h"
#include "gpu_hd_textures.h"
#include "host_launch_timing.h"
#include "mod_disc_state.h"
#include "mod_plugin_registry.h"
#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "mod_runtime_netplay.h"
#include "mod_runtime_session.h"
#include "psx_memory.h"
#include "psx_mod_host_hooks.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_sites.h"
#include "render_pass.h"
#include "ws_engine.h"

namespace {
std::string s_override_activation_error;
PsxModHostHooks s_host_hooks{};

// Selectors, disc extents, replaced files and audio tracks are taken only while the callbacks
// run, also when one of them throws.
struct Activating {
    Activating() {
        psx_mod_immediate_begin_activation();
        PSXZorvekV4::mod_disc_state().activating = true;
    }
    ~Activating() {
        psx_mod_immediate_end_activation();
        PSXZorvekV4::mod_disc_state().activating = false;
    }
};

void run_activation_callbacks() {
    using namespace PSXZorvekV4;
    Activating activating;
    for (const ModResolution::Plugin &plugin : mod_runtime_plan().plugins) {
        HostLaunchTimingScope scope(HostLaunchStage::plugin_callback, plugin.package.c_str(), plugin.feature.c_str());
        ModPluginCall call(&plugin, nullptr);
        mod_invoke_activation_plugin(plugin.id);
        scope.set_ok(true);
    }
}
}  // namespace

void psx_mod_set_host_hooks(const PsxModHostHooks *hooks) { s_host_hooks = hooks ? *hooks : PsxModHostHooks{}; }
const PsxModHostHooks &psx_mod_host_hooks(void) { return s_host_hooks; }

const PsxLobbyMatchCaps *PSXZorvekV4::mod_runtime_lobby_match_caps() {
    const PsxLobbyMatchCaps *caps = s_host_hooks.lobby_match_caps ? s_host_hooks.lobby_match_caps() : nullptr;
    return caps && caps->present ? caps : nullptr;
}

void mod_runtime_activate_plugins(void) {
    using namespace PSXZorvekV4;
    HostLaunchTimingScope scope(HostLaunchStage::plugin_activation, nullptr, nullptr);
    if (s_host_hooks.clear_hud_draw) s_host_hooks.clear_hud_draw();
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    mod_function_overrides_disarm();
    mod_disc_forget_request_provider();
    psx_projection_reset_session();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    psx_mod_clear_function_replacements();
    gpu_hd_textures_shutdown();
    if (!mod_runtime_plan_active()) {
        scope.set_ok(true);
        return;
    }
    mod_disc_clear_appended();
    std::string name;
    if (const int code = mod_function_overrides_arm(&name)) {
        s_override_activation_error =
            "Cannot arm function override " + name + " (registration error " + std::to_string(code) + ")";
        mod_catalogue().error = s_override_activation_error;
        mod_runtime_refuse_plan();
        mod_function_overrides_disarm();
        mod_hooks_clear();
        return;
    }
    func_override_install();
    run_activation_callbacks();
    mod_hooks_clear();
    if (mod_runtime_plan_active()) mod_hooks_build();
    scope.set_ok(true);
}

const char *mod_runtime_activation_error(void) {
    return s_override_activation_error.empty() ? nullptr : s_override_activation_error.c_str();
}
