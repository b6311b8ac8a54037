// The map of built-in resolvers, built on first use.
#include "mod_builtin_resolvers.h"

namespace PSXZorvekV4 {
namespace {

std::map<std::string, ModBuiltinResolver> &resolvers() {
    static std::map<std::string, ModBuiltinResolver> map;
    return map;
}

}  // namespace

const std::map<std::string, ModBuiltinResolver> &builtin_resolvers() { return resolvers(); }

// Kept for the program's own modules, which may register a resolver at start-up.
bool mod_register_builtin_resolver(const std::string &id, ModBuiltinResolver fn) {
    if (!valid_id(id) || !fn) return false;
    return resolvers().emplace(id, std::move(fn)).second;
}

void mod_clear_builtin_resolvers_for_tests() { resolvers().clear(); }

}  // namespace PSXZorvekV4
