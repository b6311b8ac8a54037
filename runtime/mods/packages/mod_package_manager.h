// The package store: one mods root and every package version found in it. Reading one
// "manifest.toml" into a package is a static member: the store's scan, the archive installer and
// the plug-in audit all read manifests through it.
//
// Layout of the mods root:
//   bundled/<id>/<version>/manifest.toml    shipped with the game; the store never deletes them
//   installed/<id>/<version>/manifest.toml  installed from archives or migrated from "packages"
//   packages/<id>/<version>                 the old location; every scan migrates it away
// where <id> and <version> are the manifest's own texts.
//
// A plain value: the runtime keeps independent copies (a backup for netplay, a working copy for
// the launcher's edits). No member locks or starts a thread; one object serves one thread.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "mod_package.h"

namespace PSXZorvekV4 {

class ModPackageManager {
public:
    // (package id, feature id, resource id) -> the default the package generated for it.
    using GeneratedDefaults = std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path>;
    // Package id -> version text -> package. Both levels order their keys by bytes (1.10.0
    // before 1.9.0); the selected-version rule applies the semantic order where it matters.
    using Catalogue = std::map<std::string, std::map<std::string, ModPackage>>;

    GeneratedDefaults generated_defaults;
    std::filesystem::path root;
    bool allow_developer_features = false;  // only construction sets it: developer features are always stripped
    std::vector<std::string> ignored_manifests;  // one text per version the last scan skipped with a problem
    Catalogue catalogue;                          // every version holds its origin and its directory
    std::vector<std::string> excluded_packages;  // ids the scan skips

    // Touches no file.
    explicit ModPackageManager(std::filesystem::path root);
    // Forgets what belonged to the old root (catalogue and generated defaults); the caller scans
    // again.
    void set_root(std::filesystem::path root);
    std::filesystem::path installed_root() const;

    // Rebuilds the catalogue and ignored_manifests from disk: migrates "packages", then scans
    // "bundled" and "installed", an installed version replacing a shipped one of the same id and
    // version. A bad manifest or a misplaced version only adds a line to ignored_manifests; false
    // with *err "cannot scan packages: <system message>" when a folder cannot be listed.
    bool scan(std::string *err);
    // One of the two roots with the origin its packages get; a missing folder is an empty root.
    bool scan_root(const std::filesystem::path &dir, ModPackageOrigin origin, std::string *err);
    // Moves every version under "packages" into "installed", unless that version is shipped or
    // installed already, then deletes "packages" when nothing failed; a failure leaves it for
    // the next scan with one line in ignored_manifests. Never deletes or copies through a link,
    // and leaves alone what lies outside the mods root.
    void migrate_legacy_root();

    // Resets `package` and fills it from `manifest`, whose folder becomes its directory. On
    // failure *error (when given) is "<manifest path>: <message of the first fault>", and
    // `package` holds what was read before it, for the caller to discard. Never throws and
    // never logs; keeps no state, so any thread may read any manifest.
    static bool read_manifest(const std::filesystem::path &manifest, ModPackage &package, std::string *error);
};

}  // namespace PSXZorvekV4
