// A package's [[constraint]] tables under one selection: ordered integers over the effective
// option values, and features that need another feature of the package on (with an option
// value).
#include "mod_selection_rules.h"
#include "mod_version_rules.h"

namespace PSXZorvekV4 {
namespace {

// The name a message gives a required feature or option: its own when it has one, else its id.
std::string feature_display_name(const ModPackage &package, const std::string &feature) {
    const ModFeature *f = find_feature(package, feature);
    return f && !f->name.empty() ? f->name : feature;
}

std::string option_display_label(const ModPackage &package, const std::string &feature, const std::string &option) {
    const ModOption *o = find_option(package, feature, option);
    return o && !o->label.empty() ? o->label : option;
}

}  // namespace

bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *message) {
    if (!is_feature_enabled(package, selection, constraint.feature)) return true;  // also an unknown feature
    if (constraint.kind == kModConstraintOrderedInteger) {
        const ModOptionValueOf value_of = [&](const std::string &option) {
            return effective_option_value(package, selection, constraint.feature, option);
        };
        return constraint_satisfied(package, constraint, value_of, message);
    }
    if (constraint.kind != kModConstraintRequiresFeature) return refuse(message, "unsupported constraint kind");
    const std::string &required = constraint.requires_feature;
    const std::string name = feature_display_name(package, required);
    if (!is_feature_enabled(package, selection, required))
        return refuse(message, "requires " + name + " to be enabled");
    const std::string &option = constraint.requires_option;
    if (option.empty()) return true;
    if (effective_option_value(package, selection, required, option) == constraint.requires_value) return true;
    return refuse(message, "requires " + name + " " + option_display_label(package, required, option) + " = " +
                               constraint.requires_value);
}

bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string *failing_feature, std::string *message) {
    for (const ModConstraint &c : package.constraints) {
        std::string why;
        if (runtime_constraint_satisfied(package, selection, c, &why)) continue;
        if (failing_feature) *failing_feature = c.feature;
        if (message) *message = why;
        return false;
    }
    return true;
}

}  // namespace PSXZorvekV4
