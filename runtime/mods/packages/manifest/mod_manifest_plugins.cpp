// The manifest's [[plugin]] tables, the plug-ins a feature activates, and the rule that closes
// every read: a feature with a host-only plug-in contributes nothing but host-only plug-ins.
#include "mod_manifest_read.h"

namespace PSXZorvekV4 {
namespace {

void read_netplay(const ManifestRead &read, const toml::value &entry, ModPlugin &plugin) {
    const std::string netplay = lenient_string(entry, "netplay", "");
    if (netplay == "local_view") plugin.netplay_local_view = true;
    else if (netplay == "input") plugin.netplay_input = true;
    else if (netplay == "host_output") plugin.netplay_host_output = true;
    else if (netplay == "host_only") plugin.netplay_host_only = true;
    else if (!netplay.empty())
        manifest_fail("plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\"");
    if (plugin.netplay_host_only) require_format_version(read, ManifestGate::plugin_host_only);
}

ModPlugin read_plugin(const ManifestRead &read, const toml::value &entry, int64_t index) {
    const ModPackage &p = read.package;
    ModPlugin plugin;
    plugin.feature = required_string(entry, "feature");
    if (!find_feature(p, plugin.feature)) manifest_fail("plugin references unknown feature");
    plugin.id = required_string(entry, "id");
    if (!valid_id(plugin.id)) manifest_fail("invalid plugin id");  // the registry is the runtime's
    plugin.order = lenient_integer(entry, "order", index);
    read_netplay(read, entry, plugin);
    read_conditions(entry, p.options, plugin.feature, plugin.conditions, "plugin");
    return plugin;
}

template <class Entry>
bool feature_has(const std::vector<Entry> &entries, const std::string &feature) {
    for (const Entry &e : entries)
        if (e.feature == feature) return true;
    return false;
}

}  // namespace

void read_plugins(ManifestRead &read) {
    if (!manifest_key(read.doc, "plugin")) return;
    if (!read.explicit_features) manifest_fail("plugins require explicit [[feature]] ownership");
    require_format_version(read, ManifestGate::plugins);
    int64_t index = 0;
    for (const toml::value &entry : manifest_entries(read.doc, "plugin"))
        read.package.plugins.push_back(read_plugin(read, entry, index++));
}

// A host-only plug-in runs on the netplay host alone, so its feature may change nothing that
// the other players' machines would have to share; options and constraints only steer it.
void apply_host_only_rule(ManifestRead &read) {
    ModPackage &p = read.package;
    for (ModFeature &f : p.features) {
        bool host_only = false;
        bool other_plugin = false;
        for (const ModPlugin &plugin : p.plugins) {
            if (plugin.feature != f.id) continue;
            host_only = host_only || plugin.netplay_host_only;
            other_plugin = other_plugin || !plugin.netplay_host_only;
        }
        if (!host_only) continue;
        if (other_plugin || feature_has(p.patches, f.id) || feature_has(p.overlays, f.id) ||
            feature_has(p.resources, f.id) || feature_has(p.requirements, f.id))
            manifest_fail("feature " + f.id +
                          ": a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins");
        f.host_only = true;
    }
}

}  // namespace PSXZorvekV4
