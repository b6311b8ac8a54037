// The built-in plug-ins' and the game's own plug-ins' registrations in the order they run
// before main. This list is what keeps their files in a program: psx_mods_install names it.
#include "psx_mod_builtin_plugins.h"

namespace {
void (*const k_registrations[])(void) = {
    psx_register_builtin_speed_plugins,         psx_register_builtin_debug_plugin,
    psx_register_builtin_pgxp_plugin,           psx_register_builtin_bezel_plugin,
    psx_register_builtin_ram_plugins,           psx_register_builtin_hd_textures_plugin,
    psx_register_builtin_crt_filter_plugin,     psx_register_builtin_image_filtering_plugin,
    psx_register_builtin_enhanced_audio_plugin, psx_register_builtin_rewind_plugin,
    psx_register_builtin_internal_resolution_plugin,
    sk_register_frame_rate_plugin,              sk_register_netplay_view,
};
}  // namespace

void psx_register_builtin_plugins(void) {
    for (void (*registration)(void) : k_registrations) registration();
}
