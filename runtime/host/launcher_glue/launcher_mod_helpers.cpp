/*
 * Gives launcher code one way to reach the mod provider, look a package up by id and write a
 * feature's options into a text. The lookup goes through the current provider, while the option
 * writer uses the one its caller passes.
 */
#include "launcher_mod_helpers.h"

#include <cstdio>
#include <cstring>

namespace {

// Null selects the runtime's own provider. The pointer is borrowed, so a test keeps its provider
// alive until it sets null again.
const ZorvekLauncherCModProvider *s_test_provider;

// Whether a text can stand in the joined form without being read as more than one piece.
bool joinable(const char *text) {
    // Read as unsigned so that UTF-8 bytes above 127 do not turn negative and fail the
    // control-character test.
    for (const unsigned char *c = (const unsigned char *)text; *c; ++c)
        if (*c < 0x20 || *c == '=' || *c == '+' || *c == '~') return false;
    return true;
}

}  // namespace

const ZorvekLauncherCModProvider *ae_mod_provider(void) {
    return s_test_provider ? s_test_provider : mod_runtime_launcher_provider();
}

void ae_mod_set_provider_for_test(const ZorvekLauncherCModProvider *provider) { s_test_provider = provider; }

int ae_mod_package_get_by_id(const char *id, ZorvekLauncherCModPackage *out) {
    const ZorvekLauncherCModProvider *p = ae_mod_provider();
    if (!id || !id[0] || !out || !p || !p->package_count || !p->package_get) return 0;
    const int n = p->package_count(p->user);
    for (int i = 0; i < n; ++i) {
        // A fresh record for each index, so nothing carries over; out is written on a match alone.
        ZorvekLauncherCModPackage package{};
        if (!p->package_get(p->user, i, &package)) continue;
        package.id[sizeof package.id - 1] = 0;
        if (std::strcmp(package.id, id) != 0) continue;
        *out = package;
        return 1;
    }
    return 0;
}

// Appends "=speed~2+color~red" for two options. Returns 1 when all usable options went in or there
// was nothing to add, 0 when one was left out or the room ran out.
int ae_append_feature_options(char *text, const ZorvekLauncherCModProvider *provider,
                              const ZorvekLauncherCModFeature &feature) {
    if (!text || !provider || !provider->feature_option_get || feature.option_count <= 0) return 1;
    const size_t start = strnlen(text, AE_FEATURE_OPTIONS_TEXT);
    if (start >= AE_FEATURE_OPTIONS_TEXT) return 0;
    size_t n = start;
    bool first = true, whole = true;
    for (int i = 0; i < feature.option_count; ++i) {
        ZorvekLauncherCModOption o{};
        if (!provider->feature_option_get(provider->user, feature.package_id, feature.id, i, &o)) continue;
        o.id[sizeof o.id - 1] = 0;
        o.value[sizeof o.value - 1] = 0;
        if (!o.id[0]) continue;
        if (!joinable(o.id) || !joinable(o.value)) {
            // The option is dropped but the later ones still go in; the result reports the gap.
            whole = false;
            continue;
        }
        const int w = std::snprintf(text + n, AE_FEATURE_OPTIONS_TEXT - n, "%s%s~%s", first ? "=" : "+", o.id, o.value);
        // snprintf returns the length it wanted, so this catches a cut-off piece. The text goes
        // back to its old end, leaving no partial list.
        if (w < 0 || (size_t)w >= AE_FEATURE_OPTIONS_TEXT - n) {
            text[start] = 0;
            return 0;
        }
        n += (size_t)w;
        first = false;
    }
    return whole ? 1 : 0;
}
