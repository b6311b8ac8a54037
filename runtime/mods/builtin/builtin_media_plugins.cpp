// Built-in plug-ins that take a feature's files: "psx.bezel" (its "artwork" resource) and
// "psx.hd-textures" (the "pack" folder with its "replacements" and "dump" options).
#include <cstdio>
#include <cstring>

#include "builtin_plugin_options.h"
#include "mod_plugin_registry.h"
#include "psx_mod_builtin_plugins.h"
#include "psx_mod_plugin_api.h"

namespace {

void bezel_activate() {
    char path[1024];
    std::memset(path, 0, sizeof path);
    if (!psx_mod_current_resource_path("artwork", path, (int)sizeof path) || !*path) {
        std::printf("psxzorvek: bezel artwork enabled with no image selected\n");
        return;
    }
    if (psx_mod_host_hooks().set_bezel_artwork) psx_mod_host_hooks().set_bezel_artwork(path);
}

void hd_textures_activate() {
    char dump[16], replacements[16];
    builtin_current_option("dump", dump, sizeof dump);
    builtin_current_option("replacements", replacements, sizeof replacements);
    psx_mod_set_hd_texture_pack("pack", !*replacements || builtin_is_true(replacements), builtin_is_true(dump));
}

const bool s_registered = (psx_register_builtin_bezel_plugin(), psx_register_builtin_hd_textures_plugin(), true);

}  // namespace

void psx_register_builtin_bezel_plugin(void) { psx_mod_register_activation_plugin("psx.bezel", bezel_activate); }
void psx_register_builtin_hd_textures_plugin(void) {
    psx_mod_register_activation_plugin("psx.hd-textures", hd_textures_activate);
}
