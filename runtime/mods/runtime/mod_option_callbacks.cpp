// Live options: the plug-ins' callbacks for option changes during play, by plug-in id; the
// values they accepted, kept over the committed plan until the next installation; and the
// vsync warning for features that turn vsync off without saying so. Main thread.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "mod_runtime_catalogue.h"
#include "mod_runtime_internal.h"
#include "psx_mod_plugin_api.h"
#include "psx_mod_runtime.h"
#include "psx_netplay_facts.h"

namespace PSXZorvekV4 {
namespace {

// Keeps three tables that live as long as the program: callbacks by plug-in id, live values by
// package, feature and option, and the features seen forcing vsync off. A plug-in registers its
// callback first; a change is then offered to the callbacks of the feature's plug-ins in the
// active plan and stays only if one accepts it. Reads prefer such a live value to the committed
// one until the live values are reset.
std::map<std::string, int (*)(const char *, const char *)> &option_changed_plugins() {
    static std::map<std::string, int (*)(const char *, const char *)> callbacks;
    return callbacks;
}

std::set<std::string> &vsync_forced_features() {
    static std::set<std::string> keys;
    return keys;
}

// The separator keeps the parts apart: without it, package ab with feature c and package a with
// feature bc would share a key.
std::string live_option_key(const char *package, const char *feature, const char *option) {
    return std::string(package) + '\x1F' + feature + '\x1F' + option;
}

bool plugin_of(const ModResolution::Plugin &p, const char *package, const char *feature) {
    return p.package == package && p.feature == feature;
}

}  // namespace

std::map<std::string, std::string> &live_option_values() {
    static std::map<std::string, std::string> values;
    return values;
}

void reset_live_option_overrides() { live_option_values().clear(); }

bool mod_runtime_vsync_forced_off(const std::string &package, const std::string &feature) {
    return vsync_forced_features().count(package + "/" + feature) != 0;
}

bool mod_runtime_feature_host_only(const std::string &package, const std::string &feature) {
    if (!mod_runtime_initialized()) return false;
    const ModFeature *f = mod_catalogue().store.selected_feature(package, feature);
    return f && f->host_only;
}

}  // namespace PSXZorvekV4

using namespace PSXZorvekV4;

// Kept for the live option changes, which call the callback of each active plug-in of the
// feature. The id is not held to the identifier rule.
int psx_mod_register_option_changed_plugin(const char *plugin_id, int (*fn)(const char *option, const char *value)) {
    // Registering the same id again replaces the earlier callback. An empty id or a null function
    // is refused with 0.
    if (!plugin_id || !*plugin_id || !fn) return 0;
    option_changed_plugins()[plugin_id] = fn;
    return 1;
}

// One plug-in of the feature with a registered callback is enough, but it must be in the active
// plan; a registration alone does not count.
int psx_mod_option_live_capable(const char *package, const char *feature) {
    if (!package || !feature || !mod_runtime_plan_active()) return 0;
    for (const ModResolution::Plugin &p : mod_runtime_plan().plugins)
        if (plugin_of(p, package, feature) && option_changed_plugins().count(p.id)) return 1;
    return 0;
}

// Every plug-in of the feature must be host-only. A single other one gives 0, and so does a
// feature with no plug-in in the plan.
int psx_mod_option_live_host_only(const char *package, const char *feature) {
    if (!package || !feature || !mod_runtime_plan_active()) return 0;
    bool any = false;
    for (const ModResolution::Plugin &p : mod_runtime_plan().plugins) {
        if (!plugin_of(p, package, feature)) continue;
        if (!p.netplay_host_only) return 0;
        any = true;
    }
    return any ? 1 : 0;
}

// Returns 1 when a callback accepted the value, 0 when none did or the change is not possible, and
// -1 when netplay is active and the feature is not host-only. The netplay test comes first, so -1
// says nothing about whether the feature has a callback.
int psx_mod_set_option_live(const char *package, const char *feature, const char *option, const char *value) {
    if (!package || !feature || !option || !value) return 0;
    if (psx_netplay_active() && !mod_runtime_feature_host_only(package, feature)) return -1;
    if (!psx_mod_option_live_capable(package, feature)) return 0;
    const std::string key = live_option_key(package, feature, option);
    std::map<std::string, std::string> &values = live_option_values();
    const auto before = values.find(key);
    const bool had = before != values.end();
    // The old value is copied out now, because the assignment below overwrites the very string
    // that the iterator points to.
    const std::string previous = had ? before->second : std::string();
    // The new value is stored before the callbacks run, so a callback that reads the option back
    // already sees it.
    values[key] = value;
    bool taken = false;
    for (const ModResolution::Plugin &p : mod_runtime_plan().plugins) {
        if (!plugin_of(p, package, feature)) continue;
        const auto cb = option_changed_plugins().find(p.id);
        if (cb == option_changed_plugins().end()) continue;
        ModPluginCall call(&p, nullptr);
        // Every callback of the feature is called, even after one has accepted. If one accepts and
        // another refuses, the value stays.
        taken |= cb->second(option, value) != 0;
    }
    if (taken) return 1;
    // Nobody took the value, so the table goes back to its former state. A key that was not there
    // is erased rather than left empty, so reads fall back to the committed value.
    if (had)
        values[key] = previous;
    else
        values.erase(key);
    return 0;
}

// The live value of the option when one was set during play, else the committed one.
int psx_mod_option_value(const char *package, const char *feature, const char *option, char *out, size_t size) {
    if (out && size != 0) out[0] = 0;
    if (!package || !feature || !option || !out || size == 0 || !mod_runtime_plan_active()) return 0;
    const auto live = live_option_values().find(live_option_key(package, feature, option));
    const std::string value = live != live_option_values().end()
                                  ? live->second
                                  : mod_catalogue().store.feature_option_value(mod_runtime_plan(), package, feature, option);
    // A value is never cut short: wide needs a size of at least 5 with its terminating zero. An
    // empty value also gives 0, and in both cases out holds the empty string set at the start.
    if (value.empty() || size < value.size() + 1) return 0;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

int psx_mod_current_option_value(const char *option, char *out, int out_size) {
    if (out && out_size > 0) out[0] = 0;
    const ModResolution::Plugin *p = mod_runtime_call_context().plugin;
    // The size is checked before the cast, since a negative int would turn into a huge size_t.
    if (!p || out_size <= 0) return 0;
    return psx_mod_option_value(p->package.c_str(), p->feature.c_str(), option, out, (size_t)out_size);
}

void mod_runtime_note_vsync_forced_off(void) {
    const ModResolution::Plugin *p = mod_runtime_call_context().plugin;
    if (!p || p->package.empty() || p->feature.empty()) return;
    const std::string key = p->package + "/" + p->feature;
    // The key is recorded before the manifest is looked at, so mod_runtime_vsync_forced_off also
    // answers true for a feature that declares it. A repeated call ends here, which keeps the
    // warning to one per feature.
    if (!vsync_forced_features().insert(key).second) return;
    const ModFeature *f = mod_runtime_initialized() ? mod_catalogue().store.selected_feature(p->package, p->feature)
                                                    : nullptr;
    if (f && f->vsync_off) return;
    std::printf("psxzorvek: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
                "the launcher can show that only from now on, not before the first session\n",
                key.c_str());
}
