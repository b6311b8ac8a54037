#include "host_paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "psx_sha256_file.h"
#include "user_settings.h"

namespace fs = std::filesystem;

namespace {

bool s_module_path_overridden = false;
std::string s_module_path_override;

fs::path module_path() {
    if (s_module_path_overridden) return s_module_path_override;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || (size_t)n >= sizeof buf) return {};
    return fs::path(std::string(buf, (size_t)n));
}

fs::path parent_of_absolute(const fs::path &p) {
    std::error_code ec;
    fs::path abs = PSXZorvekV4::host_absolute(p, ec);
    return ec ? fs::path() : abs.parent_path();
}

bool exists_any(const fs::path &p) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

}  // namespace

void host_paths_set_module_path_for_test(const char *path) {
    s_module_path_overridden = path != nullptr;
    s_module_path_override = path ? path : "";
}

fs::path exe_dir_from_argv(const char *argv0) {
    fs::path dir;
    fs::path module = module_path();
    if (!module.empty()) dir = module.parent_path();
    if (dir.empty()) {
        const char *appimage = std::getenv("APPIMAGE");
        if (appimage && *appimage) dir = parent_of_absolute(appimage);
    }
    if (dir.empty() && argv0 && *argv0) dir = parent_of_absolute(argv0);
    return dir.empty() ? fs::path(".") : dir;
}

fs::path anchor_on_exe_dir(const char *argv0, const fs::path &p) {
    if (p.empty()) return p;
    if (PSXZorvekV4::host_path_is_absolute(p)) return p;
    return PSXZorvekV4::host_resolve(exe_dir_from_argv(argv0), p);
}

fs::path find_upward(const fs::path &start, const fs::path &rel) {
    std::error_code ec;
    fs::path dir = PSXZorvekV4::host_absolute(start, ec);
    if (ec) dir = fs::current_path(ec);
    if (ec) return {};
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (int level = 0; level <= kHostUpwardLevels; level++) {
        if (exists_any(dir / rel)) return dir;
        fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir) break;
        dir = parent;
    }
    return {};
}

fs::path resolve_existing_runtime_path(const char *name, const char *argv0) {
    if (!name || !*name) return {};
    const fs::path p(name);
    std::error_code ec;
    if (PSXZorvekV4::host_path_is_absolute(p)) return exists_any(p) ? p : fs::path();
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    const fs::path beside = exe_dir / p;
    if (exists_any(beside)) {
        fs::path abs = PSXZorvekV4::host_absolute(beside, ec);
        return ec ? beside : abs;
    }
    const fs::path dir = find_upward(exe_dir, p);
    if (dir.empty()) return {};
    fs::path abs = PSXZorvekV4::host_absolute(dir / p, ec);
    return ec ? dir / p : abs;
}

fs::path sidecar_cfg_path(const char *argv0, const char *file_name) {
    return exe_dir_from_argv(argv0) / (file_name ? file_name : "");
}

void write_cached_path(const char *argv0, const char *file_name, const fs::path &p) {
    if (!file_name || !*file_name) return;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    std::string line = PSXZorvekV4::relative_to_folder(p, exe_dir).generic_string();
    for (char &c : line)
        if (c == '\\') c = '/';
    line += "\n";
    psx::atomic_write_file(exe_dir / file_name, line, nullptr);
}

fs::path read_cached_path(const char *argv0, const char *file_name) {
    if (!file_name || !*file_name) return {};
    std::error_code ec;
    const fs::path file = sidecar_cfg_path(argv0, file_name);
    if (!fs::is_regular_file(file, ec)) return {};
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    return anchor_on_exe_dir(argv0, fs::path(line));
}
