// Finding the SDK project on disk (the project root) and the build folder and executable in it.
#include <strings.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "codegen_host.h"
#include "psx_log.h"

namespace codegen {

namespace {

const char *cfg_text(const char *v, const char *def) { return v && v[0] ? v : def; }

std::string base_name(const std::string &path) {
    size_t end = path.size();
    while (end > 1 && (path[end - 1] == '/' || path[end - 1] == '\\')) end--;
    size_t start = path.find_last_of("/\\", end - 1);
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// A project root that passes the test and may be trusted: one whose folder others could
// have written is skipped, with one line, since Generate runs its script.
bool take_root(const std::string &dir) {
    if (!looks_like_project_root(dir)) return false;
    if (folder_untrusted(dir)) {
        std::fprintf(stderr, "psxzorvek-codegen: skipped %s as project root (writable by others or not yours)\n",
                     dir.c_str());
        return false;
    }
    state().project_root = dir;
    return true;
}

bool climb(const std::string &start) {
    std::string dir = start;
    for (int i = 0; i < 10; i++) {
        if (take_root(dir)) return true;
        const std::string up = path_parent(dir);
        if (up == dir) break;
        dir = up;
    }
    return false;
}

bool release_layout(const std::string &start) {
    std::string dir = start;
    for (int i = 0; i < 8; i++) {
        const std::string up = path_parent(dir);
        std::string releases;
        if (strcasecmp(base_name(dir).c_str(), "releases") == 0) releases = dir;
        else if (strcasecmp(base_name(up).c_str(), "releases") == 0) releases = up;
        if (!releases.empty() && take_root(path_join(path_parent(releases), "src/current"))) return true;
        if (up == dir) break;
        dir = up;
    }
    return false;
}

std::string executable_dir() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return path_parent(buf);
}

}  // namespace

bool resolve_cli_path(const std::string &dir, std::string *out) {
    const CodegenHostConfig *cfg = state().cfg;
    std::string p = path_join(dir, cfg_text(cfg ? cfg->cli_relpath : nullptr, "psxzorvek/psxzorvek_cli.py"));
    if (!is_file(p)) p = path_join(dir, "psxzorvek/psxzorvek_cli.py");
    if (out) *out = p;
    return is_file(p);
}

bool looks_like_project_root(const std::string &dir) {
    const CodegenHostConfig *cfg = state().cfg;
    return is_file(path_join(dir, cfg_text(cfg ? cfg->root_marker : nullptr, "game.toml"))) &&
           resolve_cli_path(dir, nullptr);
}

bool discover_project_root() {
    HostState &h = state();
    h.project_root.clear();
    const std::string named = env(cfg_text(h.cfg ? h.cfg->project_root_env : nullptr, "PSXZORVEK_PROJECT_ROOT"));
    if (!named.empty() && take_root(named)) return true;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) && (climb(cwd) || release_layout(cwd))) return true;
    const std::string exe = executable_dir();
    return !exe.empty() && (climb(exe) || release_layout(exe));
}

bool resolve_build_paths() {
    HostState &h = state();
    const char *name = h.cfg ? h.cfg->build_dir_name : nullptr;
    h.build_dir = env(cfg_text(h.cfg ? h.cfg->build_dir_env : nullptr, "PSXZORVEK_BUILD_DIR"));
    if (h.build_dir.empty()) {
        for (const char *d : {cfg_text(name, "build"), "build-release", "build", "build-ci"})
            if (is_dir(path_join(h.project_root, d))) {
                h.build_dir = path_join(h.project_root, d);
                break;
            }
    }
    if (h.build_dir.empty()) h.build_dir = path_join(h.project_root, cfg_text(name, "build-release"));
    std::string base = h.exe_basename;
    if (!h.cmake_target.empty()) {
        std::string published = first_line(path_join(h.build_dir, "psxzorvek_exe_name-" + h.cmake_target + ".txt"));
        if (!published.empty() && published.size() <= 255) base = published;
    }
    h.exe_path = path_join(h.build_dir, base + kExe);
    return h.exe_path.size() < 1100;
}

}  // namespace codegen
