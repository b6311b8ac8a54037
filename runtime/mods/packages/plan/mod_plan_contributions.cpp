// What one package of the plan contributes under its effective selection: the writes of its
// built-in resolver, or its derived discs and patches; then its disc overlays, whose payloads are
// read and hashed again (a file may have changed since the scan); its plug-ins; and its feature
// resources with their paths, verified media loaded once and shared by the plan.
#include "mod_builtin_resolvers.h"
#include "mod_media.h"
#include "mod_package_files.h"
#include "mod_plan_build.h"
#include "mod_plan_text.h"
#include "mod_plugin_registry.h"
#include "mod_selection_rules.h"

namespace PSXZorvekV4 {
namespace {

namespace fs = std::filesystem;

ModMediaLoader s_media_loader = load_mod_media;

// A verified resource's bytes: from the loads of this call, else read and hashed now. The path is
// the effective one without a generated default.
bool load_media(PlanBuild &build, const ModPackage &package, const ModSelection &selection, const ModResource &resource,
                ModMediaBytes &out, std::string *error) {
    const fs::path path = effective_resource_path(package, selection, resource.feature, resource.id, {});
    auto key = std::make_tuple(path.string(), resource.format, (uint64_t)resource.size, resource.sha256);
    const auto loaded = build.media.find(key);
    if (loaded != build.media.end()) {
        out = loaded->second;
        return true;
    }
    if (!s_media_loader(path, resource.format, (uint64_t)resource.size, resource.sha256, out, error)) return false;
    build.media.emplace(std::move(key), out);
    return true;
}

void call_resolver(PlanBuild &build, const ModPackage &package, const ModSelection &selection,
                   const ModBuiltinResolver &resolver) {
    ModResolution &plan = build.plan;
    const ModBuiltinResolverContext context{&build.enabled, &build.selections};
    const size_t messages = plan.errors.size();
    bool ok = false;
    try {
        ok = resolver(package, selection, context, plan.writes, plan.errors);
    } catch (...) {
        // A resolver that throws has failed like one that answers false.
    }
    if (!ok && plan.errors.size() == messages) plan.errors.push_back(package.id + ": built-in resolver failed");
}

// Only a package converted from the old layout, switched on, carries a derived disc.
void append_derived_discs(ModResolution &plan, const ModPackage &package, const ModSelection &selection) {
    if (package.features.empty() || !package.features[0].legacy || !selection.enabled) return;
    for (const ModDerivedDisc &d : package.derived_discs)
        if (conditions_match(package, selection, "legacy", d.conditions))
            plan.derived_discs.push_back(
                {d.kind, d.patch, d.patch_sha256, (uint64_t)d.output_size, d.output_sha256, package.id});
}

// The feature's on-state in another enabled package; off when that package is not enabled.
bool feature_on_elsewhere(const PlanBuild &build, const std::string &package, const std::string &feature) {
    const auto other = build.enabled.find(package);
    return other != build.enabled.end() &&
           is_feature_enabled(*other->second, selection_or_empty(build.selections, package), feature);
}

// The overlay's payload, or false with the message's detail.
bool overlay_payload(PlanBuild &build, const ModPackage &package, const ModSelection &selection,
                     const ModOverlay &overlay, std::vector<uint8_t> &payload, std::string &detail) {
    if (overlay.resource.empty()) return read_file(overlay.file, payload, &detail);
    const ModResource *resource = find_resource(package, overlay.feature, overlay.resource);
    ModMediaBytes media;
    if (resource && load_media(build, package, selection, *resource, media, &detail)) {
        const uint64_t length = media->size();
        const uint64_t at = (uint64_t)overlay.resource_offset;
        if (overlay.resource_offset >= 0 && overlay.size >= 0 && at <= length &&
            (uint64_t)overlay.size <= length - at) {
            // Only the slice is copied; the medium itself may be a whole disc.
            payload.assign(media->begin() + (ptrdiff_t)at, media->begin() + (ptrdiff_t)(at + (uint64_t)overlay.size));
            return true;
        }
    }
    if (detail.empty()) detail = "overlay resource is unavailable or out of bounds";
    return false;
}

void append_overlays(PlanBuild &build, const ModPackage &package, const ModSelection &selection) {
    const bool skip_resources = build.skip_prepared_media && !package.prepare.empty();
    const auto keep = [&](const ModOverlay &o) {
        if (skip_resources && !o.resource.empty()) return false;
        return !o.has_when_feature ||
               feature_on_elsewhere(build, o.when_feature_package, o.when_feature_feature) == o.when_feature_enabled;
    };
    for (const ModOverlay *o : chosen_in_order(package, selection, package.overlays, keep)) {
        std::vector<uint8_t> payload;
        std::string detail;
        if (!overlay_payload(build, package, selection, *o, payload, detail)) {
            build.plan.errors.push_back(plan_feature_message(package.id, o->feature, detail));
            continue;
        }
        const std::string_view bytes((const char *)payload.data(), payload.size());
        if (payload.size() != (uint64_t)o->size || fingerprint_text(bytes) != o->sha256) {
            build.plan.errors.push_back(
                plan_feature_message(package.id, o->feature, "overlay payload changed after installation"));
            continue;
        }
        build.plan.overlays.push_back({o->target, (uint64_t)o->offset, std::move(payload), o->sha256,
                                       o->expected_sha256, package.id, o->feature});
    }
}

void append_plugins(ModResolution &plan, const ModPackage &package, const ModSelection &selection) {
    for (const ModPlugin *p :
         chosen_in_order(package, selection, package.plugins, [](const ModPlugin &) { return true; })) {
        if (!mod_plugin_registered(p->id)) {
            plan.errors.push_back(
                plan_feature_message(package.id, p->feature, "trusted plugin is unavailable: " + p->id));
            continue;
        }
        plan.plugins.push_back({p->id, package.id, p->feature, p->netplay_local_view, p->netplay_input,
                                p->netplay_host_output, p->netplay_host_only});
    }
}

void append_resources(PlanBuild &build, const ModPackage &package, const ModSelection &selection) {
    if (build.skip_prepared_media && !package.prepare.empty()) return;
    ModResolution &plan = build.plan;
    for (const ModResource &r : package.resources) {
        if (r.input_only || !is_feature_enabled(package, selection, r.feature) ||
            !conditions_match(package, selection, r.feature, r.conditions))
            continue;
        const fs::path generated = build.store.generated_resource_default(package.id, r.feature, r.id);
        const fs::path path = effective_resource_path(package, selection, r.feature, r.id, generated);
        if (path.empty()) {
            if (r.required)
                plan.errors.push_back(
                    plan_feature_message(package.id, r.feature, "required resource not selected: " + r.id));
            continue;
        }
        ModResolution::Resource resource{package.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
        std::string error;
        if (!r.sha256.empty() && !load_media(build, package, selection, r, resource.bytes, &error)) {
            plan.errors.push_back(plan_feature_message(package.id, r.feature, r.id + ": " + error));
            continue;
        }
        plan.resources.push_back(std::move(resource));
    }
}

}  // namespace

std::string plan_feature_message(const std::string &package, const std::string &feature, const std::string &detail) {
    return package + "/" + feature + ": " + detail;
}

void contribute_package(PlanBuild &build, const ModPackage &package) {
    const ModSelection &selection = selection_or_empty(build.selections, package.id);
    std::string id;
    if (builtin_resolver_id(package.resolver, id)) {
        // Its absence stopped the plan before any contribution.
        call_resolver(build, package, selection, builtin_resolvers().at(id));
    } else if (package.resolver == "declarative") {
        append_derived_discs(build.plan, package, selection);
        append_patch_writes(build.plan, package, selection);
    }
    append_overlays(build, package, selection);
    append_plugins(build.plan, package, selection);
    append_resources(build, package, selection);
}

void mod_plan_media_loader_for_test(ModMediaLoader loader) { s_media_loader = loader ? loader : load_mod_media; }

}  // namespace PSXZorvekV4
