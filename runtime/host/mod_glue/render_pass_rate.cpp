// The frame-rate switch offered to mods: presentation takes its in-between frames from render
// passes, at the rate a mod option names ("display" or none: the display's refresh rate).
#include <cstdlib>

#include "mod_host_functions.h"
#include "psx_mod_plugin_api.h"
#include "render_pass.h"
#include "render_pass_rate.h"

unsigned render_pass_rate_of_option(const char *value) {
    if (!value || !*value || std::string_view(value) == "display") return 0;
    char *end = nullptr;
    const unsigned long n = std::strtoul(value, &end, 10);
    return *end == 0 && value[0] != '-' && n <= 100000 ? (unsigned)n : 0;
}

int psx_mod_activate_render_pass_rate(const char *package, const char *feature, const char *option,
                                      uint32_t flip_shown) {
    char value[16] = "";
    const bool named = package && feature && option && psx_mod_option_value(package, feature, option, value, sizeof value);
    const unsigned rate = named ? render_pass_rate_of_option(value) : 0;
    render_pass_clear_crossfade();
    if (!psx_mod_set_frame_interpolation_source(1)) return 0;
    if (!psx_mod_set_render_pass_flip(flip_shown)) return 0;
    if (!psx_mod_set_frame_interpolation_blend(2)) return 0;
    return psx_mod_set_frame_interpolation(rate);
}
