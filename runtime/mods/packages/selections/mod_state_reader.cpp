// Reading "state.toml" (format versions 1 and 2). The player may edit the file, so it is read
// bounded and checked like every TOML file from outside before the library parses it; nothing
// in it is checked against the catalogue. The whole file is read into fresh maps, which
// replace the stored ones only at the end: a file that fails half-way must not leave half a
// state behind, which the next save would write over the player's file.
#include <stdexcept>
#include <system_error>

#include "mod_manifest_read.h"
#include "mod_package_manager.h"

namespace PSXZorvekV4 {
namespace {

namespace fs = std::filesystem;

struct State {
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods;
    std::map<std::string, fs::path> sources;
};

// A table the file may leave out; of another type it is the library's fault.
const toml::value::table_type *optional_table(const toml::value &table, const char *key) {
    const toml::value *v = manifest_key(table, key);
    return v ? &v->as_table() : nullptr;
}

// Option values as text: strings kept, booleans and integers written out.
std::map<std::string, std::string> read_values(const toml::value &entry, const char *fault) {
    std::map<std::string, std::string> values;
    const toml::value::table_type *table = optional_table(entry, "values");
    if (!table) return values;
    for (const auto &[option, value] : *table) {
        if (value.is_string()) values[option] = toml::get<std::string>(value);
        else if (value.is_boolean()) values[option] = value.as_boolean() ? "true" : "false";
        else if (value.is_integer()) values[option] = std::to_string(value.as_integer());
        else manifest_fail(fault);
    }
    return values;
}

void read_quick_mods(const toml::value &doc, State &state) {
    if (const toml::value::table_type *table = optional_table(doc, "quick_mods"))
        for (const auto &[key, value] : *table)
            if (value.is_boolean()) state.quick_mods[key] = value.as_boolean();
}

void read_sources(const toml::value &doc, State &state) {
    if (const toml::value::table_type *table = optional_table(doc, "sources")) {
        for (const auto &[id, value] : *table) {
            if (!valid_id(id) || !value.is_string()) manifest_fail("invalid shared source binding");
            state.sources[id] = fs::path(toml::get<std::string>(value));
        }
    }
}

void read_packages(const toml::value &doc, State &state) {
    for (const toml::value &entry : manifest_entries(doc, "package")) {
        const std::string id = required_string(entry, "id");
        if (!valid_id(id)) manifest_fail("invalid state package id");
        ModSelection s;
        s.enabled = lenient_bool(entry, "enabled", false);
        s.version = lenient_string(entry, "version", "");
        s.values = read_values(entry, "state option values must be scalar");
        state.selections[id] = std::move(s);
    }
}

void read_features(const toml::value &doc, State &state) {
    for (const toml::value &entry : manifest_entries(doc, "feature")) {
        const std::string package = required_string(entry, "package_id");
        const std::string id = required_string(entry, "id");
        if (!valid_id(package) || !valid_id(id)) manifest_fail("invalid state feature identity");
        ModFeatureSelection f;
        f.enabled = toml::find<bool>(entry, "enabled");
        f.explicitly_set = true;
        f.values = read_values(entry, "state feature option values must be scalar");
        if (const toml::value::table_type *table = optional_table(entry, "resources")) {
            for (const auto &[resource, path] : *table) {
                if (!valid_id(resource)) manifest_fail("invalid state feature resource id");
                if (!path.is_string()) manifest_fail("state feature resource paths must be strings");
                f.resources[resource] = toml::get<std::string>(path);
            }
        }
        state.selections[package].features[id] = std::move(f);
    }
}

State read_state(const fs::path &file) {
    const toml::value doc = parse_outside_toml(file, "the state file");
    const int64_t version = toml::find<int64_t>(doc, "format_version");
    if (version != 1 && version != 2) manifest_fail("unsupported state format_version");
    State state;
    read_quick_mods(doc, state);
    read_sources(doc, state);
    read_packages(doc, state);
    if (version == 2) read_features(doc, state);  // a version 1 file has none of its own
    return state;
}

}  // namespace

// Kept for the mod runtime's start-up, which loads the player's choices after its scan.
bool ModPackageManager::load_state(std::string *err) {
    note_changed();
    const fs::path file = root / "state.toml";
    try {
        std::error_code ec;
        const fs::file_status status = fs::status(file, ec);
        State state;
        if (status.type() != fs::file_type::not_found) {
            if (ec) throw std::runtime_error("cannot query the state file: " + ec.message());
            state = read_state(file);
        }
        selections = std::move(state.selections);
        quick_mods = std::move(state.quick_mods);
        sources = std::move(state.sources);
        return true;
    } catch (const std::exception &e) {
        if (err) *err = file.string() + ": " + e.what();
    }
    return false;
}

}  // namespace PSXZorvekV4
