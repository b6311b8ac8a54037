// The manifest's [[feature]] and [[option]] tables, or the implicit feature "legacy" of a
// package without features.
#include "mod_manifest_read.h"

namespace PSXZorvekV4 {
namespace {

void add_legacy_feature(ModPackage &p) {
    ModFeature f;
    f.id = "legacy";
    f.name = p.name;
    f.author = p.author;
    f.description = p.description;
    f.channel = p.channel;
    f.legacy = true;
    p.features.push_back(f);
}

ModFeature read_feature(const ManifestRead &read, const toml::value &entry) {
    ModFeature f;
    f.id = required_string(entry, "id");
    f.name = required_string(entry, "name");
    f.author = optional_string(entry, "author", "");
    f.description = optional_string(entry, "description", "");
    f.group = optional_string(entry, "group", "General");
    f.default_enabled = lenient_bool(entry, "default_enabled", false);
    f.hidden = lenient_bool(entry, "hidden", false);
    f.quick = lenient_bool(entry, "quick", false);
    if (manifest_key(entry, "vsync")) {
        require_format_version(read, ManifestGate::feature_vsync);
        if (required_string(entry, "vsync") != "off") manifest_fail("feature vsync must be \"off\"");
        f.vsync_off = true;
    }
    f.channel = read.package.channel;
    if (manifest_key(entry, "channel")) {
        require_format_version(read, ManifestGate::feature_channel);
        if (!mod_channel_from_name(required_string(entry, "channel"), f.channel))
            manifest_fail("channel must be stable, experimental or developer");
    }
    if (!valid_id(f.id) || find_feature(read.package, f.id)) manifest_fail("invalid or duplicate feature id");
    if (f.name.empty()) manifest_fail("feature name is empty");
    return f;
}

void read_choice_option(const toml::value &entry, ModOption &o) {
    o.type = kModOptionChoice;
    o.default_value = required_string(entry, "default");
    for (const toml::value &choice : required_entries(entry, "choice"))
        o.choices.push_back({required_string(choice, "value"), required_string(choice, "label")});
    if (!valid_option_value(o, o.default_value)) manifest_fail("choice default is not declared");
}

void read_integer_option(const toml::value &entry, ModOption &o) {
    o.type = kModOptionInteger;
    const int64_t value = required_integer(entry, "default");
    o.min = required_integer(entry, "min");
    o.max = required_integer(entry, "max");
    o.step = lenient_integer(entry, "step", 1);
    o.default_value = std::to_string(value);
    // The demands on bounds, step and default are those on any value of the option.
    if (!valid_option_value(o, o.default_value)) manifest_fail("invalid integer bounds/default");
}

ModOption read_option(const ManifestRead &read, const toml::value &entry) {
    ModOption o;
    o.feature = entry_feature(read, entry);
    o.id = required_string(entry, "id");
    o.label = required_string(entry, "label");
    o.description = optional_string(entry, "description", "");
    o.group = optional_string(entry, "group", "General");
    o.disabled_by = optional_string(entry, "disabled_by", "");
    const std::string type = required_string(entry, "type");
    if (!find_feature(read.package, o.feature)) manifest_fail("option references unknown feature");
    if (!valid_id(o.id) || find_option(read.package, o.feature, o.id)) manifest_fail("invalid or duplicate option id");
    if (type == "boolean") {
        o.type = kModOptionBoolean;
        o.default_value = lenient_string(entry, "default", "false");
        if (!valid_option_value(o, o.default_value)) manifest_fail("boolean default must be true or false");
    } else if (type == "choice") {
        read_choice_option(entry, o);
    } else if (type == "integer") {
        read_integer_option(entry, o);
    } else {
        manifest_fail("unknown option type");
    }
    return o;
}

}  // namespace

void read_features(ManifestRead &read) {
    if (!read.explicit_features) {
        add_legacy_feature(read.package);
        return;
    }
    const auto &entries = manifest_entries(read.doc, "feature");
    if (entries.empty()) manifest_fail("package has no [[feature]] entries");
    for (const toml::value &entry : entries) read.package.features.push_back(read_feature(read, entry));
}

void read_options(ManifestRead &read) {
    ModPackage &p = read.package;
    for (const toml::value &entry : manifest_entries(read.doc, "option")) p.options.push_back(read_option(read, entry));
    // Only once every option is known: an option may be disabled by a later one.
    for (const ModOption &o : p.options) {
        if (o.disabled_by.empty()) continue;
        if (o.disabled_by == o.id) manifest_fail("option disabled_by references itself");
        const ModOption *by = find_option(p, o.feature, o.disabled_by);
        if (!by || by->type != kModOptionBoolean)
            manifest_fail("option disabled_by must name a boolean option in the same feature");
    }
}

}  // namespace PSXZorvekV4
