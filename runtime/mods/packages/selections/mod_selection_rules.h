// The rules every query, mutator and the resolution share: which version is selected, whether
// a feature is on, an option's effective value, constraints under a selection, the requirement
// walks inside one package, and a resource's effective path. No state; any thread.
#pragma once
#include <filesystem>
#include <set>
#include <string>

#include "mod_package.h"
#include "mod_package_manager.h"
#include "mod_selection.h"

namespace PSXZorvekV4 {

// The stored selection of `id`, or an empty one, which stands in for a package never chosen.
const ModSelection &selection_or_empty(const std::map<std::string, ModSelection> &selections, const std::string &id);

// Sets *err (when given) to `message`; false, for the refusals to return.
bool refuse(std::string *err, const std::string &message);

// The selected version of `id` under `selection`, or null (see ModPackageManager).
const ModPackage *find_selected(const ModPackageManager::Catalogue &catalogue, const std::string &id,
                                const ModSelection &selection);

// Exactly one feature, the implicit "legacy" one.
bool is_legacy_package(const ModPackage &package);
// What folder resources are: the formats "directory" and "folder".
bool resource_is_folder(const ModResource &resource);

// The implicit feature of a legacy package follows the selection's `enabled`; another feature
// its feature selection once explicitly set, else its manifest default. False for a feature
// the package does not have.
bool is_feature_enabled(const ModPackage &package, const ModSelection &selection, const std::string &feature);
// Any feature of the package on.
bool has_enabled_feature(const ModPackage &package, const ModSelection &selection);
// The stored value (package-level for the legacy feature); null for none.
const std::string *stored_option_value(const ModPackage &package, const ModSelection &selection,
                                       const std::string &feature, const std::string &option);
// The stored value, else the option's default, else "".
std::string effective_option_value(const ModPackage &package, const ModSelection &selection,
                                   const std::string &feature, const std::string &option);
// Every condition's option of `feature` has exactly its value; no conditions hold.
bool conditions_match(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                      const ModConditions &conditions);

// One constraint under a selection; binds only while its own feature is on. On false *message
// (when given) says why.
bool runtime_constraint_satisfied(const ModPackage &package, const ModSelection &selection,
                                  const ModConstraint &constraint, std::string *message);
// Every constraint in manifest order; the first that fails gives its feature and message
// (both untouched on true).
bool package_constraints_satisfied(const ModPackage &package, const ModSelection &selection,
                                   std::string *failing_feature, std::string *message);

// Switches on, in `selection`, every feature that `feature` requires through requires_feature
// constraints, with their required option values, and so on down; `path` ends cycles. False
// with *err "<feature>: has an invalid feature requirement" when one names no usable feature;
// what was set before stays, for the caller to drop with its copy.
bool apply_feature_requirements(const ModPackage &package, ModSelection &selection, const std::string &feature,
                                std::set<std::string> &path, std::string *err);
// Switches off, pass after pass until nothing changes, every enabled feature whose
// requires_feature constraint no longer holds.
void cascade_unsatisfied_feature_requirements(const ModPackage &package, ModSelection &selection);

// The binding in the selection, else the package's default, else `generated`; empty when the
// package has no such feature or it is the legacy one.
std::filesystem::path effective_resource_path(const ModPackage &package, const ModSelection &selection,
                                              const std::string &feature, const std::string &resource,
                                              const std::filesystem::path &generated);
// The package's default file or folder when it has the resource's kind and, links resolved,
// lies inside the package folder; else empty.
std::filesystem::path package_default_path(const ModPackage &package, const ModResource &resource);

}  // namespace PSXZorvekV4
