// The project's game.toml as the Generate host reads it: the [game] disc list and the overlay
// cache switch, parsed by toml11 behind the project's bounds on outside TOML.
#include <filesystem>  // before toml.hpp, which enables its path overloads from it
#include <toml.hpp>

#include <fstream>
#include <sstream>

#include "codegen_host.h"
#include "psx_log.h"
#include "psx_toml_guard.h"

namespace codegen {

namespace {

// The parsed file, or false with the reason logged once per read.
bool parse_toml(const std::string &path, toml::value *out) {
    std::error_code ec;
    // A path that is not a regular file is turned down without a log line, unlike the refusals
    // below.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (ec || size > PSXZorvekV4::kConfigTomlMaxBytes) {
        psx_log_line(nullptr, "psxzorvek-codegen", "%s is larger than a configuration file may be", path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return false;
    const std::string why = PSXZorvekV4::config_toml_refusal(text);
    if (!why.empty()) {
        psx_log_line(nullptr, "psxzorvek-codegen", "%s: %s", path.c_str(), why.c_str());
        return false;
    }
    try {
        // The text that passed the check is what gets parsed, not the file opened a second time;
        // path only labels the source in error messages.
        std::istringstream stream(text);
        *out = toml::parse(stream, path);
        return true;
    } catch (const std::exception &e) {
        psx_log_line(nullptr, "psxzorvek-codegen", "%s", e.what());
        return false;
    }
}

// The result points into the given table, so it is valid only while the parsed document lives.
const toml::value *child(const toml::value &table, const char *key) {
    if (!table.is_table()) return nullptr;
    const auto &t = table.as_table();
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
}

// Accepts a leading slash or backslash, or a drive letter with a colon, on every platform:
// "C:\disc.cue" and "C:disc.cue" count as absolute, "4:disc.cue" does not.
bool absolute_text(const std::string &p) {
    return (!p.empty() && (p[0] == '/' || p[0] == '\\')) ||
           (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')));
}

}  // namespace

bool load_game_toml_disc_roster() {
    HostState &h = state();
    // Clearing first means a failed read leaves no roster from an earlier one; pointers taken from
    // the old roster end here as well.
    h.disc_paths.clear();
    h.disc_roster.clear();
    toml::value doc;
    if (!parse_toml(h.game_toml, &doc)) return false;
    const toml::value *game = child(doc, "game");
    const toml::value *discs = game ? child(*game, "discs") : nullptr;
    if (!discs || !discs->is_array()) return false;
    for (const toml::value &d : discs->as_array()) {
        // Entries that are not strings are skipped rather than failing the list, and everything
        // after the eighth accepted path is ignored.
        if (!d.is_string() || h.disc_paths.size() == 8) continue;
        const std::string p = d.as_string();
        if (p.empty() || p.size() >= 1024) continue;
        h.disc_paths.push_back(absolute_text(p) ? p : path_join(h.project_root, p));
    }
    // A roster is only made for two or more discs; a single usable entry counts as having none.
    if (h.disc_paths.size() < 2) {
        h.disc_paths.clear();
        return false;
    }
    // Built only once disc_paths is complete, because each entry points into its strings and a
    // growing vector would move them. Numbers follow the accepted entries: "a.cue", 5, "b.cue"
    // gives discs 1 and 2.
    for (size_t i = 0; i < h.disc_paths.size(); i++)
        h.disc_roster.push_back({(int32_t)(i + 1), nullptr, h.disc_paths[i].c_str()});
    return true;
}

bool overlay_cache_configured(const std::string &toml_path) {
    toml::value doc;
    if (!parse_toml(toml_path, &doc)) return false;
    // The first boolean found wins, even when it is false: false under [runtime] beats true at the
    // top level. A value of another type is passed over. The cast gives all three list elements
    // the same pointer type.
    for (const toml::value *t : {child(doc, "runtime"), child(doc, "game"), (const toml::value *)&doc}) {
        const toml::value *v = t ? child(*t, "overlay_cache") : nullptr;
        if (v && v->is_boolean()) return v->as_boolean();
    }
    return false;
}

}  // namespace codegen
