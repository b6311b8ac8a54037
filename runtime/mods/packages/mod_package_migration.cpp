// The move of the old "packages" folder into "installed", at every scan until nothing is left.
// The player may have linked package folders in from elsewhere: a link is removed as a link and
// never deleted or copied through, and a version whose real folder lies outside the mods root
// stays where it is and counts as a failure (so "packages", and the link, stay too).
#include <algorithm>
#include <string>
#include <system_error>

#include "mod_package_manager.h"
#include "mod_package_store.h"

namespace PSXZorvekV4 {
namespace fs = std::filesystem;
namespace {

bool s_renames_fail = false;

bool is_link(const fs::path &path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::symlink;
}

bool something_at(const fs::path &path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec));
}

// Whether the real folder of `path` lies below the (canonical) mods root.
bool inside_root(const fs::path &path, const fs::path &canonical_root) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec || canonical_root.empty()) return false;
    const auto [r, p] = std::mismatch(canonical_root.begin(), canonical_root.end(), real.begin(), real.end());
    return r == canonical_root.end() && p != real.end();
}

// One version folder of "packages", reached as <legacy>/<id>/<version>.
struct LegacyVersion {
    fs::path path;
    bool through_link;  // "packages" or the id folder is a link
};

// Deletes a legacy version that is not wanted: a link as the link; one inside a linked folder
// is left to the removal of that link; failures are of no consequence.
void discard(const LegacyVersion &v) {
    std::error_code ec;
    if (is_link(v.path)) fs::remove(v.path, ec);
    else if (!v.through_link) fs::remove_all(v.path, ec);
}

// Moves the version to `to`: a rename, else a copy (links copied as links) and the removal of
// the original. A copy that fails is removed again: a half copy under "installed" would pass
// for the migrated version at the next scan, which would then delete the original.
bool move_version(const LegacyVersion &v, const fs::path &to) {
    std::error_code ec;
    if (!s_renames_fail) {
        fs::rename(v.path, to, ec);
        if (!ec) return true;
    }
    const bool to_free = fs::symlink_status(to, ec).type() == fs::file_type::not_found;
    fs::copy(v.path, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        if (to_free) fs::remove_all(to, ec);
        return false;
    }
    if (is_link(v.path)) fs::remove(v.path, ec);
    else fs::remove_all(v.path, ec);
    return true;
}

}  // namespace

void mod_package_migration_fail_renames_for_test(int on) { s_renames_fail = on != 0; }

void ModPackageManager::migrate_legacy_root() {
    note_changed();
    const fs::path legacy = root / "packages";
    const fs::path installed = installed_root();
    const fs::path bundled = root / "bundled";
    if (!something_at(legacy)) return;
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    const bool legacy_linked = is_link(legacy);
    int failed = 0;
    bool listing_failed = false;
    const auto migrate = [&](const std::string &id, const LegacyVersion &v) {
        const std::string version = v.path.filename().string();
        if (something_at(bundled / id / version) || something_at(installed / id / version)) {
            discard(v);  // the shipped copy wins, or it was migrated before
            return true;
        }
        std::error_code dir_ec;
        bool moved = inside_root(v.path, canonical_root);
        if (moved) fs::create_directories(installed / id, dir_ec);
        moved = moved && !dir_ec && move_version(v, installed / id / version);
        failed += moved ? 0 : 1;
        return moved;
    };
    std::error_code legacy_ec;
    each_package_folder(legacy, legacy_ec, [&](const fs::path &id_dir) {
        const std::string id = id_dir.filename().string();
        const bool id_linked = is_link(id_dir);
        bool all_done = true;
        std::error_code id_ec;
        each_package_folder(id_dir, id_ec, [&](const fs::path &version_dir) {
            all_done = migrate(id, {version_dir, legacy_linked || id_linked}) && all_done;
            return true;
        });
        listing_failed = listing_failed || id_ec;
        std::error_code remove_ec;
        if (id_linked && all_done && !id_ec) fs::remove(id_dir, remove_ec);  // the link, not its folder
        return true;
    });
    listing_failed = listing_failed || legacy_ec;
    if (failed == 0 && !listing_failed) {
        fs::remove_all(legacy, ec);  // links inside, or "packages" itself as a link, go as links
        return;
    }
    ignored_manifests.push_back(legacy.string() + ": could not migrate " + std::to_string(failed) +
                                " package version(s) to " + installed.string() + "; the old catalog was left in place");
}

}  // namespace PSXZorvekV4
