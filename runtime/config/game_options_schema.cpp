// game_options.toml: the schema of the persistent game options.
#include "config_toml.h"
#include "config_values.h"
#include "game_options.h"
#include "psx_log.h"

#include <climits>
#include <fmt/format.h>
#include <stdexcept>
#include <system_error>

namespace PSXZorvekV4 {
namespace fs = std::filesystem;

std::vector<GameOption> load_game_options(const fs::path &path) {
    std::vector<GameOption> out;
    if (path.empty()) return out;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return out;
    const toml::value doc = config_parse_toml_file(path);
    const toml::value *list = toml_child(doc, "option");
    if (!list) return out;
    for (const toml::value &e : list->as_array()) {
        (void)e.as_table();
        GameOption o;
        o.name = toml_str(toml::find(e, "name"));
        o.addr = parse_hex(toml_str(toml::find(e, "addr")), fmt::format("game_options [[option]] '{}' addr", o.name));
        const int64_t size = toml_int(toml::find(e, "size"));
        if (size != 1 && size != 2)
            throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
        o.size = (int32_t)size;
        if (const toml::value *pc = toml_child(e, "init_store_pc"))
            o.init_store_pc = parse_hex(toml_str(*pc), fmt::format("game_options '{}' init_store_pc", o.name));
        if (const toml::value *max = toml_child(e, "max")) {
            o.max = toml_int(*max);
            if (const toml::value *min = toml_child(e, "min")) o.min = toml_int(*min);
            if (o.max < o.min)
                throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
            // The option table holds 32-bit bounds; a wider one would wrap into a different range.
            if (o.min < INT32_MIN || o.max > INT32_MAX)
                throw std::runtime_error(fmt::format("game_options '{}' range [{}, {}] does not fit in 32 bits", o.name,
                                                     o.min, o.max));
            o.has_range = true;
        }
        out.push_back(std::move(o));
    }
    return out;
}

fs::path game_options_values_path(const fs::path &memcard_dir, const std::string &game_id) {
    const std::string stem = game_id.empty() ? "game" : game_id;
    if (stem.find_first_of("/\\") != std::string::npos || stem.find("..") != std::string::npos ||
        stem.find('\0') != std::string::npos)
        throw std::runtime_error(
            fmt::format("game id '{}' cannot name the options file: path separators and '..' are not allowed", game_id));
    return memcard_dir / (stem + ".options");
}

void game_options_configure_schema(const fs::path &values_path, const std::vector<GameOption> &options) {
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char *> names;
    std::vector<int32_t> mins, maxs;
    for (const GameOption &o : options) {
        addrs.push_back(o.addr);
        sizes.push_back((uint8_t)o.size);
        names.push_back(o.name.c_str());
        mins.push_back(o.has_range ? (int32_t)o.min : INT32_MIN);
        maxs.push_back(o.has_range ? (int32_t)o.max : INT32_MAX);
    }
    const std::string path = values_path.string();
    game_options_configure(path.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                           (int)options.size());
}

}  // namespace PSXZorvekV4

int config_load_game_options(const std::filesystem::path &path, std::vector<PSXZorvekV4::GameOption> *out, char *err,
                             size_t err_size) {
    try {
        *out = PSXZorvekV4::load_game_options(path);
        return 1;
    } catch (const std::exception &e) {
        return psx_fail(err, err_size, "%s", e.what());
    }
}
