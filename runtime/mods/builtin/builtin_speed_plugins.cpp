// Built-in plug-ins "psx.fast-loading" and "psx.cd-speed": load acceleration and the drive's
// speed from their packages' options (the host's setters check the values again).
#include "builtin_plugin_options.h"
#include "mod_plugin_registry.h"
#include "psx_mod_builtin_plugins.h"

namespace {

void fast_loading_activate() {
    char uncapped[16], multiplier[32];
    builtin_option("psx.enhancement.fast-loading", "fast-loading", "uncapped", uncapped, sizeof uncapped);
    builtin_option("psx.enhancement.fast-loading", "fast-loading", "multiplier", multiplier, sizeof multiplier);
    unsigned m = 4;
    if (builtin_is_true(uncapped))
        m = 0;
    else if (!builtin_positive_number(multiplier, &m))
        m = 4;
    if (psx_mod_host_hooks().set_load_acceleration) psx_mod_host_hooks().set_load_acceleration(m, 0);
}

void cd_speed_activate() {
    char instant[16], budget[32], multiplier[32];
    builtin_option("psx.enhancement.cd-speed", "cd-speed", "instant", instant, sizeof instant);
    builtin_option("psx.enhancement.cd-speed", "cd-speed", "instant_budget", budget, sizeof budget);
    builtin_option("psx.enhancement.cd-speed", "cd-speed", "multiplier", multiplier, sizeof multiplier);
    unsigned divisor = 0, sectors = 0;
    if (builtin_is_true(instant)) {
        if (!builtin_positive_number(budget, &sectors)) sectors = 32;
    } else if (!builtin_positive_number(multiplier, &divisor)) {
        divisor = 4;
    }
    if (psx_mod_host_hooks().set_disc_speed) psx_mod_host_hooks().set_disc_speed(divisor, sectors);
}

const bool s_registered = (psx_register_builtin_speed_plugins(), true);

}  // namespace

void psx_register_builtin_speed_plugins(void) {
    psx_mod_register_activation_plugin("psx.fast-loading", fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", cd_speed_activate);
}
