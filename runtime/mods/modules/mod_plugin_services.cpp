// The services table handed to every plug-in module.
#include "mod_plugin_module_internal.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_mod_sites.h"

const PsxModPluginServices *mod_plugin_services() {
    static const PsxModPluginServices services = {
        sizeof(PsxModPluginServices),
        psx_mod_finish_function,
        psx_mod_function_entry_active,
        psx_mod_host_output_scope,
        psx_mod_set_function_replacement,
        psx_mod_clear_function_replacements,
        psx_mod_try_function_replacement,
        psx_mod_function_replacement_depth,
        psx_mod_function_replacement_restore_depth,
        psx_mod_set_draw_distance_clamp,
        psx_mod_draw_distance_clamp_enabled,
        psx_mod_set_immediate_selector,
        psx_mod_immediate_selector,
        psx_mod_immediate_site_count,
        psx_draw_distance_clamp_site_count,
    };
    return &services;
}
