// Version requirements and ordered-integer constraints.
#include "mod_version_rules.h"

#include <cstdint>

namespace PSXZorvekV4 {
namespace {

// An option's label, or its bare id when the feature has no such option.
std::string option_name(const ModPackage &package, const std::string &feature, const std::string &option_id) {
    const ModOption *o = find_option(package, feature, option_id);
    return o ? o->label : option_id;
}

}  // namespace

// Kept for the resolution of a plan and the removal of an installed version, which test
// dependency and requirement versions.
bool version_satisfies(const std::string &version, const std::string &requirement) {
    if (requirement.empty() || requirement == "*") return true;
    if (requirement.starts_with(">=")) return compare_semver(version, requirement.substr(2)) >= 0;
    if (requirement.starts_with("<=")) return compare_semver(version, requirement.substr(2)) <= 0;
    if (requirement.starts_with(">")) return compare_semver(version, requirement.substr(1)) > 0;
    if (requirement.starts_with("<")) return compare_semver(version, requirement.substr(1)) < 0;
    if (requirement.starts_with("^")) {
        const std::string floor = requirement.substr(1);
        const ParsedVersion have = parse_semver(version);
        const ParsedVersion need = parse_semver(floor);
        return have.valid && need.valid && have.major == need.major && compare_semver(version, floor) >= 0;
    }
    return version == requirement;
}

bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint, const ModOptionValueOf &value_of,
                          std::string *message) {
    if (constraint.kind != kModConstraintOrderedInteger) return false;
    const bool nondecreasing = constraint.direction == kModOrderNondecreasing;
    for (size_t i = 1; i < constraint.options.size(); i++) {
        const std::string &prev_id = constraint.options[i - 1];
        const std::string &cur_id = constraint.options[i];
        int64_t prev = 0, cur = 0;
        if (!parse_canonical_int64(value_of(prev_id), prev) || !parse_canonical_int64(value_of(cur_id), cur)) {
            if (message) *message = "constraint references a non-integer value";
            return false;
        }
        if (nondecreasing ? prev > cur : prev < cur) {
            if (message) {
                *message = option_name(package, constraint.feature, prev_id) +
                           (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                           option_name(package, constraint.feature, cur_id);
            }
            return false;
        }
    }
    return true;
}

}  // namespace PSXZorvekV4
