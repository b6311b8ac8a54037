// The package store. Reading one "manifest.toml" into a package is a static member: the store's
// scan, the archive installer and the plug-in audit all read manifests through it.
#pragma once
#include <filesystem>
#include <string>

#include "mod_package.h"

namespace PSXZorvekV4 {

class ModPackageManager {
public:
    // Resets `package` and fills it from `manifest`, whose folder becomes its directory. On
    // failure *error (when given) is "<manifest path>: <message of the first fault>", and
    // `package` holds what was read before it, for the caller to discard. Never throws and
    // never logs; keeps no state, so any thread may read any manifest.
    static bool read_manifest(const std::filesystem::path &manifest, ModPackage &package, std::string *error);
};

}  // namespace PSXZorvekV4
