// Reading a TOML file for the configuration loaders: the file is read once, bounded, and its
// text checked before the library parses it.
#include "config_toml.h"

#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "psx_toml_guard.h"

namespace PSXZorvekV4 {

toml::value config_parse_toml_file(const std::filesystem::path &path) {
    // Only a regular file (or a link to one) is read: a folder reports an absurd size and a
    // pipe none.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw ConfigFileUnreadable(path, "not a regular file");
    const uintmax_t size = std::filesystem::file_size(path, ec);
    const auto too_big = [&](uintmax_t n) {
        return ConfigFileUnreadable(
            path, fmt::format("{} bytes, more than the {} a configuration file may hold", n, kConfigTomlMaxBytes));
    };
    if (!ec && size > kConfigTomlMaxBytes) throw too_big(size);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ConfigFileUnreadable(path, "it cannot be opened");
    // Read once, in pieces up to one past the limit: a file that grew since it was measured is
    // judged by what it holds.
    std::string text;
    text.reserve((size_t)(ec ? 0 : size));
    char piece[65536];
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        text.append(piece, (size_t)in.gcount());
        if (text.size() > kConfigTomlMaxBytes) throw too_big(text.size());
    }
    if (in.bad()) throw ConfigFileUnreadable(path, "read failed");
    const std::string why = config_toml_refusal(text);
    if (!why.empty()) throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path.string(), why));
    std::istringstream stream(std::move(text));
    return toml::parse(stream, path.string());
}

}  // namespace PSXZorvekV4
