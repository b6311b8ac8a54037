// Installing a cmake-clang-v1 pack from a zip into the shared cache: extraction into a private
// staging folder, the version folder, the "latest" link, activation and the pruning of older
// installs (only version folders this installer made, each marked).
#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "codegen_host.h"

namespace fs = std::filesystem;

namespace codegen {

namespace {

// Written into a version folder after a successful install; pruning skips a folder without it.
constexpr const char *kInstalledMarker = ".psxzorvek-installed";

// Names with a leading dot are skipped, which drops "." and ".." as well as the installer's own
// staging folders. A folder that cannot be opened gives an empty list.
std::vector<std::string> subfolders(const std::string &dir) {
    std::vector<std::string> out;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d))
            if (e->d_name[0] != '.' && is_dir(path_join(dir, e->d_name))) out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

// The pack in the staging folder: T or a direct subfolder; *deeper when one lies a level below.
std::string staged_pack(const std::string &t, bool *deeper) {
    *deeper = false;
    const std::string root = pack_root_of(t);
    if (!root.empty()) return root;
    for (const std::string &s : subfolders(t))
        if (!pack_root_of(path_join(t, s)).empty()) *deeper = true;
    return "";
}

// A project "toolchain" folder may become a link only when it holds nothing but the stamp.
bool project_folder_replaceable(const std::string &dir) {
    std::error_code ec;
    // The link itself is examined, so one with a missing target does not count as absent but
    // reaches the symlink test below.
    if (!fs::exists(fs::symlink_status(dir, ec))) return true;
    if (fs::is_symlink(dir, ec)) return true;
    for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
        if (e.path().filename() != ".psxzorvek-bin") return false;
    // If the path is a plain file or cannot be read, the loop body does not run and ec is set, so
    // the answer is no.
    return !ec;
}

void prune_older_installs(const std::string &s, const std::string &active) {
    const std::string act = canonical(active);
    for (const std::string &name : subfolders(s)) {
        if (strcasecmp(name.c_str(), "latest") == 0) continue;
        const std::string e = path_join(s, name);
        std::error_code ec;
        if (fs::is_symlink(e, ec) || !is_file(path_join(e, kInstalledMarker))) continue;
        const std::string ce = canonical(e);
        // Checked in both directions: a folder is kept if it contains the active pack or lies
        // within it.
        if (path_inside(act, ce) || path_inside(ce, act)) continue;
        remove_tree(e);
    }
}

}  // namespace

// Turns version text into a single folder name of at most 79 characters: "v1.2/rc 1" becomes
// "v1.2_rc_1" and ".." becomes "_.". Empty text gives "offline", and so does "latest", which is
// reserved for the link.
std::string sanitize_version_name(const std::string &version) {
    std::string out;
    for (char c : version) {
        if (out.size() == 79) break;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        out.push_back(ok ? c : '_');
    }
    // A leading dot would name a hidden folder, "." or "..", which are no version folders.
    if (!out.empty() && out[0] == '.') out[0] = '_';
    return out.empty() || out == "latest" ? "offline" : out;
}

// Unpacks into staging, moves the pack to its version folder, repoints the links, activates it and
// prunes last. A failure before the move leaves the installed versions as they were.
int host_install_toolchain_from_zip(const char *zip_path, ZorvekLauncherProgress progress, void *user, char *error,
                                    size_t error_size) {
    auto fail = [&](const char *text) {
        std::snprintf(error, error_size, "%s", text);
        return 0;
    };
    const std::string s = shared_cache_dir();
    if (s.empty()) return fail("Cannot resolve shared toolchain directory.");
    std::error_code ec;
    fs::create_directories(s, ec);
    report_progress(progress, user, 0.45f, "Extracting portable cmake/clang…");
    if (!zip_path || !is_file(zip_path)) {
        std::snprintf(error, error_size, "Toolchain zip not found: %s", zip_path ? zip_path : "");
        return 0;
    }
    // mkdtemp replaces the six X characters in place. Staging lies inside the cache folder so that
    // the later move can normally be a plain rename.
    std::string staging = path_join(s, ".staging-host-XXXXXX");
    if (!::mkdtemp(staging.data())) return fail("Bad extract destination.");
    ChildRun run;
    const bool started = run_child({"bsdtar", "-xf", zip_path, "-C", staging}, kExtractMs, &run);
    if (!started || run.exit_code != 0) {
        remove_tree(staging);
        std::snprintf(error, error_size, "Failed to extract toolchain zip (tar exit %d).",
                      started && run.exit_code > 0 ? run.exit_code : 1);
        return 0;
    }
    bool deeper = false;
    const std::string g = staged_pack(staging, &deeper);
    if (g.empty()) {
        remove_tree(staging);
        return fail(deeper ? "Extracted toolchain but cmake was not found." : "Toolchain zip missing bin/cmake.");
    }
    std::string version;
    const std::string n = read_pack_version(g, &version, 2047) ? sanitize_version_name(version) : "offline";
    const std::string d = path_join(s, n);
    report_progress(progress, user, 0.70f, "Installing into shared toolchain cache…");
    // Installing the same version again replaces its folder; the rename below cannot take the
    // place of a folder with content.
    remove_tree(d);
    fs::rename(g, d, ec);
    if (ec) {
        ec.clear();
        // Used when the rename fails. Links are copied as links, and whether the copy is usable is
        // judged by the pack_root_of check below, not by ec.
        fs::copy(g, d, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    }
    remove_tree(staging);
    const std::string pack = pack_root_of(d);
    if (pack.empty()) return fail("Installed toolchain missing bin/cmake.");
    // Written once the pack is known to be in place; without the marker a later install would not
    // prune this folder.
    std::ofstream(path_join(d, kInstalledMarker), std::ios::binary) << "installed by psxzorvek-codegen\n";

    const std::string l = path_join(s, "latest");
    // If "latest" already leads to this pack it is left alone. Otherwise it is replaced by a link,
    // or by a full copy where a link cannot be made.
    if (canonical(l) != canonical(pack)) {
        remove_tree(l);
        fs::create_directory_symlink(pack, l, ec);
        if (ec) {
            ec.clear();
            fs::copy(pack, l, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        }
    }
    report_progress(progress, user, 0.85f, "Activating toolchain…");
    HostState &h = state();
    if (!h.project_root.empty()) {
        const std::string proj = path_join(h.project_root, "toolchain");
        // A link of ours follows the new pack: the version it named may be pruned below.
        if (fs::is_symlink(proj, ec)) remove_tree(proj);
        // A real project folder that holds its own pack or other files is left alone; the stamp is
        // written in either case.
        if (pack_root_of(proj).empty() && project_folder_replaceable(proj)) junction_dir(proj, pack);
        write_project_toolchain_stamp(path_join(pack, "bin"));
    }
    // If the version folder does not pass, the same pack is tried once more through "latest"
    // before giving up.
    if (!activate_installed_pack_root(pack) && !activate_installed_pack_root(l))
        return fail("Extracted toolchain but cmake is missing or will not run (bin/cmake --version failed).");
    report_progress(progress, user, 0.92f, "Removing older toolchain installs…");
    const std::string active = path_parent(h.cli_toolchain_bin.empty() ? h.toolchain_bin : h.cli_toolchain_bin);
    // Reached only after activation succeeded, so a failed install prunes nothing. An active
    // toolchain outside the shared cache also leaves the older versions in place.
    if (path_inside(canonical(active), canonical(s))) prune_older_installs(s, active);
    return 1;
}

}  // namespace codegen
