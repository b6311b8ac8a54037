// Path arithmetic for files named relative to a folder: whether a path is absolute, its
// absolute form, and a path anchored on a base folder. Touches no file (only the working folder
// is asked); any thread.
#pragma once
#include <filesystem>
#include <system_error>

namespace PSXZorvekV4 {

bool host_path_is_absolute(const std::filesystem::path &p);
// The path itself (error cleared) when absolute, else its standard absolute form.
std::filesystem::path host_absolute(const std::filesystem::path &p, std::error_code &ec);
// The path itself when absolute, else base joined with it (an empty path gives base), made
// absolute against the working folder when still relative.
std::filesystem::path host_resolve(const std::filesystem::path &base, const std::filesystem::path &p);

}  // namespace PSXZorvekV4
