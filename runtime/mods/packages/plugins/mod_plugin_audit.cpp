// The plug-in audit: every registered plug-in id should be declared by some manifest on disk,
// or no plan can ever switch it on.
#include <set>
#include <system_error>

#include "mod_package_manager.h"
#include "mod_plugin_registry.h"

namespace PSXZorvekV4 {
namespace {

namespace fs = std::filesystem;

void audit_root(const fs::path &root, ModPluginAudit &audit, std::set<std::string> &declared) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(root, ec))) {
        audit.manifest_errors.push_back(root.string() + ": not a directory");
        return;
    }
    // Without follow_directory_symlink: a link back up the tree is listed, never entered.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().filename() != "manifest.toml" || !it->is_regular_file(type_ec)) continue;
        ModPackage package;
        std::string error;
        if (!ModPackageManager::read_manifest(it->path(), package, &error)) {
            audit.manifest_errors.push_back(it->path().string() + ": " + error);
            continue;
        }
        audit.manifest_count++;
        for (const ModPlugin &plugin : package.plugins) declared.insert(plugin.id);
    }
    if (ec) audit.manifest_errors.push_back(root.string() + ": " + ec.message());
}

}  // namespace

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path> &roots) {
    ModPluginAudit audit;
    std::set<std::string> declared;
    for (const fs::path &root : roots) audit_root(root, audit, declared);
    audit.declared.assign(declared.begin(), declared.end());
    for (const std::string &id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared.push_back(id);
    return audit;
}

}  // namespace PSXZorvekV4
