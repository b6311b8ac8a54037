// Package archives: each input is installed as a ZIP archive into a fresh mods root, and nothing
// may appear, change or go outside it. Beside the root lie the archive and a folder standing for
// the rest of the disk; inside it only an empty ".staging" may be left, and, when the install
// answers true, installed/<id>/<version> for the id and version it reports (and the catalogue
// holds). No link may appear anywhere.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "mod_package_manager.h"

namespace fs = std::filesystem;

namespace {

struct Place {
    fs::path base;  // archive.zip, outside/ and the mods root
    fs::path root;
    fs::path archive;
};

void write(const fs::path &path, const void *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
    if (!out.flush()) std::abort();
}

// Kept for the process (never destroyed), so that the removal at exit can still name it.
const Place &place() {
    static const Place *p = [] {
        char tmpl[] = "/tmp/psxz-fuzz-zip-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        // The root lies three folders down, so that a write that climbed out of the staging
        // folder would still land in the listing.
        auto *made = new Place{tmpl, fs::path(tmpl) / "a/b/mods", fs::path(tmpl) / "archive.zip"};
        fs::create_directories(made->base / "outside/folder");
        fs::create_directories(made->root.parent_path());
        write(made->base / "outside/keep.txt", "keep\n", 5);
        return made;
    }();
    static const bool removed_at_exit = std::atexit([] {
        std::error_code ec;
        fs::remove_all(p->base, ec);
    }) == 0;
    (void)removed_at_exit;
    return *p;
}

// Every entry below `dir` but `skip` (links not followed): its path, kind and, for a file, its
// size and bytes.
std::vector<std::string> listing(const fs::path &dir, const fs::path &skip) {
    std::vector<std::string> out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::end(it); ++it) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        std::string line = it->path().string();
        const fs::file_type type = it->symlink_status().type();
        if (type == fs::file_type::regular) {
            std::ifstream in(it->path(), std::ios::binary);
            line += " " + std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            line += " kind " + std::to_string((int)type);
        }
        out.push_back(line);
    }
    return out;
}

// Whether `path` (below the root) is one the install may leave.
bool allowed(const fs::path &relative, bool installed, const std::string &id, const std::string &version) {
    if (relative == ".staging") return true;
    if (!installed) return false;
    auto part = relative.begin();
    if (*part != "installed") return false;
    if (++part == relative.end()) return true;
    if (*part != id) return false;
    if (++part == relative.end()) return true;
    return *part == version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Place &p = place();
    std::error_code ec;
    fs::remove_all(p.root, ec);
    write(p.archive, data, size);
    static const std::vector<std::string> beside = listing(p.base, p.root);
    PSXZorvekV4::ModPackageManager store(p.root);
    std::string id, version, err;
    const bool installed = store.install_archive(p.archive, &id, &version, &err);
    if (installed != err.empty()) std::abort();
    if (installed && (store.catalogue.size() != 1 || !store.catalogue.count(id) || !store.catalogue[id].count(version)))
        std::abort();
    // The archive's own line differs with each input; everything else beside the root is as it was.
    std::vector<std::string> now = listing(p.base, p.root);
    if (now.size() != beside.size()) std::abort();
    for (size_t i = 0; i < now.size(); i++)
        if (now[i] != beside[i] && now[i].rfind(p.archive.string() + " ", 0) != 0) std::abort();
    if (fs::exists(p.root)) {
        for (auto it = fs::recursive_directory_iterator(p.root); it != fs::end(it); ++it) {
            if (it->symlink_status().type() == fs::file_type::symlink) std::abort();
            const fs::path relative = it->path().lexically_relative(p.root);
            if (relative == ".staging" && !fs::is_empty(it->path())) std::abort();
            if (!allowed(relative, installed, id, version)) std::abort();
            // A published folder's contents are the package's own.
            if (std::distance(relative.begin(), relative.end()) == 3) it.disable_recursion_pending();
        }
    }
    return 0;
}
