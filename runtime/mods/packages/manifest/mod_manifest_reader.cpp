// Reading one "manifest.toml" into a package: the file is read once, bounded, and its text
// checked before the TOML library parses it (the state file is read the same way); then every
// part of the manifest in a fixed order, the first fault ending the read.
#include <sstream>
#include <string_view>

#include "mod_manifest_read.h"
#include "mod_package_files.h"
#include "mod_package_manager.h"
#include "psx_toml_guard.h"

namespace PSXZorvekV4 {
namespace {

// In reading order; each step reads its entries and tests them as it goes.
constexpr void (*kManifestSteps[])(ManifestRead &) = {
    read_package_table, read_targets,      read_dependencies, read_features,      read_options,
    read_resources,     read_constraints,  read_requirements, read_patches,       read_overlays,
    read_plugins,       read_derived_discs, apply_host_only_rule,
};

}  // namespace

// Manifests and state files come from the player: only a regular file of bounded size is read,
// and the library never sees text nested or wide enough to exhaust it.
toml::value parse_outside_toml(const std::filesystem::path &file, const std::string &what) {
    std::vector<unsigned char> bytes;
    switch (read_file_bounded(file, kConfigTomlMaxBytes, bytes)) {
    case ModFileRead::ok: break;
    case ModFileRead::cannot_open: manifest_fail("cannot open " + what);
    case ModFileRead::not_regular: manifest_fail(what + " is not a regular file");
    case ModFileRead::too_large:
        manifest_fail(what + " is larger than " + std::to_string(kConfigTomlMaxBytes) + " bytes");
    case ModFileRead::cannot_read: manifest_fail("cannot read " + what);
    }
    std::string text(bytes.begin(), bytes.end());
    const std::string refusal = config_toml_refusal(text);
    if (!refusal.empty()) manifest_fail(refusal);
    std::istringstream stream(std::move(text));
    return toml::parse(stream, file.string());
}

bool ModPackageManager::read_manifest(const std::filesystem::path &manifest, ModPackage &package, std::string *error) {
    package = ModPackage();
    try {
        const toml::value doc = parse_outside_toml(manifest, "the manifest");
        ManifestRead read{manifest, doc, package, manifest_key(doc, "feature") != nullptr};
        for (const auto step : kManifestSteps) step(read);
        return true;
    } catch (const std::exception &e) {
        if (error) *error = manifest.string() + ": " + e.what();
    }
    return false;
}

}  // namespace PSXZorvekV4
