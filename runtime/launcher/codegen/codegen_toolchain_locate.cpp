// Where the portable cmake/clang pack is: the cache bases, the pack layout, the bin folder the
// host uses and the variables it hands its children, the interpreter and CMake, the version rule.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "codegen_host.h"

namespace codegen {

#ifdef _WIN32
constexpr char kPathListSep = ';';
#else
constexpr char kPathListSep = ':';
#endif

namespace {

const char *const kToolchainDirVars[] = {"TOVRANE_TOOLCHAIN_DIR", "PSXZORVEK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR",
                                         "YKD_TOOLCHAIN_DIR"};

std::string bin_file(const std::string &bin, const char *name) { return path_join(bin, std::string(name) + kExe); }

// A folder (or, when it does not exist yet, the nearest one above it) anyone may write to.
bool world_writable_at(const std::string &path) {
    std::string p = path;
    for (int i = 0; i < 64 && !p.empty(); i++) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0) return (st.st_mode & S_IWOTH) != 0;
        const std::string up = path_parent(p);
        if (up == p) break;
        p = up;
    }
    return false;
}

std::vector<std::string> path_entries(const std::string &list) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(kPathListSep, start);
        if (end == std::string::npos) end = list.size();
        out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// list with dir first when dir is not one of its entries yet; nothing is cut.
std::string path_list_with(const std::string &list, const std::string &dir) {
    if (list.empty()) return dir;
    const std::vector<std::string> entries = path_entries(list);
    if (std::find(entries.begin(), entries.end(), dir) != entries.end()) return list;
    return dir + kPathListSep + list;
}

bool store_alias(const std::string &path) {
    std::string low = path.substr(0, 1099);
    for (char &c : low) c = (char)std::tolower((unsigned char)c);
    return low.find("windowsapps") != std::string::npos || low.find("pythonsoftwarefoundation") != std::string::npos;
}

std::string pack_interpreter(const std::string &pack_root) {
    const std::string py = path_join(pack_root, "python");
    if (!is_dir(py)) return "";
    for (const char *c : {"python.exe", "python3.exe"}) {
        const std::string p = path_join(py, c);
        if (is_file(p) && !store_alias(p)) return p;
    }
    for (const char *c : {"bin/python3", "bin/python"})
        if (is_file(path_join(py, c))) return path_join(py, c);
    return "";
}

// The value of a user's own variable (not one the host set for its children).
bool named_by_user(const char *name, const std::string &value) {
    const char *own = std::getenv(name);
    return own && value == own;
}

}  // namespace

std::vector<std::string> collect_toolchain_cache_bases() {
    std::vector<std::string> bases;
    auto add = [&](const std::string &v) {
        if (v.empty() || bases.size() == 12 || v.size() > 1399) return;
        if (world_writable_at(v)) return;
        if (std::find(bases.begin(), bases.end(), v) == bases.end()) bases.push_back(v);
    };
    add(env("TOVRANE_TOOLCHAIN_CACHE"));
    const std::string data_home = env("TOVRANE_DATA_HOME");
    if (!data_home.empty()) add(path_join(data_home, "toolchains/cmake-clang-v1"));
#ifdef _WIN32
    const std::string local = env("LOCALAPPDATA");
    if (!local.empty()) {
        add(path_join(local, "tovrane/toolchains/cmake-clang-v1"));
        add(path_join(local, "psxzorvek/toolchains/cmake-clang-v1"));
        const std::vector<std::string> first(bases.begin(), bases.begin() + std::min<size_t>(bases.size(), 4));
        std::error_code ec;
        for (const std::string &b : first)
            for (const auto &e : std::filesystem::directory_iterator(path_join(local, "Packages"), ec)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("PythonSoftwareFoundation.Python.", 0) != 0) continue;
                const std::string mirror = store_python_mirror_candidate(local, name, b);
                if (!mirror.empty() && std::filesystem::exists(mirror, ec)) {
                    add(mirror);
                    break;
                }
            }
    }
#endif
    const std::string xdg = env("XDG_DATA_HOME");
    if (!xdg.empty()) {
        add(path_join(xdg, "tovrane/toolchains/cmake-clang-v1"));
        add(path_join(xdg, "psxzorvek/toolchains/cmake-clang-v1"));
    }
    const std::string home = env("HOME");
    if (!home.empty()) {
        add(path_join(home, ".local/share/tovrane/toolchains/cmake-clang-v1"));
        add(path_join(home, ".local/share/psxzorvek/toolchains/cmake-clang-v1"));
    }
    return bases;
}

std::string shared_cache_dir() {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    for (const std::string &b : bases)
        if (b.find("tovrane") != std::string::npos) return b;
    return bases.empty() ? "" : bases[0];
}

bool pack_root_has_cmake_direct(const std::string &dir) { return is_file(bin_file(path_join(dir, "bin"), "cmake")); }

std::string pack_root_of(const std::string &dir) {
    if (pack_root_has_cmake_direct(dir)) return dir;
    std::string found;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string sub = path_join(dir, e->d_name);
            if (is_dir(sub) && pack_root_has_cmake_direct(sub)) {
                found = sub;
                break;
            }
        }
        ::closedir(d);
    }
    return found;
}

bool resolve_toolchain_bin(std::string *out) {
    HostState &h = state();
    auto take = [&](const std::string &bin, TcSource src) {
        *out = bin;
        h.toolchain_source = src;
        return true;
    };
    if (!h.cli_toolchain_bin.empty() && is_dir(h.cli_toolchain_bin) && is_file(bin_file(h.cli_toolchain_bin, "cmake")))
        return take(h.cli_toolchain_bin, TcSource::cli);
    for (const char *var : kToolchainDirVars) {
        const std::string v = env(var);
        const std::string root = v.empty() ? "" : pack_root_of(v);
        if (!root.empty()) return take(path_join(root, "bin"), named_by_user(var, v) ? TcSource::env : TcSource::cli);
    }
    if (!h.project_root.empty()) {
        const std::string stamped = first_line(path_join(h.project_root, "toolchain/.psxzorvek-bin"));
        if (is_dir(stamped) && is_file(bin_file(stamped, "cmake"))) return take(stamped, TcSource::stamp);
        const std::string root = pack_root_of(path_join(h.project_root, "toolchain"));
        if (!root.empty()) return take(path_join(root, "bin"), TcSource::project);
    }
    for (const std::string &base : collect_toolchain_cache_bases())
        for (const char *leaf : {"latest", "offline", ""}) {
            const std::string root = pack_root_of(leaf[0] ? path_join(base, leaf) : base);
            if (!root.empty()) return take(path_join(root, "bin"), TcSource::cache);
        }
    return false;
}

void activate_toolchain_path() {
    HostState &h = state();
    if (h.toolchain_bin.empty()) return;
    const std::string p = path_parent(h.toolchain_bin);
    std::string path = path_list_with(env("PATH"), h.toolchain_bin);
    const std::string py = pack_interpreter(p);
    if (!py.empty()) {
        path = path_list_with(path, path_parent(py));
        env_set("TOVRANE_PYTHON", py);
    }
    env_set("PATH", path);
    env_set("TOVRANE_TOOLCHAIN_DIR", p);
    env_set("ZLIB_ROOT", p);
    env_set("CMAKE_PREFIX_PATH", path_list_with(env("CMAKE_PREFIX_PATH"), p));
}

bool find_python() {
    HostState &h = state();
    h.python.clear();
    for (const char *var : {"TOVRANE_PYTHON", "PYTHON"}) {
        const std::string v = env(var);
        if (is_file(v) && !store_alias(v)) {
            h.python = v;
            return true;
        }
    }
    if (!h.toolchain_bin.empty()) {
        h.python = pack_interpreter(path_parent(h.toolchain_bin));
        if (!h.python.empty()) return true;
    }
    for (const char *name : {"python3", "python"}) {
        ChildRun r;
        if (run_child({name, "-c", "import sys; print(sys.executable)"}, kProbeMs, &r, 1099) && r.exit_code == 0) {
            std::string line = r.output.substr(0, r.output.find('\n'));
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            if (is_file(line) && !store_alias(line)) {
                h.python = line;
                return true;
            }
        }
    }
    for (const char *name : {"python3", "python"})
        if (!find_program(name).empty()) {
            h.python = name;
            return true;
        }
    return false;
}

bool find_cmake() {
    HostState &h = state();
    h.cmake.clear();
    const std::string named = env("CMAKE");
    if (is_file(named)) h.cmake = named;
    else if (!h.toolchain_bin.empty() && is_file(bin_file(h.toolchain_bin, "cmake")))
        h.cmake = bin_file(h.toolchain_bin, "cmake");
    else if (!find_program(std::string("cmake") + kExe).empty())
        h.cmake = std::string("cmake") + kExe;
    return !h.cmake.empty();
}

int version_cmp(const char *a, const char *b) {
    a = a ? a : "";
    b = b ? b : "";
    auto skip_v = [](const char *s) {
        return (s[0] == 'v' || s[0] == 'V') && std::isdigit((unsigned char)s[1]) ? s + 1 : s;
    };
    a = skip_v(a);
    b = skip_v(b);
    for (;;) {
        const bool da = std::isdigit((unsigned char)*a), db = std::isdigit((unsigned char)*b);
        if (da && db) {
            unsigned long long na = 0, nb = 0;
            while (std::isdigit((unsigned char)*a)) na = na * 10 + (unsigned)(*a++ - '0');
            while (std::isdigit((unsigned char)*b)) nb = nb * 10 + (unsigned)(*b++ - '0');
            if (na != nb) return na < nb ? -1 : 1;
            if (*a == '.') a++;
            if (*b == '.') b++;
            continue;
        }
        if (da) return 1;
        if (db) return -1;
        return 0;
    }
}

bool read_pack_version(const std::string &pack_root, std::string *out, size_t limit) {
    std::ifstream in(path_join(pack_root, "tovrane-toolchain.json"), std::ios::binary);
    if (!in) return false;
    std::string text(limit, '\0');
    in.read(text.data(), (std::streamsize)limit);
    text.resize((size_t)in.gcount());
    const size_t key = text.find("\"version\"");
    if (key == std::string::npos) return false;
    const size_t open = text.find('"', key + 9);
    if (open == std::string::npos) return false;
    const size_t close = text.find('"', open + 1);
    *out = text.substr(open + 1, std::min<size_t>((close == std::string::npos ? text.size() : close) - open - 1, 63));
    return true;
}

std::string toolchain_min_version() {
    std::string v = env("TOVRANE_TOOLCHAIN_MIN_VERSION");
    if (v.empty()) return "1.0.14";
    if (v == "0" || strcasecmp(v.c_str(), "off") == 0 || strcasecmp(v.c_str(), "none") == 0) return "";
    return v;
}

bool active_toolchain_meets_min() {
    HostState &h = state();
    if (h.toolchain_bin.empty() && !resolve_toolchain_bin(&h.toolchain_bin)) h.toolchain_bin.clear();
    const std::string min = toolchain_min_version();
    if (min.empty()) return true;
    if (h.toolchain_bin.empty()) return false;
    std::string v;
    return read_pack_version(path_parent(h.toolchain_bin), &v) && version_cmp(v.c_str(), min.c_str()) >= 0;
}

void write_project_toolchain_stamp(const std::string &bin) {
    const std::string dir = path_join(state().project_root, "toolchain");
    ::mkdir(dir.c_str(), 0755);
    std::ofstream(path_join(dir, ".psxzorvek-bin"), std::ios::binary | std::ios::trunc) << bin << "\n";
}

void clear_project_toolchain_stamp() {
    if (!state().project_root.empty())
        std::remove(path_join(state().project_root, "toolchain/.psxzorvek-bin").c_str());
}

void clear_active_toolchain() {
    HostState &h = state();
    h.toolchain_bin.clear();
    h.cli_toolchain_bin.clear();
    h.cmake.clear();
    h.toolchain_source = TcSource::none;
}

std::string store_python_mirror_candidate(const std::string &localappdata, const std::string &package,
                                          const std::string &path) {
    if (localappdata.empty() || path.size() <= localappdata.size()) return "";
    if (strncasecmp(path.c_str(), localappdata.c_str(), localappdata.size()) != 0) return "";
    size_t rest = localappdata.size();
    if (path[rest] != '\\' && path[rest] != '/') return "";
    while (rest < path.size() && (path[rest] == '\\' || path[rest] == '/')) rest++;
    return path_join(localappdata, "Packages") + "\\" + package + "\\LocalCache\\Local\\" + path.substr(rest);
}

}  // namespace codegen
