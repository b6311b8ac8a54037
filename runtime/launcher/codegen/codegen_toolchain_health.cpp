// Whether the portable toolchain works (its probes), the ready test, and its repair: a broken
// "latest" healed, an unhealthy pack discarded. Repairs touch only packs inside the program's
// own cache bases; one a user named, or the project's own, is left and noted.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "codegen_host.h"
#include "psx_log.h"

namespace fs = std::filesystem;

namespace codegen {

namespace {

const char *const kHealedNote =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest pack to "
    "continue.";
const char *const kDiscardNote =
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the latest pack.";
const char *const kKeptNote =
    "The portable toolchain you pointed to cannot compile/link; it was left as it is. Fix it or point "
    "TOVRANE_TOOLCHAIN_DIR elsewhere.";

// Both sides are made canonical, so a pack reached through a link is judged by where it really
// lies.
bool inside_own_cache(const std::string &dir) {
    const std::string c = canonical(dir);
    for (const std::string &base : collect_toolchain_cache_bases())
        if (path_inside(c, canonical(base))) return true;
    return false;
}

}  // namespace

// Cheap checks come first: the files, then the version probes, and last a real compile and link,
// which catches a pack whose tools start but cannot produce a program.
bool toolchain_bin_is_healthy(const std::string &bin) {
    const std::string cmake = path_join(bin, std::string("cmake") + kExe);
    const std::string clang = path_join(bin, std::string("clang") + kExe);
    if (!is_file(cmake) || !version_probe(cmake)) return false;
    if (!is_file(clang)) return false;
    if (!is_file(path_join(bin, std::string("ld.lld") + kExe)) && !is_file(path_join(bin, std::string("lld") + kExe)))
        return false;
    if (!version_probe(clang)) return false;
    const std::string work = make_work_dir("psxzorvek-tc-probe-");
    if (work.empty()) return false;
    const std::string src = path_join(work, "probe.c");
    const std::string out = path_join(work, std::string("probe") + (kExe[0] ? kExe : ".out"));
    // The temporary stream closes at the end of this statement, so the source is written out
    // before clang reads it.
    std::ofstream(src, std::ios::binary) << "int main(void){return 0;}\n";
    ChildRun r;
    const std::string path = env("PATH");
    // The pack's folder goes first in the child's PATH, ahead of system tools. With an empty PATH
    // it stands alone, since a trailing colon would add the current directory.
    const bool ok = run_child({clang, src, "-o", out}, kCompileMs, &r, 0, {{"PATH", path.empty() ? bin : bin + ":" + path}}) &&
                    r.exit_code == 0;
    remove_tree(work);
    return ok;
}

// Relies on toolchain_bin having been resolved by the caller; an empty one gives false even if a
// cmake was found.
bool host_portable_cmake_ready() {
    HostState &h = state();
    if (!find_cmake() || !is_file(h.cmake) || !version_probe(h.cmake)) return false;
    if (!active_toolchain_meets_min()) return false;
    return !h.toolchain_bin.empty() && toolchain_bin_is_healthy(h.toolchain_bin);
}

bool heal_broken_toolchain_pointers() {
    bool repaired = false;
    for (const std::string &base : collect_toolchain_cache_bases()) {
        const std::string latest = path_join(base, "latest");
        std::error_code ec;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // present and is removed below.
        if (!fs::exists(fs::symlink_status(latest, ec))) continue;
        const std::string root = pack_root_of(latest);
        if (!root.empty() && toolchain_bin_is_healthy(path_join(root, "bin"))) continue;
        remove_tree(latest);
        repaired = true;
    }
    // With nothing removed, the stamp, the active toolchain and any earlier note stay untouched.
    if (!repaired) return false;
    clear_project_toolchain_stamp();
    clear_active_toolchain();
    state().tc_repair_note = kHealedNote;
    return true;
}

// Does nothing for an empty or healthy toolchain. Otherwise the pack is no longer active
// afterwards, whether or not its files were touched.
void discard_unhealthy_active_toolchain() {
    HostState &h = state();
    if (h.toolchain_bin.empty() || toolchain_bin_is_healthy(h.toolchain_bin)) return;
    const std::string p = path_parent(h.toolchain_bin);
    // Both conditions are needed: a pack named through the environment is left alone even if it
    // lies inside a cache base.
    const bool own = h.toolchain_source != TcSource::env && h.toolchain_source != TcSource::project &&
                     inside_own_cache(p);
    if (!own) {
        psx_log_line(nullptr, "psxzorvek-codegen", "left the unhealthy toolchain %s as it is (not in our cache)",
                     p.c_str());
        if (h.tc_repair_note.empty()) h.tc_repair_note = kKeptNote;
        clear_active_toolchain();
        return;
    }
    const std::string real = canonical(p);
    // For "/c/latest" the last slash is at 2, so the leaf is "latest". Without a slash, npos + 1
    // wraps to 0 and the whole text is returned.
    auto leaf = [](const std::string &s) { return s.substr(s.find_last_of('/') + 1); };
    if (leaf(p) == "latest") {
        remove_tree(p);
    } else {
        std::error_code ec;
        // An earlier .broken folder must go first, because a rename onto a folder with content
        // fails. If the rename still fails, the pack is deleted instead.
        remove_tree(real + ".broken");
        fs::rename(real, real + ".broken", ec);
        if (ec && fs::exists(real)) remove_tree(real);
    }
    clear_project_toolchain_stamp();
    clear_active_toolchain();
    if (h.tc_repair_note.empty()) h.tc_repair_note = kDiscardNote;
}

// An entry that already leads to a pack is kept, whatever its target. A caller that wants it to
// follow a new target must remove it first.
bool junction_dir(const std::string &link, const std::string &target) {
    if (!is_dir(target)) return false;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(link, ec)) && !pack_root_of(link).empty()) return true;
    remove_tree(link);
    fs::create_directories(path_parent(link), ec);
    fs::create_directory_symlink(target, link, ec);
    return !ec && is_dir(link);
}

// Points the overrides, the project stamp and the resolver at this pack, then tests it. These
// settings are not undone when a test fails and the result is false.
bool activate_installed_pack_root(const std::string &dir) {
    HostState &h = state();
    const std::string root = pack_root_of(dir);
    if (root.empty()) return false;
    h.cli_toolchain_bin = path_join(root, "bin");
    env_set("TOVRANE_TOOLCHAIN_DIR", root);
    env_set("PSXZORVEK_TOOLCHAIN_DIR", root);
    if (!h.project_root.empty()) write_project_toolchain_stamp(h.cli_toolchain_bin);
    h.toolchain_bin.clear();
    if (!resolve_toolchain_bin(&h.toolchain_bin)) return false;
    activate_toolchain_path();
    if (!find_cmake() || !is_file(h.cmake) || !version_probe(h.cmake)) return false;
    // Tests the pack that was passed in, even if the resolver settled on another one.
    return toolchain_bin_is_healthy(h.cli_toolchain_bin);
}

}  // namespace codegen

int host_toolchain_is_ready(void) {
    using namespace codegen;
    HostState &h = state();
    if (h.project_root.empty()) return 0;
    // Cleared at the start, so the note afterwards describes this call's repairs.
    h.tc_repair_note.clear();
    heal_broken_toolchain_pointers();
    // Discarding an unhealthy pack may let the next resolve find another, so up to three
    // candidates are tried; the loop ends early when none is left.
    for (int attempt = 0; attempt < 3; attempt++) {
        h.toolchain_bin.clear();
        if (!resolve_toolchain_bin(&h.toolchain_bin)) {
            h.toolchain_bin.clear();
            break;
        }
        activate_toolchain_path();
        if (host_portable_cmake_ready()) return 1;
        discard_unhealthy_active_toolchain();
    }
    return 0;
}

// Returns null when there is nothing to tell. The text belongs to the shared state and changes
// with the next ready test or repair.
const char *host_toolchain_repair_note(void) {
    const std::string &note = codegen::state().tc_repair_note;
    return note.empty() ? nullptr : note.c_str();
}
