/*
 * Turns short C++ calls into manifest text on disk and turns a resolved plan back into strings
 * that one comparison can check. The table builders return TOML fragments that a test concatenates
 * into a body, and plan_disc_package puts the package keys and targets in front and writes the
 * file. Choices go into the store's selections, then resolve_plan scans and resolves in one step.
 * The plug-in and resolver registries live outside the fixture object, so they are cleared both
 * before and after a test.
 */
#include "mod_plan_fixture.h"

#include <cstdio>

#include "psx_hex.h"

using namespace PSXZorvekV4;

// Contains letters as well as digits, so its capitalised form is a different text; the target case
// with capitals relies on that.
const std::string kPlanDisc = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char kPlanGame[] = "ZKRN_418.05";

namespace {

std::string hex(const std::vector<uint8_t> &bytes) { return psx_hex_string(bytes.data(), bytes.size()); }

// Lower-case hex without prefix or padding, so offset 100 becomes "64". The longest value has 16
// digits, which fits the buffer with its terminator.
std::string hex_number(uint64_t value) {
    char text[24];
    snprintf(text, sizeof text, "%llx", (unsigned long long)value);
    return text;
}

// The last branch takes everything that is not one of the first two, so an enumerator added later
// would print as disc_user.
const char *target_text(ModPatchTarget target) {
    return target == ModPatchTarget::main_exe   ? "main_exe"
           : target == ModPatchTarget::disc_raw ? "disc_raw"
                                                : "disc_user";
}

}  // namespace

// `at` goes in without quotes, so TOML reads it as a number and both 0x80010000 and a decimal
// work. The strings are not escaped, so they must not contain quotes or backslashes.
std::string plan_patch(const std::string &feature, const std::string &target, const std::string &at,
                       const std::string &expected, const std::string &more) {
    return "\n[[patch]]\nfeature = \"" + feature + "\"\ntarget = \"" + target + "\"\n" +
           (target == "main_exe" ? "address = " : "offset = ") + at + "\nexpected = \"" + expected + "\"\n" + more;
}

std::string plan_plugin(const std::string &feature, const std::string &id, const std::string &more) {
    return "\n[[plugin]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\n" + more;
}

std::string plan_integer_option(const std::string &feature, const std::string &id, int64_t fallback, int64_t max) {
    return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"Option " + id +
           "\"\ntype = \"integer\"\ndefault = " + std::to_string(fallback) + "\nmin = 0\nmax = " + std::to_string(max) +
           "\n";
}

std::string plan_write_text(const ModResolution::Write &w) {
    std::string text = w.package + "/" + w.feature + " " + target_text(w.target) + "@" + hex_number(w.address) + " ";
    // An empty `fields` list is what marks a dense write; `replace` is printed in that form alone.
    if (w.fields.empty()) return text + hex(w.expected) + ">" + hex(w.replace);
    text += "guard=" + hex(w.expected);
    for (const auto &f : w.fields) text += " " + hex_number(f.offset) + "=" + hex(f.bytes);
    return text;
}

std::vector<std::string> plan_write_texts(const ModResolution &plan) {
    std::vector<std::string> out;
    for (const auto &w : plan.writes) out.push_back(plan_write_text(w));
    return out;
}

std::vector<std::string> plan_overlay_texts(const ModResolution &plan) {
    std::vector<std::string> out;
    for (const auto &o : plan.overlays)
        out.push_back(o.package + "/" + o.feature + " " + target_text(o.target) + "@" + hex_number(o.offset) + " " +
                      hex(o.payload));
    return out;
}

std::vector<std::string> plan_plugin_texts(const ModResolution &plan) {
    std::vector<std::string> out;
    for (const auto &p : plan.plugins) out.push_back(p.package + "/" + p.feature + " " + p.id);
    return out;
}

std::vector<std::string> plan_resource_texts(const ModResolution &plan) {
    std::vector<std::string> out;
    // `bytes` is tested before it is read through, because a resource without loaded media has
    // none.
    for (const auto &r : plan.resources)
        out.push_back(r.package + "/" + r.feature + "/" + r.id + " " + r.path.string() +
                      (r.bytes ? " " + std::to_string(r.bytes->size()) + " bytes" : ""));
    return out;
}

std::vector<std::string> plan_diagnostic_texts(const ModResolution &plan) {
    std::vector<std::string> out;
    for (const auto &d : plan.diagnostics)
        out.push_back(d.message + " | " + d.code + " | " + d.package + "/" + d.feature + " | " + d.other_package + "/" +
                      d.other_feature);
    return out;
}

std::vector<std::string> plan_package_ids(const ModResolution &plan) {
    std::vector<std::string> out;
    for (const auto &p : plan.packages) out.push_back(p->id);
    return out;
}

// Errors and diagnostics are left for the caller to compare. The fingerprint matters here: a
// successful plan with no packages still has one, a stopped plan does not.
void expect_no_contributions(const ModResolution &plan) {
    EXPECT_FALSE(plan.ok);
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_TRUE(plan.overlays.empty());
    EXPECT_TRUE(plan.derived_discs.empty());
    EXPECT_TRUE(plan.plugins.empty());
    EXPECT_TRUE(plan.resources.empty());
    EXPECT_TRUE(plan.fingerprint.empty());
    EXPECT_TRUE(plan.selections.empty());
}

// A derived fixture calls this first and registers its plug-ins afterwards; the other order would
// wipe them.
void ModPlanTest::SetUp() {
    mod_clear_plugins_for_tests();
    mod_clear_builtin_resolvers_for_tests();
}

void ModPlanTest::TearDown() {
    mod_clear_plugins_for_tests();
    mod_clear_builtin_resolvers_for_tests();
}

// `top` must stay ahead of the target tables, since a TOML key written after a table header
// belongs to that table. The path depends on id and version alone, so a second call with the same
// pair replaces the manifest.
void plan_disc_package(const PsxTempDir &dir, const std::string &id, const std::string &body, const std::string &top,
                       const std::string &version, const std::string &targets) {
    const std::string target =
        targets.empty() ? "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kPlanDisc + "\"\n" : targets;
    dir.write("installed/" + id + "/" + version + "/manifest.toml",
              "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"Package " + id +
                  "\"\n" + top + target + body);
}

void ModPlanTest::disc_package(const std::string &id, const std::string &body, const std::string &top,
                               const std::string &version, const std::string &targets) {
    plan_disc_package(dir, id, body, top, version, targets);
}

std::filesystem::path ModPlanTest::package_file(const std::string &id, const std::string &name,
                                                const std::string &bytes, const std::string &version) {
    return dir.write("installed/" + id + "/" + version + "/" + name, bytes);
}

// Indexing creates missing entries, so this works before any scan and does not check that the
// package or feature exists.
void ModPlanTest::set_feature(const std::string &package, const std::string &feature, bool on) {
    ModFeatureSelection &f = store.selections[package].features[feature];
    f.enabled = on;
    f.explicitly_set = true;
}

// Scanning each time lets a test rewrite a manifest and resolve again. A test that must act
// between the two steps calls them itself.
ModResolution ModPlanTest::resolve_plan(bool skip_prepared_media) {
    scan();
    return store.resolve(kPlanGame, "", kPlanDisc, skip_prepared_media);
}
