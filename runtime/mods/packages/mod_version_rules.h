// The simplest compatibility questions of mods: does a version meet a requirement text, and do
// option values keep an ordered_integer constraint. No state; any thread.
#pragma once
#include <functional>
#include <string>

#include "mod_package.h"

namespace PSXZorvekV4 {

// "" and "*" match anything; ">=", "<=", ">", "<" compare with compare_semver; "^X.Y.Z" holds
// the major number and needs at least X.Y.Z; any other text must equal the version exactly.
bool version_satisfies(const std::string &version, const std::string &requirement);

// An option id's current value text.
using ModOptionValueOf = std::function<std::string(const std::string &option_id)>;

// Whether the listed options' values, as canonical integers in list order, never decrease
// (nondecreasing) or never increase (nonincreasing). False for any other constraint kind; on a
// break *message (when given) names the first offending pair by the options' labels.
bool constraint_satisfied(const ModPackage &package, const ModConstraint &constraint, const ModOptionValueOf &value_of,
                          std::string *message);

}  // namespace PSXZorvekV4
