// The mods' switch to render-pass frame rates (the host's side of the plug-in functions).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// The rate a mod option's value names: a decimal number read whole, else 0 (the display rate).
unsigned render_pass_rate_of_option(const char *value);
// Follows guest frame flips, sets the flip setting, holds pass frames and sets the rate (0: the
// display's); each step must succeed for the next, and the last one reached answers.
int psx_mod_activate_render_pass_rate(const char *package, const char *feature, const char *option,
                                      uint32_t flip_shown);
