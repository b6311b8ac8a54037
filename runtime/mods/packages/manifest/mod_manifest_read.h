// The pieces of the manifest reader, shared by its files and by the state file's reader, which
// keeps the same reading conventions. Every check throws a std::runtime_error with its
// message; ModPackageManager::read_manifest (and load_state) catches it.
#pragma once
#include <filesystem>  // before toml.hpp, which enables its path overloads from it
#include <toml.hpp>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "mod_package.h"

namespace PSXZorvekV4 {

// One manifest being read.
struct ManifestRead {
    const std::filesystem::path &manifest;
    const toml::value &doc;
    ModPackage &package;
    bool explicit_features;  // the top level has the key `feature`
};

[[noreturn]] void manifest_fail(const std::string &message);

// The TOML of a file from the player, read whole under the shared bounds; `what` ("the
// manifest") names the file in the refusals: "cannot open <what>", "<what> is not a regular
// file", "<what> is larger than 1048576 bytes", "cannot read <what>", the bounds' own texts.
toml::value parse_outside_toml(const std::filesystem::path &file, const std::string &what);

// Keys of one table under the reading conventions. Required: present with the type, else the
// TOML library's fault. Optional: the fallback when absent, else the type is required. Lenient:
// the fallback when absent or of another type.
const toml::value *manifest_key(const toml::value &table, const char *key);  // null when absent
std::string required_string(const toml::value &table, const char *key);
int64_t required_integer(const toml::value &table, const char *key);
std::string optional_string(const toml::value &table, const char *key, const char *fallback);
std::string lenient_string(const toml::value &table, const char *key, const char *fallback);
bool lenient_bool(const toml::value &table, const char *key, bool fallback);
int64_t lenient_integer(const toml::value &table, const char *key, int64_t fallback);

// The tables of an array of tables; an absent key gives none, or the library's fault when required.
const toml::value::array_type &manifest_entries(const toml::value &table, const char *key);
const toml::value::array_type &required_entries(const toml::value &table, const char *key);

// Refuses a key of `table` that `allowed` does not list: "<what> has unknown field: <key>".
void refuse_unknown_keys(const toml::value &table, std::initializer_list<const char *> allowed, const char *what);

// The owning feature of an entry: its `feature` key with explicit features, else "legacy".
std::string entry_feature(const ManifestRead &read, const toml::value &entry);

// What needs a newer format_version than 1, in the order of kManifestGates.
enum class ManifestGate {
    replace_from,
    constraints,
    typed_mips_encodings,
    requires_feature_constraints,
    when_integer,
    sparse_fields,
    overlay_when_feature,
    resources,
    plugins,
    feature_channel,
    requirements,
    verified_media,
    media_preparation,
    source_bindings,
    conditional_resources,
    resource_overlays,
    feature_vsync,
    plugin_host_only,
};
// Fails with the gate's message when the package's format_version is older than the gate's.
void require_format_version(const ManifestRead &read, ManifestGate gate);
const char *manifest_gate_message(ManifestGate gate);

// The condition keys of one entry (`when_option` with `when_value`, and the `when` table) into
// `conditions`, each naming an option of `feature` with a valid value; `name` is the entry kind
// that begins the messages ("resource", "requirement", ...).
void read_conditions(const toml::value &table, const std::vector<ModOption> &options, const std::string &feature,
                     ModConditions &conditions, const char *name);
// The first condition in key order, for the records that also keep one condition alone.
void copy_first_condition(const ModConditions &conditions, std::string &when_option, std::string &when_value);

// The reader's steps, in reading order.
void read_package_table(ManifestRead &read);
void read_targets(ManifestRead &read);
void read_dependencies(ManifestRead &read);
void read_features(ManifestRead &read);
void read_options(ManifestRead &read);
void read_resources(ManifestRead &read);
void read_constraints(ManifestRead &read);
void read_requirements(ManifestRead &read);
void read_patches(ManifestRead &read);
void read_overlays(ManifestRead &read);
void read_plugins(ManifestRead &read);
void read_derived_discs(ManifestRead &read);
void apply_host_only_rule(ManifestRead &read);

// The one form of a patch (literal, replace_from or sparse fields) into `patch`, whose feature,
// target, address or offset and guard are read.
void read_patch_form(const ManifestRead &read, const toml::value &entry, ModPatch &patch);

}  // namespace PSXZorvekV4
