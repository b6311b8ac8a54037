// The manifest's [[constraint]] tables (rules between options or features of the package) and
// [[requirement]] tables (a feature's demand on a feature of another package).
#include <algorithm>

#include "mod_manifest_read.h"
#include "mod_version_rules.h"

namespace PSXZorvekV4 {
namespace {

void read_ordered_integer(const ModPackage &p, const toml::value &entry, ModConstraint &c) {
    c.kind = kModConstraintOrderedInteger;
    const std::string direction = required_string(entry, "direction");
    c.options = toml::find<std::vector<std::string>>(entry, "options");
    if (direction == "nondecreasing") c.direction = kModOrderNondecreasing;
    else if (direction == "nonincreasing") c.direction = kModOrderNonincreasing;
    else manifest_fail("ordered_integer direction must be nondecreasing or nonincreasing");
    if (c.options.size() < 2) manifest_fail("ordered_integer requires at least two options");
    for (auto it = c.options.begin(); it != c.options.end(); ++it) {
        const ModOption *o = find_option(p, c.feature, *it);
        if (!o || o->type != kModOptionInteger)
            manifest_fail("ordered_integer must reference same-feature integer options");
        if (std::find(c.options.begin(), it, *it) != it) manifest_fail("ordered_integer contains a duplicate option");
    }
    // The defaults must already keep the order.
    std::string why;
    const auto default_of = [&](const std::string &id) { return find_option(p, c.feature, id)->default_value; };
    if (!constraint_satisfied(p, c, default_of, &why)) manifest_fail("constraint defaults are invalid: " + why);
}

void read_requires_feature(const ManifestRead &read, const toml::value &entry, ModConstraint &c) {
    const ModPackage &p = read.package;
    c.kind = kModConstraintRequiresFeature;
    require_format_version(read, ManifestGate::requires_feature_constraints);
    c.requires_feature = required_string(entry, "requires_feature");
    if (!find_feature(p, c.requires_feature)) manifest_fail("requires_feature references unknown feature");
    c.requires_option = lenient_string(entry, "requires_option", "");
    c.requires_value = lenient_string(entry, "requires_value", "");
    if (c.requires_option.empty() != c.requires_value.empty())
        manifest_fail("requires_feature option constraint requires both requires_option and requires_value");
    if (c.requires_option.empty()) return;
    const ModOption *o = find_option(p, c.requires_feature, c.requires_option);
    if (!o) manifest_fail("requires_feature references unknown option");
    if (!valid_option_value(*o, c.requires_value)) manifest_fail("requires_feature references invalid option value");
}

ModFeatureRequirement read_requirement(const ManifestRead &read, const toml::value &entry) {
    refuse_unknown_keys(entry, {"feature", "package", "version", "requires_feature", "when", "when_option", "when_value"},
                        "requirement");
    const ModPackage &p = read.package;
    ModFeatureRequirement q;
    q.feature = required_string(entry, "feature");
    if (!find_feature(p, q.feature)) manifest_fail("requirement references unknown feature");
    q.package = required_string(entry, "package");
    q.requires_feature = required_string(entry, "requires_feature");
    q.version = lenient_string(entry, "version", "*");  // judged by the resolution
    if (!valid_id(q.package) || !valid_id(q.requires_feature)) manifest_fail("requirement references an invalid id");
    if (q.package == p.id)
        manifest_fail("requirement names its own package; use a requires_feature [[constraint]] instead");
    if (q.version.empty()) manifest_fail("requirement version is empty");
    read_conditions(entry, p.options, q.feature, q.conditions, "requirement");
    return q;
}

}  // namespace

void read_constraints(ManifestRead &read) {
    if (!manifest_key(read.doc, "constraint")) return;
    require_format_version(read, ManifestGate::constraints);
    for (const toml::value &entry : manifest_entries(read.doc, "constraint")) {
        ModConstraint c;
        c.feature = required_string(entry, "feature");
        const std::string kind = required_string(entry, "kind");
        if (!find_feature(read.package, c.feature)) manifest_fail("constraint references unknown feature");
        if (kind == "ordered_integer") read_ordered_integer(read.package, entry, c);
        else if (kind == "requires_feature") read_requires_feature(read, entry, c);
        else manifest_fail("unknown constraint kind");
        read.package.constraints.push_back(c);
    }
}

void read_requirements(ManifestRead &read) {
    if (!manifest_key(read.doc, "requirement")) return;
    if (!read.explicit_features) manifest_fail("requirements require explicit [[feature]] ownership");
    require_format_version(read, ManifestGate::requirements);
    for (const toml::value &entry : manifest_entries(read.doc, "requirement"))
        read.package.requirements.push_back(read_requirement(read, entry));
}

}  // namespace PSXZorvekV4
