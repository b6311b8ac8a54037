// Built-in resolvers: packages whose `resolver` is "builtin:<id>" have their writes made by the
// function registered under that id instead of from their manifest's patches. No resolver ships;
// the map and its registration are offered to the program's own modules. Not locked:
// registration belongs to start-up.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mod_package.h"
#include "mod_resolution.h"
#include "mod_selection.h"

namespace PSXZorvekV4 {

// Appends the package's writes and its error texts; false when it failed.
using ModBuiltinResolver = std::function<bool(
    const ModPackage &package, const ModSelection &selection, const ModBuiltinResolverContext &context,
    std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)>;

// Resolver id -> function, in byte order.
const std::map<std::string, ModBuiltinResolver> &builtin_resolvers();
// False for an invalid id, an empty function or an id already registered (the first stays).
bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver fn);
void mod_clear_builtin_resolvers_for_tests();

}  // namespace PSXZorvekV4
