// Where a feature resource's file or folder is: the player's binding, a shared source several
// packages read, a default inside the package, or a default the mod runtime generated under
// the mods root, tried in that order. The queries never throw: a path here is its bytes.
#include <algorithm>
#include <system_error>

#include "mod_package_manager.h"
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {
namespace {

namespace fs = std::filesystem;

// Links followed; a path that is not there has the kind of neither.
bool has_kind(const fs::path &path, const ModResource &resource) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return resource_is_folder(resource) ? fs::is_directory(status) : fs::is_regular_file(status);
}

}  // namespace

fs::path package_default_path(const ModPackage &package, const ModResource &resource) {
    const fs::path candidate = package.directory / fs::path(resource.default_path);
    if (!has_kind(candidate, resource)) return {};
    std::error_code ec;
    const fs::path real = fs::canonical(candidate, ec);
    if (ec) return {};
    const fs::path folder = fs::canonical(package.directory, ec);
    if (ec) return {};
    // Inside by its real location: a link in the package may point anywhere.
    const fs::path inside = real.lexically_relative(folder);
    if (inside.empty() || inside.is_absolute() || *inside.begin() == "..") return {};
    return candidate;
}

fs::path effective_resource_path(const ModPackage &package, const ModSelection &selection, const std::string &feature,
                                 const std::string &resource, const fs::path &generated) {
    const ModFeature *f = find_feature(package, feature);
    if (!f || f->legacy) return {};
    const auto chosen = selection.features.find(feature);
    if (chosen != selection.features.end()) {
        const auto bound = chosen->second.resources.find(resource);
        if (bound != chosen->second.resources.end() && !bound->second.empty()) return fs::path(bound->second);
    }
    const ModResource *r = find_resource(package, feature, resource);
    if (r && !r->default_path.empty() && !package.directory.empty()) return package_default_path(package, *r);
    return generated;
}

// Kept for the launcher's provider, whose resource page binds files and folders.
bool ModPackageManager::set_feature_resource_path(const std::string &package, const std::string &feature,
                                                  const std::string &resource, const fs::path &path,
                                                  std::string *err) {
    note_changed();
    const ModPackage *p = selected_package(package);
    const ModFeature *f = p ? find_feature(*p, feature) : nullptr;
    const ModResource *r = f && !f->legacy ? find_resource(*p, feature, resource) : nullptr;
    if (!r) return refuse(err, "unknown feature resource");
    if (path.empty()) return refuse(err, "resource path is empty");
    if (!has_kind(path, *r))
        return refuse(err, resource_is_folder(*r) ? "selected resource path is not a directory"
                                                : "selected resource path is not a file");
    if (!r->shared_source.empty()) {
        sources[r->shared_source] = path;
    } else {
        selections[package].features[feature].resources[resource] = path.string();
    }
    return true;
}

// Kept for the mod runtime's start-up, which registers the defaults its preparers generate.
bool ModPackageManager::set_generated_feature_resource_default(const std::string &package, const std::string &feature,
                                                               const std::string &resource, const fs::path &relative,
                                                               std::string *err) {
    note_changed();
    const ModPackage *p = selected_package(package);
    const ModResource *r = p ? find_resource(*p, feature, resource) : nullptr;
    if (!r || !r->shared_source.empty() || relative.empty() || relative.has_root_name() ||
        relative.has_root_directory())
        return refuse(err, "invalid generated resource default");
    const bool climbs = std::any_of(relative.begin(), relative.end(), [](const fs::path &element) {
        return element.empty() || element == "." || element == "..";
    });
    if (climbs) return refuse(err, "generated resource default must stay relative to mods root");
    std::error_code ec;
    const fs::path absolute = fs::absolute(root / relative, ec);
    if (ec) return refuse(err, ec.message());
    generated_defaults[{package, feature, resource}] = absolute;
    return true;
}

fs::path ModPackageManager::generated_resource_default(const std::string &package, const std::string &feature,
                                                       const std::string &resource) const {
    const auto it = generated_defaults.find({package, feature, resource});
    return it == generated_defaults.end() ? fs::path() : it->second;
}

// Kept for the mod runtime and the launcher's resource pages.
fs::path ModPackageManager::feature_resource_path(const std::string &package, const std::string &feature,
                                                  const std::string &resource) const {
    const ModPackage *p = selected_package(package);
    if (!p) return {};
    const ModResource *r = find_resource(*p, feature, resource);
    if (!r || r->shared_source.empty())
        return effective_resource_path(*p, selection_or_empty(selections, package), feature, resource,
                                       generated_resource_default(package, feature, resource));
    const auto bound = sources.find(r->shared_source);
    if (bound != sources.end()) return bound->second;
    // The first package in id order with a stored selection that gives the source a path.
    for (const auto &[id, s] : selections) {
        const ModPackage *sharer = find_selected(catalogue, id, s);
        if (!sharer) continue;
        for (const ModResource &other : sharer->resources) {
            if (other.shared_source != r->shared_source) continue;
            fs::path found = effective_resource_path(*sharer, s, other.feature, other.id,
                                                     generated_resource_default(id, other.feature, other.id));
            if (!found.empty()) return found;
        }
    }
    return {};
}

}  // namespace PSXZorvekV4
