// Built-in plug-ins that ask the host for a look or a service: "psx.crt-filter",
// "psx.image-filtering", "psx.enhanced-audio", "psx.rewind" and "psx.internal-resolution". The
// CRT, image and resolution ones also take their options while the game runs.
#include "builtin_plugin_options.h"
#include "host_enhancements.h"
#include "mod_plugin_registry.h"
#include "psx_mod_builtin_plugins.h"
#include "psx_mod_plugin_api.h"

namespace {

// Reads all three options afresh and passes them on as one request, so activation and a later
// option change go through the same path.
void request_crt() {
    char screen[32], scanlines[16], strength[16];
    builtin_option("psx.enhancement.crt-filter", "crt-filter", "screen_model", screen, sizeof screen);
    builtin_option("psx.enhancement.crt-filter", "crt-filter", "scanlines", scanlines, sizeof scanlines);
    builtin_option("psx.enhancement.crt-filter", "crt-filter", "scanline_strength", strength, sizeof strength);
    psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(screen), psx_host_enh_parse_tristate(scanlines),
                             psx_host_enh_parse_strength(strength));
}

// Works like request_crt: changing one option sends the current values of the other two again as
// well.
void request_image() {
    char smoothing[16], texture[16], fmv[16];
    builtin_option("psx.enhancement.image-filtering", "image-filtering", "smoothing", smoothing, sizeof smoothing);
    builtin_option("psx.enhancement.image-filtering", "image-filtering", "texture_filtering", texture, sizeof texture);
    builtin_option("psx.enhancement.image-filtering", "image-filtering", "fmv_filtering", fmv, sizeof fmv);
    psx_host_enh_request_image(psx_host_enh_parse_smoothing(smoothing), psx_host_enh_parse_texture_filter(texture),
                               psx_host_enh_parse_fmv_filter(fmv));
}

// Returns the parsed value because the live apply takes it as an argument, whereas the CRT and
// image ones take none.
int request_resolution() {
    char resolution[16];
    builtin_option("psx.enhancement.internal-resolution", "internal-resolution", "resolution", resolution,
                   sizeof resolution);
    const int value = psx_host_enh_parse_internal_resolution(resolution);
    psx_host_enh_request_resolution(value);
    return value;
}

void crt_activate() { request_crt(); }
// The arguments can be ignored since request_crt reads every option again. The request has to come
// before the live apply, which is given no values of its own; its result goes back to the caller.
int crt_option_changed(const char *, const char *) {
    request_crt();
    return psx_host_enh_apply_live();
}

void image_activate() { request_image(); }
int image_option_changed(const char *, const char *) {
    request_image();
    return psx_host_enh_apply_live();
}

// Takes no options, so it needs no option-changed callback.
void audio_activate() { psx_host_enh_request_audio(); }

// Registered for activation alone: a buffer or interval changed later does not reach the host
// through this plug-in until it is activated again.
void rewind_activate() {
    char buffer[16], interval[16];
    builtin_option("psx.feature.rewind", "rewind", "buffer", buffer, sizeof buffer);
    builtin_option("psx.feature.rewind", "rewind", "interval", interval, sizeof interval);
    psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(buffer), psx_host_enh_parse_rewind_interval(interval));
}

void resolution_activate() { request_resolution(); }
int resolution_option_changed(const char *, const char *) {
    // The argument is evaluated first, so the request is already recorded when the live apply
    // runs.
    return psx_host_enh_apply_resolution_live(request_resolution());
}

// Initialising this constant performs the registration during static initialisation, so the
// registry must accept calls by then. The comma operators run the calls left to right and the last
// operand supplies the value.
const bool s_registered = (psx_register_builtin_crt_filter_plugin(), psx_register_builtin_image_filtering_plugin(),
                           psx_register_builtin_enhanced_audio_plugin(), psx_register_builtin_rewind_plugin(),
                           psx_register_builtin_internal_resolution_plugin(), true);

}  // namespace

// Both callbacks must be registered under the same plug-in name, which is what ties the option
// change to the activated plug-in.
void psx_register_builtin_crt_filter_plugin(void) {
    psx_mod_register_activation_plugin("psx.crt-filter", crt_activate);
    psx_mod_register_option_changed_plugin("psx.crt-filter", crt_option_changed);
}
void psx_register_builtin_image_filtering_plugin(void) {
    psx_mod_register_activation_plugin("psx.image-filtering", image_activate);
    psx_mod_register_option_changed_plugin("psx.image-filtering", image_option_changed);
}
void psx_register_builtin_enhanced_audio_plugin(void) {
    psx_mod_register_activation_plugin("psx.enhanced-audio", audio_activate);
}
void psx_register_builtin_rewind_plugin(void) { psx_mod_register_activation_plugin("psx.rewind", rewind_activate); }
// Activation drops the value request_resolution returns; the option-changed callback uses it.
void psx_register_builtin_internal_resolution_plugin(void) {
    psx_mod_register_activation_plugin("psx.internal-resolution", resolution_activate);
    psx_mod_register_option_changed_plugin("psx.internal-resolution", resolution_option_changed);
}
