// The plug-ins' callbacks for live option changes, by plug-in id.
#include <map>
#include <string>

#include "psx_mod_plugin_api.h"

namespace {
std::map<std::string, int (*)(const char *, const char *)> &option_changed_plugins() {
    static std::map<std::string, int (*)(const char *, const char *)> callbacks;
    return callbacks;
}
}  // namespace

// Kept for the live option changes, which call the callback of each active plug-in of the
// feature. The id is not held to the identifier rule.
int psx_mod_register_option_changed_plugin(const char *plugin_id, int (*fn)(const char *option, const char *value)) {
    if (!plugin_id || !*plugin_id || !fn) return 0;
    option_changed_plugins()[plugin_id] = fn;
    return 1;
}
