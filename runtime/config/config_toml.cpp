// Reading a TOML file for the configuration loaders.
#include "config_toml.h"

#include <fmt/format.h>
#include <stdexcept>
#include <system_error>

namespace PSXZorvekV4 {

toml::value config_parse_toml_file(const std::filesystem::path &path) {
    // The library takes the file's end position as its size: a folder reports an absurd one
    // and a pipe none, so only regular files (or links to them) reach it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw std::runtime_error(fmt::format("cannot read {}: not a regular file", path.string()));
    return toml::parse(path);
}

}  // namespace PSXZorvekV4
