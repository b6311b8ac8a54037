// Built-in plug-ins that switch parts of the machine: "psx.debug-server" (through the host),
// "psx.pgxp" with its "cpu_mode" and "culling" options, and "psx.8mb-ram".
#include "builtin_plugin_options.h"
#include "mod_plugin_registry.h"
#include "pgxp.h"
#include "psx_memory.h"
#include "psx_mod_builtin_plugins.h"

namespace {

// The hook is optional and is looked up at activation, not registration, so a host may install it
// after static initialisation. Without one, activation does nothing.
void debug_server_activate() {
    if (psx_mod_host_hooks().debug_server_request) psx_mod_host_hooks().debug_server_request(1);
}

// Both options are read as text and turned into flags, then sent in one call together with the
// enabling 1.
void pgxp_activate() {
    char cpu_mode[16], culling[16];
    builtin_option("psx.enhancement.pgxp", "pgxp", "cpu_mode", cpu_mode, sizeof cpu_mode);
    builtin_option("psx.enhancement.pgxp", "pgxp", "culling", culling, sizeof culling);
    pgxp_mod_request(1, builtin_is_true(cpu_mode), builtin_is_true(culling));
}

void ram_activate() { psx_mod_set_main_ram_8mb(1); }

// Registers the three plug-ins during static initialisation, in the order written.
const bool s_registered =
    (psx_register_builtin_debug_plugin(), psx_register_builtin_pgxp_plugin(), psx_register_builtin_ram_plugins(), true);

}  // namespace

void psx_register_builtin_debug_plugin(void) { psx_mod_register_activation_plugin("psx.debug-server", debug_server_activate); }
void psx_register_builtin_pgxp_plugin(void) { psx_mod_register_activation_plugin("psx.pgxp", pgxp_activate); }
void psx_register_builtin_ram_plugins(void) { psx_mod_register_activation_plugin("psx.8mb-ram", ram_activate); }
