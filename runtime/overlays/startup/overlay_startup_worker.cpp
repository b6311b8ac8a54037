// The start-up worker's body: the capture store and its history, the module cache, the native
// blocklist, the compile toolchain and command, and the code provider, in that order. It runs on
// the host's start-up thread; a failure is an exception the host's join reports.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "autocompile.h"
#include "overlay_autocapture.h"
#include "overlay_capture.h"
#include "overlay_loader.h"
#include "overlay_module_services.h"
#include "overlay_startup.h"
#include "psx_dispatch.h"

namespace fs = std::filesystem;

namespace {

// Only the first character counts: unset, empty, "0" and "01" are off, while "1" and even "no" are
// on.
bool env_on(const char *name) {
    const char *v = std::getenv(name);
    return v && *v && *v != '0';
}

// Unset and empty both come back as "", which the callers take as no override.
std::string env_text(const char *name) {
    const char *v = std::getenv(name);
    return v ? v : "";
}

// An empty path succeeds because a bare file name has no parent folder to make. False with ec
// clear means the path exists but is no folder, which is why callers then print ENOTDIR.
bool make_dirs(const fs::path &dir, std::error_code &ec) {
    ec.clear();
    if (dir.empty()) return true;
    fs::create_directories(dir, ec);
    return !ec && fs::is_directory(dir, ec);
}

// Picks the store and registers it with the capture code. The fallback beside the executable
// serves two failures: a folder that cannot be made and a path that overlay_capture_set_path
// refuses. It throws only when no path is accepted.
fs::path store_path(const OverlayStartupInputs &in) {
    const fs::path fallback = in.exe_dir / "overlay_captures.json";
    fs::path store = overlay_startup_store_path(in.project_root, in.exe_dir, in.game_id);
    std::error_code ec;
    if (!make_dirs(store.parent_path(), ec)) {
        std::fprintf(stderr, "psxzorvek: cannot create overlay capture store %s: %s\n", store.parent_path().c_str(),
                     ec ? ec.message().c_str() : std::strerror(ENOTDIR));
        store = fallback;
    } else {
        store = store.lexically_normal();
    }
    if (overlay_capture_set_path(store.c_str())) return store;
    // When the store already is the fallback, a second try with the same path is skipped.
    if (store != fallback && overlay_capture_set_path(fallback.c_str())) return fallback;
    throw std::runtime_error("overlay capture path exceeds runtime limit");
}

// A history folder that cannot be made is reported but not fatal: history stays switched on and
// the folder is passed as null. An absolute capture_persist_dir replaces project_root in the join.
void configure_history(const OverlayStartupInputs &in) {
    std::string immutable;
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        const fs::path dir = in.project_root / in.capture_persist_dir;
        std::error_code ec;
        if (make_dirs(dir, ec)) immutable = dir.string();
        else
            std::fprintf(stderr, "psxzorvek: cannot create overlay capture history %s: %s\n", dir.c_str(),
                         ec ? ec.message().c_str() : std::strerror(ENOTDIR));
    }
    overlay_capture_configure_history(in.capture_history ? 1 : 0, immutable.empty() ? nullptr : immutable.c_str(),
                                      in.game_id.c_str());
}

void seed_blocklist(const std::vector<uint32_t> &list) {
    for (uint32_t address : list) overlay_loader_native_block_add(address);
    if (!list.empty())
        std::printf("psxzorvek: overlay native blocklist seeded with %zu entr%s\n", list.size(),
                    list.size() == 1 ? "y" : "ies");
}

// gcc is the flag handed to the backend choice: 1 when a gcc compiler was found and there is a
// command or a usable folder to run it with.
struct Toolchain {
    fs::path folder, compiler;
    bool usable = false;
    int gcc = 0;
};

// The first line of compiler.txt, when it names an existing path.
fs::path compiler_path(const fs::path &tc) {
    std::ifstream in(tc / "compiler.txt");
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    std::error_code ec;
    // The error_code form turns a failed lookup into "no compiler" instead of an exception that
    // would end the start-up.
    return !line.empty() && fs::exists(line, ec) ? fs::path(line) : fs::path();
}

Toolchain toolchain_facts(const OverlayStartupInputs &in) {
    Toolchain t;
    t.folder = in.exe_dir / "overlay_toolchain";
    std::error_code ec;
    // symlink_status does not follow the link, so python3 counts as present even when it is a link
    // whose target is absent. The hash of the include folder is compared only when python3 is
    // there and the stale-toolchain variable is off.
    t.usable = fs::exists(fs::symlink_status(t.folder / "python" / "bin" / "python3", ec)) &&
               (env_on("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN") ||
                autocompile_check_toolchain_hash((t.folder / "include").c_str(), overlay_loader_codegen_hash()));
    t.compiler = compiler_path(t.folder);
    // Without a configured command or a usable folder gcc stays 0, even if compiler.txt names a
    // compiler, since nothing here could launch it.
    if (in.has_autocompile_cmd || t.usable) t.gcc = autocompile_toolchain_available() || !t.compiler.empty() ? 1 : 0;
    return t;
}

// Later steps win: the configured command or the bundled folder, then the environment's command,
// then the off switch. An empty result tells overlay_startup_prepare to leave autocompile
// unconfigured.
std::string choose_command(const OverlayStartupInputs &in, const Toolchain &t, int backend, const fs::path &cache,
                           const fs::path &store) {
    // The values are matched by position, and several are paths, so a swapped pair would still
    // compile and send output to the wrong place.
    const OverlayFolderCommand folder{t.folder, store, in.config_path, cache, t.compiler, g_psx_cps_mode != 0};
    std::string cmd;
    // The tcc branch never falls back to autocompile_cmd: with only that command set and no usable
    // folder, cmd stays empty here.
    if (backend == OVERLAY_BACKEND_TCC) {
        if (in.has_autocompile_cmd_tcc) {
            cmd = in.autocompile_cmd_tcc;
        } else if (t.usable) {
            cmd = overlay_folder_command(folder, "tcc");
            std::printf("psxzorvek: tcc tier using bundled toolchain (%s)\n", t.folder.c_str());
        } else {
            std::printf("psxzorvek: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        t.folder.c_str());
        }
    } else if (in.has_autocompile_cmd) {
        cmd = in.autocompile_cmd;
    } else if (t.usable) {
        cmd = overlay_folder_command(folder, "gcc");
        std::printf("psxzorvek: gcc tier using bundled toolchain (%s) with %s\n", t.folder.c_str(),
                    t.compiler.empty() ? "gcc from PATH" : t.compiler.c_str());
    }
    if (const std::string over = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD"); !over.empty()) {
        cmd = over;
        std::printf("psxzorvek: overlay autocompile command overridden by environment\n");
    }
    // Tested after the override so that the off switch also clears a command given by the
    // environment.
    if (env_on("PSX_OVERLAY_AUTOCOMPILE_OFF")) {
        std::printf("psxzorvek: overlay autocompile disabled by environment\n");
        cmd.clear();
    }
    return cmd;
}

}  // namespace

// The store path is settled first, because capture, history and the compile command all depend on
// it; if that throws, nothing after it has been switched on.
void overlay_startup_prepare(const OverlayStartupInputs &in) {
    const fs::path cache = in.exe_dir / "cache";
    const fs::path store = store_path(in);
    overlay_capture_set_enabled(1);
    std::printf("psxzorvek: additive overlay capture store = %s (+ .d history)\n", store.c_str());
    configure_history(in);
    overlay_loader_init(cache.c_str(), in.game_id.c_str(), in.config_hash);
    seed_blocklist(in.native_block);
    // Autocapture stays off until a compile command is known, and is turned on again only in the
    // branch below.
    overlay_autocapture_set_enabled(0);
    const Toolchain t = toolchain_facts(in);
    // An empty setting becomes null, which the backend code reads as automatic.
    const char *want = in.backend.empty() ? nullptr : in.backend.c_str();
    const int backend = overlay_backend_resolve(want, t.gcc);
    const std::string cmd = choose_command(in, t, backend, cache, store);
    if (!cmd.empty()) {
        // Cache and store paths are handed over before autocompile_configure, so they are in place
        // when the command is.
        autocompile_set_cache_paths(cache.c_str(), store.c_str());
        std::string cwd = in.project_root.string();
        if (const std::string over = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD"); !over.empty()) cwd = over;
        autocompile_configure(cmd.c_str(), cwd.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("psxzorvek: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(backend),
                    cache.c_str(), store.c_str());
    }
    // Resolves the backend a second time from the same want and gcc flag, so the active one agrees
    // with the choice above. It runs even when no command was configured.
    code_provider_init(want, t.gcc);
    // Output to a pipe or file is block-buffered, so without the flush these lines could appear
    // much later.
    std::fflush(stdout);
}
