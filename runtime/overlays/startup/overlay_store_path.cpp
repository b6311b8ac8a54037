// Where the capture store lies: the environment, else the dot-env files, else beside the
// executable. The store is replaced by rename, so a dot-env file is read only when it is the
// user's own and no one else may write it, and only from the project root and from the
// executable's folder up to the root.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "overlay_startup.h"
#include "psx_path_resolve.h"

namespace fs = std::filesystem;

namespace {

struct StoreChoice {
    std::string file, root;
    fs::path base;
};

std::string env_text(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

std::string trimmed(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n\f\v") - a + 1);
}

std::string unquoted(const std::string &v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) return v.substr(1, v.size() - 2);
    return v;
}

bool trusted(const fs::path &file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
           !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// Reads one dot-env file into c; true when it left either value set.
bool read_dot_env(const fs::path &file, StoreChoice *c) {
    if (!trusted(file)) return false;
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, eq)), value = unquoted(trimmed(line.substr(eq + 1)));
        if (key == "PSX_OVERLAY_CAPTURES") c->file = value;
        else if (key == "PSX_OVERLAY_CAPTURE_ROOT") c->root = value;
        else continue;
        c->base = file.parent_path();
    }
    return !c->file.empty() || !c->root.empty();
}

bool is_under(const fs::path &dir, const fs::path &root) {
    const fs::path d = dir.lexically_normal(), r = root.lexically_normal();
    auto di = d.begin();
    for (auto ri = r.begin(); ri != r.end(); ++ri, ++di) {
        if (ri->empty() && std::next(ri) == r.end()) break;   // a trailing separator
        if (di == d.end() || *di != *ri) return false;
    }
    return true;
}

// The dot-env candidates in search order: the root's two, then the executable's folder and its
// ancestors up to the root (the root's own read already), at most 8 folders.
std::vector<fs::path> candidates(const fs::path &root, const fs::path &exe_dir) {
    std::vector<fs::path> out{root / ".psxzorvek.env", root / ".env"};
    const bool under = !root.empty() && is_under(exe_dir, root);
    const fs::path stop = root.lexically_normal();
    fs::path dir = exe_dir.lexically_normal();
    for (int n = 0; n < 8; n++) {
        if (under && dir == stop) break;
        out.push_back(dir / ".psxzorvek.env");
        if (!under || dir == dir.parent_path() || dir.parent_path().empty()) break;
        dir = dir.parent_path();
    }
    return out;
}

fs::path against(const fs::path &base, const std::string &p) {
    return PSXZorvekV4::host_path_is_absolute(p) ? fs::path(p) : base / p;
}

}  // namespace

fs::path overlay_startup_store_path(const fs::path &root, const fs::path &exe_dir, const std::string &game_id) {
    StoreChoice c{env_text("PSX_OVERLAY_CAPTURES"), env_text("PSX_OVERLAY_CAPTURE_ROOT"), root};
    if (c.file.empty() && c.root.empty())
        for (const fs::path &file : candidates(root, exe_dir))
            if (read_dot_env(file, &c)) break;
    if (!c.file.empty()) return against(c.base, c.file);
    if (!c.root.empty()) return against(c.base, c.root) / game_id / "overlay_captures.json";
    return exe_dir / "overlay_captures.json";
}
