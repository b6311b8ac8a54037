// TOML access shared by the configuration readers (toml11). Not for use outside
// runtime/config and its tests.
#pragma once
#include <filesystem>  // before toml.hpp, which enables its path overloads from it
#include <toml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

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

// Bounds on the TOML the loaders let the library see. Its parser recurses once per level of
// nesting (tables of a header, the parts of a dotted key and open arrays and inline tables,
// added up), and its time grows with the square of a dotted key's parts, of an array's values
// and of an inline table's keys; within these bounds a hostile file of the largest size parses
// in seconds. Real files stay below ten levels, a few hundred values and a few tens of kilobytes.
constexpr uintmax_t kConfigTomlMaxBytes = 1u << 20;
constexpr int kConfigTomlMaxDepth = 128;
constexpr int kConfigTomlMaxArrayValues = 8192;
constexpr int kConfigTomlMaxInlineKeys = 256;

// Parses a whole TOML file. Refused before the library sees the text: anything but a regular
// file ("cannot read <path>: not a regular file"), a file above kConfigTomlMaxBytes ("cannot
// read <path>: N bytes, more than the 1048576 a configuration file may hold"), and text that
// config_toml_refusal refuses ("TOML syntax error in <path>: <reason>", as the loaders report
// the library's own syntax errors).
toml::value config_parse_toml_file(const std::filesystem::path &path);

// Why the library must not parse `text`: "invalid UTF-8 at line N", "nesting deeper than 128
// levels at line N", "an array of more than 8192 values at line N" or "an inline table of more
// than 256 keys at line N"; empty when it may. Strings and comments are skipped as TOML reads them.
std::string config_toml_refusal(std::string_view text);

// A number written as an integer or a float; other types raise the library's type error.
double toml_number(const toml::value &table, const char *key);

// The runtime tables of a parsed game.toml; relative paths resolve against project_root.
RuntimeConfig parse_runtime_block(const toml::value &doc, const std::filesystem::path &project_root);

// Parts of the runtime-block reader, in reading order.
void runtime_read_video(const toml::value &video, const std::filesystem::path &project_root, RuntimeConfig &rc);
void runtime_read_timing(const toml::value &doc, RuntimeConfig &rc);
void runtime_read_controller(const toml::value &controller, RuntimeConfig &rc);

}  // namespace PSXZorvekV4
