// TOML access shared by the configuration readers (toml11). Not for use outside
// runtime/config and its tests.
#pragma once
#include <filesystem>  // before toml.hpp, which enables its path overloads from it
#include <toml.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "psx_toml_guard.h"
#include "runtime_config.h"

namespace PSXZorvekV4 {

// The value of `key` in `table`, or null when `table` is not a table or lacks the key.
inline const toml::value *toml_child(const toml::value &table, const char *key) {
    if (!table.is_table()) return nullptr;
    const auto &t = table.as_table();
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

inline int64_t toml_int(const toml::value &v) { return v.as_integer(); }
inline bool toml_bool(const toml::value &v) { return v.as_boolean(); }
inline std::string toml_str(const toml::value &v) { return v.as_string().str; }

// A table that must be a table when present (a wrong type raises the library's error).
inline const toml::value *toml_table(const toml::value &doc, const char *key) {
    const toml::value *t = toml_child(doc, key);
    if (t) (void)t->as_table();
    return t;
}


// A file that could not be read at all (as opposed to text that does not parse): what() is
// "cannot read <path>: <reason>", reason() the part after the path.
class ConfigFileUnreadable : public std::runtime_error {
public:
    ConfigFileUnreadable(const std::filesystem::path &path, const std::string &reason)
        : std::runtime_error("cannot read " + path.string() + ": " + reason), m_reason(reason) {}
    const std::string &reason() const { return m_reason; }

private:
    std::string m_reason;
};

// Parses a whole TOML file. Refused before the library sees the text, as ConfigFileUnreadable:
// anything but a regular file ("not a regular file"), a file above kConfigTomlMaxBytes ("N
// bytes, more than the 1048576 a configuration file may hold"), one that cannot be opened or
// read; and text that config_toml_refusal refuses ("TOML syntax error in <path>: <reason>", as
// the loaders report the library's own syntax errors).
toml::value config_parse_toml_file(const std::filesystem::path &path);


// A number written as an integer or a float; other types raise the library's type error.
double toml_number(const toml::value &table, const char *key);

// The runtime tables of a parsed game.toml; relative paths resolve against project_root.
RuntimeConfig parse_runtime_block(const toml::value &doc, const std::filesystem::path &project_root);

// Parts of the runtime-block reader, in reading order.
void runtime_read_video(const toml::value &video, const std::filesystem::path &project_root, RuntimeConfig &rc);
void runtime_read_timing(const toml::value &doc, RuntimeConfig &rc);
void runtime_read_controller(const toml::value &controller, RuntimeConfig &rc);

}  // namespace PSXZorvekV4
