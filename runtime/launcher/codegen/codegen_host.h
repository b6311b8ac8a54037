// The Generate host's internals: its state record, paths, children, project root, toolchain.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "psxzorvek_codegen_host.h"

namespace codegen {

// Where the active toolchain was found: repairs touch only what the program's own caches hold.
enum class TcSource { none, cli, env, stamp, project, cache };

struct DiscEntry {
    std::string path;
};

// The host's one state record (codegen_state.cpp).
struct HostState {
    const CodegenHostConfig *cfg = nullptr;
    std::string project_root, cli_path, game_toml, python, cmake, build_dir, exe_path;
    std::string toolchain_bin, cli_toolchain_bin;
    TcSource toolchain_source = TcSource::none;
    std::string display, cmake_target, exe_basename;
    int ready = 0;
    std::vector<std::string> disc_paths;
    std::vector<ZorvekLauncherCDisc> disc_roster;
    std::string tc_repair_note, loop_breaker_note;
    // The setup's choices (persistence, Generate run); they live until the process ends.
    std::string wizard_bios;
    int wizard_bios_explicit = 0;
    std::vector<std::string> wizard_discs;
    int wizard_disc_count = 0;
    // The rebuild script and whether the relaunch starts it (else the program itself).
    std::string helper_path;
    int relaunch_is_helper = 0;
    // Variables the host gives its children in place of the process's own (activation).
    std::vector<std::pair<std::string, std::string>> env;
};
HostState &state();
void reset_paths();

// The host's view of a variable: its own value first, then the process's; empty when unset.
std::string env(const char *name);
void env_set(const char *name, const std::string &value);
// The environment of every child: the process's with the host's variables in place.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>> &extra = {});

// Paths (codegen_paths.cpp).
std::string path_join(const std::string &left, const std::string &right);
std::string path_parent(const std::string &path);
std::string first_line(const std::string &file);
bool is_file(const std::string &path);
bool is_dir(const std::string &path);
// A new private folder (mkdtemp) under $TMPDIR, else /tmp; empty when it cannot be made.
std::string make_work_dir(const char *prefix);
// True when path is dir or lies inside it (components compared).
bool path_inside(const std::string &path, const std::string &dir);
// The path with its links resolved as far as it exists; the path itself when that fails.
std::string canonical(const std::string &path);
// Removes a folder with what it holds, or a link to one (the link, never what it points at).
void remove_tree(const std::string &path);
// A folder anyone may write to, or owned by neither us nor root.
bool folder_untrusted(const std::string &dir);

// Children (codegen_children.cpp): argument vectors, each with a time limit; 1 when it ran.
struct ChildRun {
    int exit_code = -1;
    int timed_out = 0;
    std::string output;   // at most `keep` bytes of the joined output
};
int run_child(const std::vector<std::string> &argv, uint32_t timeout_ms, ChildRun *out, size_t keep = 0,
              const std::vector<std::pair<std::string, std::string>> &extra_env = {}, const char *cwd = nullptr);
// The program found on the host's PATH (a name with "/" is taken as it stands); empty when none.
std::string find_program(const std::string &name);
enum : uint32_t { kProbeMs = 20000, kCompileMs = 60000, kExtractMs = 300000, kDownloadMs = 900000 };
bool version_probe(const std::string &program);

// Project root (codegen_project_root.cpp).
bool resolve_cli_path(const std::string &dir, std::string *out);
bool looks_like_project_root(const std::string &dir);
bool discover_project_root();
bool resolve_build_paths();

// game.toml (codegen_game_toml.cpp).
bool load_game_toml_disc_roster();
bool overlay_cache_configured(const std::string &toml_path);

// Sources (codegen_sources.cpp).
const char *dispatch_relpath();
bool game_dispatch_present();
int bios_backends_missing();
int sources_missing();
const char *host_loop_breaker_note();
void host_clear_generate_stamp();

// Toolchain location (codegen_toolchain_locate.cpp).
#ifdef _WIN32
constexpr char kExe[] = ".exe";
constexpr char kAssetName[] = "cmake-clang-v1-windows-x64.zip";
#else
constexpr char kExe[] = "";
constexpr char kAssetName[] = "cmake-clang-v1-linux-x64.zip";
#endif
std::vector<std::string> collect_toolchain_cache_bases();
std::string shared_cache_dir();
bool pack_root_has_cmake_direct(const std::string &dir);
// The pack root of dir (dir itself or its first non-dot subfolder holding one); empty when none.
std::string pack_root_of(const std::string &dir);
bool resolve_toolchain_bin(std::string *out);
void activate_toolchain_path();
bool find_python();
bool find_cmake();
int version_cmp(const char *a, const char *b);
bool read_pack_version(const std::string &pack_root, std::string *out, size_t limit = 4095);
// The version check's minimum; empty when switched off.
std::string toolchain_min_version();
bool active_toolchain_meets_min();
void write_project_toolchain_stamp(const std::string &bin);
void clear_project_toolchain_stamp();
void clear_active_toolchain();
// The Store-Python mirror of path under localappdata for the package folder `package`; empty
// when path is not under localappdata.
std::string store_python_mirror_candidate(const std::string &localappdata, const std::string &package,
                                          const std::string &path);

// Toolchain health and repair (codegen_toolchain_health.cpp).
bool toolchain_bin_is_healthy(const std::string &bin);
bool host_portable_cmake_ready();
bool heal_broken_toolchain_pointers();
void discard_unhealthy_active_toolchain();
bool activate_installed_pack_root(const std::string &dir);
bool junction_dir(const std::string &link, const std::string &target);

// A job's progress report; none without a callback.
inline void report_progress(ZorvekLauncherProgress progress, void *user, float fraction, const char *text) {
    if (progress) progress(user, fraction, text);
}

// A job's failure: the text in error, result 0.
inline int job_fail(char *error, size_t error_size, const char *text) {
    std::snprintf(error, error_size, "%s", text);
    return 0;
}
constexpr char kNoPythonText[] =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set TOVRANE_PYTHON.";

// Install, download, update (codegen_toolchain_install.cpp, codegen_toolchain_download.cpp).
std::string sanitize_version_name(const std::string &version);
int host_install_toolchain_from_zip(const char *zip_path, ZorvekLauncherProgress progress, void *user, char *error,
                                    size_t error_size);
int host_download_and_install_toolchain(ZorvekLauncherProgress progress, void *user, char *error,
                                        size_t error_size);
int host_remote_toolchain_version(char *out, size_t size);
int host_local_toolchain_version(char *out, size_t size);
// The tag in a release answer: "tag_name"'s value, else the part after "/releases/tag/".
std::string release_tag_from_text(const std::string &text);

// Release endpoints and pins; a test may point them at 127.0.0.1 (plain http only there).
struct ReleaseEndpoints {
    std::string latest_json, latest_page, asset_base;   // asset: asset_base + tag + "/" + asset name
    std::vector<std::pair<std::string, std::string>> pins;   // tag, lower-case SHA-256 hex
};
const ReleaseEndpoints &release_endpoints();
bool set_release_endpoints_for_test(const ReleaseEndpoints &e);

// Setup sidecars and BIOS choice (codegen_sidecars.cpp).
// Publishes text and a line feed as folder/name; a missing folder is skipped.
void publish_sidecar(const std::string &folder, const char *name, const std::string &text);
std::string current_folder();
// The build folder: the executable's folder, else the build directory.
std::string build_folder();
// Each named folder once (links resolved), empty ones left out.
std::vector<std::string> unique_folders(std::initializer_list<std::string> folders);
// The project root, the current folder and the build folder (each once, those known).
std::vector<std::string> sidecar_folders();
// An existing file as it stands, else a relative path found under the project root or the
// build folder, made absolute; empty when it does not resolve.
std::string absolutize_existing_file(const std::string &path);
// The first accepted SCPH-1001 image near the project root or the build folder; empty when none.
std::string find_retail_bios();
bool is_retail_bios_image(const std::string &path);

// The deferred rebuild (codegen_rebuild.cpp): the script's text for this process, and the
// script published as build folder + "zorvek_deferred_rebuild.sh" (helper_path).
std::string shell_quote(const std::string &text);
std::string deferred_rebuild_script(bool pgo, const std::string &disc, long parent_pid, const std::string &log);
int write_deferred_rebuild_script(bool pgo, const char *disc, char *error, size_t error_size);

// The setup self-check.
[[noreturn]] void host_selfcheck_exit(const CodegenHostConfig *config);

}  // namespace codegen
