// Package manifests: any file is read or refused with "<manifest path>: <reason>", never by an
// exception or a crash, and a manifest read holds what every later reader relies on.
#include <cstdlib>

#include "fuzz_toml_file.h"
#include "mod_package_manager.h"

using namespace PSXZorvekV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::filesystem::path manifest = fuzz_toml_file("manifest.toml", data, size);
    ModPackage package;
    std::string error = "untouched";
    if (!ModPackageManager::read_manifest(manifest, package, &error)) {
        if (error.rfind(manifest.string() + ": ", 0) != 0) std::abort();
        return 0;
    }
    const bool sound = error == "untouched" && package.format_version >= 1 && package.format_version <= 11 &&
                       valid_id(package.id) && parse_semver(package.version).valid && !package.name.empty() &&
                       !package.targets.empty() && !package.features.empty();
    if (!sound) std::abort();
    for (const ModOption &o : package.options)
        if (!find_feature(package, o.feature) || !valid_option_value(o, o.default_value)) std::abort();
    return 0;
}
