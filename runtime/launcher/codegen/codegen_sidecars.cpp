// The setup's sidecars ("disc.cfg", "bios.cfg") that the runtime reads at the next start, the
// setup's persistence callbacks, and the search for a retail SCPH-1001 image near the project.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "codegen_host.h"
#include "crc32.h"
#include "psx_atomic_file.h"
#include "psx_log.h"

namespace codegen {

namespace {

enum : size_t { kRetailSize = 524288, kMaxDiscs = 8, kDiscTextMax = 8239 };
constexpr uint32_t kRetailCrc = 0x37157331u;

}  // namespace

std::string build_folder() {
    const HostState &h = state();
    return h.exe_path.empty() ? h.build_dir : path_parent(h.exe_path);
}

std::string current_folder() {
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? cwd : ".";
}

void publish_sidecar(const std::string &folder, const char *name, const std::string &text) {
    if (folder.empty() || !is_dir(folder)) return;
    const std::string path = path_join(folder, name), body = text + "\n";
    char err[256];
    if (!psx_atomic_write_file(path.c_str(), body.data(), body.size(), err, sizeof err))
        psx_log_line(nullptr, "psxzorvek-codegen", "could not write %s: %s", path.c_str(), err);
}

std::vector<std::string> unique_folders(std::initializer_list<std::string> folders) {
    std::vector<std::string> out;
    for (const std::string &f : folders) {
        if (f.empty()) continue;
        const std::string c = canonical(f);
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    return out;
}

std::vector<std::string> sidecar_folders() {
    return unique_folders({state().project_root, current_folder(), build_folder()});
}

std::string absolutize_existing_file(const std::string &path) {
    if (path.empty() || path.size() > 1099) return "";
    std::string found;
    if (is_file(path)) found = path;
    else if (path[0] != '/' && path[0] != '\\' && !(path.size() > 1 && path[1] == ':'))
        for (const std::string &base : {state().project_root, build_folder()})
            if (!base.empty() && is_file(path_join(base, path))) {
                found = path_join(base, path);
                break;
            }
    if (found.empty()) return "";
    char full[PATH_MAX];
    return ::realpath(found.c_str(), full) ? full : found;
}

bool is_retail_bios_image(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size != kRetailSize) return false;
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return data.size() == kRetailSize && crc32_compute(data.data(), data.size()) == kRetailCrc;
}

std::string find_retail_bios() {
    static const char *const kNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    static const char *const kSubs[] = {"bios", "", "system", "firmware", "psxzorvek/bios", "psxzorvek-v4/bios"};
    for (const std::string &base : {state().project_root, build_folder()}) {
        if (base.empty()) continue;
        std::string dir = canonical(base);
        for (int level = 0; level <= 5; ++level) {
            for (const char *sub : kSubs)
                for (const char *name : kNames) {
                    const std::string candidate = path_join(sub[0] ? path_join(dir, sub) : dir, name);
                    if (is_retail_bios_image(candidate)) return candidate;
                }
            const std::string up = path_parent(dir);
            if (up == dir) break;
            dir = up;
        }
    }
    return "";
}

}  // namespace codegen

using namespace codegen;

int host_persist_setup(void *, const char *disc, const char *bios) {
    HostState &h = state();
    const std::vector<std::string> folders = sidecar_folders();
    if (bios) {
        h.wizard_bios_explicit = 1;
        h.wizard_bios = bios[0] ? absolutize_existing_file(bios) : "";
        // The built-in BIOS is an empty line: a missing file would let a retail dump be adopted.
        for (const std::string &f : folders) publish_sidecar(f, "bios.cfg", h.wizard_bios);
    }
    if (disc && disc[0])
        for (const std::string &f : folders) publish_sidecar(f, "disc.cfg", disc);
    return 0;
}

int host_persist_setup_discs(void *user, const char *, const char *const *discs, int count, const char *bios) {
    HostState &h = state();
    host_persist_setup(user, nullptr, bios);
    if (!discs || count <= 0) return 0;
    const int n = std::min(count, (int)kMaxDiscs);
    h.wizard_discs.assign((size_t)n, "");
    h.wizard_disc_count = 0;
    std::string text;
    for (int i = 0; i < n; ++i) {
        h.wizard_discs[(size_t)i] = discs[i] ? std::string(discs[i]).substr(0, 1023) : "";
        if (!h.wizard_discs[(size_t)i].empty()) h.wizard_disc_count = i + 1;
        text += (i ? "\n" : "") + h.wizard_discs[(size_t)i];
    }
    if (h.wizard_disc_count == 0 || text.size() >= kDiscTextMax) return 0;
    for (const std::string &f : sidecar_folders()) publish_sidecar(f, "disc.cfg", text);
    return 0;
}
