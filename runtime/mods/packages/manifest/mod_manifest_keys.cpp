// Reading the keys of manifest tables under the three conventions (required, optional,
// lenient), with calls the TOML library offers in both of its major versions.
#include <stdexcept>

#include "mod_manifest_read.h"

namespace PSXZorvekV4 {

void manifest_fail(const std::string &message) { throw std::runtime_error(message); }

const toml::value *manifest_key(const toml::value &table, const char *key) {
    const auto &t = table.as_table();  // an entry that is not a table is the library's fault
    const auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

std::string required_string(const toml::value &table, const char *key) { return toml::find<std::string>(table, key); }

int64_t required_integer(const toml::value &table, const char *key) { return toml::find<int64_t>(table, key); }

std::string optional_string(const toml::value &table, const char *key, const char *fallback) {
    const toml::value *v = manifest_key(table, key);
    return v ? toml::get<std::string>(*v) : std::string(fallback);
}

std::string lenient_string(const toml::value &table, const char *key, const char *fallback) {
    const toml::value *v = manifest_key(table, key);
    return v && v->is_string() ? toml::get<std::string>(*v) : std::string(fallback);
}

bool lenient_bool(const toml::value &table, const char *key, bool fallback) {
    const toml::value *v = manifest_key(table, key);
    return v && v->is_boolean() ? toml::get<bool>(*v) : fallback;
}

int64_t lenient_integer(const toml::value &table, const char *key, int64_t fallback) {
    const toml::value *v = manifest_key(table, key);
    return v && v->is_integer() ? toml::get<int64_t>(*v) : fallback;
}

namespace {

const toml::value::array_type &tables_of(const toml::value &list) {
    const auto &entries = list.as_array();
    for (const toml::value &entry : entries) (void)entry.as_table();
    return entries;
}

}  // namespace

const toml::value::array_type &manifest_entries(const toml::value &table, const char *key) {
    static const toml::value::array_type none;
    const toml::value *v = manifest_key(table, key);
    return v ? tables_of(*v) : none;
}

const toml::value::array_type &required_entries(const toml::value &table, const char *key) {
    return tables_of(toml::find(table, key));
}

void refuse_unknown_keys(const toml::value &table, std::initializer_list<const char *> allowed, const char *what) {
    for (const auto &field : table.as_table()) {
        const std::string &key = field.first;
        bool listed = false;
        for (const char *k : allowed) listed = listed || key == k;
        if (!listed) manifest_fail(std::string(what) + " has unknown field: " + key);
    }
}

std::string entry_feature(const ManifestRead &read, const toml::value &entry) {
    return read.explicit_features ? required_string(entry, "feature") : std::string("legacy");
}

}  // namespace PSXZorvekV4
