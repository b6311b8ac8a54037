// Plans resolved from stores on temporary mods roots: packages written from manifest text,
// choices set in the store, registries that start and end empty, and the plan's lists as short
// texts for exact comparisons.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod_builtin_resolvers.h"
#include "mod_plugin_registry.h"
#include "mod_resolution.h"
#include "mod_store_test_fixture.h"

// The disc every plan here is resolved for, and the game id.
extern const std::string kPlanDisc;
extern const char kPlanGame[];

// Manifest tables, each with its own leading blank line; `more` adds key lines.
// A patch of `target` ("main_exe", "disc_raw", "disc_user") at the address or offset `at`.
std::string plan_patch(const std::string &feature, const std::string &target, const std::string &at,
                       const std::string &expected, const std::string &more);
std::string plan_plugin(const std::string &feature, const std::string &id, const std::string &more = "");
std::string plan_integer_option(const std::string &feature, const std::string &id, int64_t fallback, int64_t max);

// "<package>/<feature> <target>@<address hex> <expected>><replace>" for a dense write,
// "... guard=<expected> <offset hex>=<bytes> ..." for a sparse one.
std::string plan_write_text(const PSXZorvekV4::ModResolution::Write &w);
std::vector<std::string> plan_write_texts(const PSXZorvekV4::ModResolution &plan);
// "<package>/<feature> <target>@<offset hex> <payload hex>" per overlay.
std::vector<std::string> plan_overlay_texts(const PSXZorvekV4::ModResolution &plan);
// "<package>/<feature> <id>" per plug-in.
std::vector<std::string> plan_plugin_texts(const PSXZorvekV4::ModResolution &plan);
// "<package>/<feature>/<id> <path>" per resource, and " <n> bytes" when it carries media.
std::vector<std::string> plan_resource_texts(const PSXZorvekV4::ModResolution &plan);
// "<message> | <code> | <package>/<feature> | <other package>/<other feature>" per diagnostic.
std::vector<std::string> plan_diagnostic_texts(const PSXZorvekV4::ModResolution &plan);
// The ids of the plan's packages, in order.
std::vector<std::string> plan_package_ids(const PSXZorvekV4::ModResolution &plan);
// Every list of contributions, the fingerprint and the selections are empty.
void expect_no_contributions(const PSXZorvekV4::ModResolution &plan);

// installed/<id>/<version>/manifest.toml of the newest format: the package table with `top`
// added to its keys, `targets` (default: every game on kPlanDisc), then `body`.
void plan_disc_package(const PsxTempDir &dir, const std::string &id, const std::string &body,
                       const std::string &top = "", const std::string &version = "1.0.0",
                       const std::string &targets = "");

class ModPlanTest : public ModStoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // plan_disc_package in this store's root.
    void disc_package(const std::string &id, const std::string &body, const std::string &top = "",
                      const std::string &version = "1.0.0", const std::string &targets = "");
    // A file of the package's folder; answers its path.
    std::filesystem::path package_file(const std::string &id, const std::string &name, const std::string &bytes,
                                       const std::string &version = "1.0.0");
    // Switches the feature on or off explicitly in the stored selections.
    void set_feature(const std::string &package, const std::string &feature, bool on = true);
    // Scans, then resolves for kPlanGame on kPlanDisc with an unknown executable.
    PSXZorvekV4::ModResolution resolve_plan(bool skip_prepared_media = false);
};
