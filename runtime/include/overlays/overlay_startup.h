// Overlay start-up: the worker body the host runs on its start-up thread (capture store, history,
// module cache, compile toolchain and command, code provider), the compile back end it resolves
// and the code provider the autocapture and the frame loop ask.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What the host hands the worker; kept alive and unchanged until the join.
struct OverlayStartupInputs {
    std::string argv0;
    std::filesystem::path exe_dir;        // exe_dir_from_argv(argv0)
    std::filesystem::path project_root;
    std::string game_id;
    std::filesystem::path config_path;    // empty: none
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;
    bool has_autocompile_cmd = false, has_autocompile_cmd_tcc = false;
    std::string autocompile_cmd, autocompile_cmd_tcc;
    bool capture_history = false;
    std::string capture_persist_dir;      // project-relative, empty: none
};

// The worker body; failure is an exception whose text the host prints.
void overlay_startup_prepare(const OverlayStartupInputs &in);

enum OverlayBackend { OVERLAY_BACKEND_AUTO = 0, OVERLAY_BACKEND_GCC = 1, OVERLAY_BACKEND_TCC = 3, OVERLAY_BACKEND_AUTO_NO_GCC = 4 };

extern "C" {
// The effective back end (gcc or tcc) for the configured one and PSX_OVERLAY_BACKEND, stored as
// the active one; its name ("auto" for an unknown value); the stored one (0 before any).
int overlay_backend_resolve(const char *want, int gcc_toolchain);
const char *overlay_backend_name(int backend);
int overlay_backend_active(void);
// Resolves the back end and makes the one provider, "gcc", active (it is from program start).
void code_provider_init(const char *want, int gcc_toolchain);
}

// The capture store's path before its folder is made: PSX_OVERLAY_CAPTURES or
// PSX_OVERLAY_CAPTURE_ROOT, else the first dot-env file that sets either, else
// exe_dir/overlay_captures.json. Dot-env files are read from the root and from exe_dir up to the
// root (exe_dir alone when it is not under the root), and only when they are the user's and no
// one else may write them.
std::filesystem::path overlay_startup_store_path(const std::filesystem::path &root, const std::filesystem::path &exe_dir,
                                                 const std::string &game_id);

// A path as one literal word of /bin/sh: single quotes, each quote inside written '\''.
std::string overlay_shell_quote(const std::string &path);

// The toolchain folder's compile command for tier ("gcc" or "tcc"); compiler is the gcc tier's
// compiler path (empty: none), config_path the game configuration (empty: "game.toml").
struct OverlayFolderCommand {
    std::filesystem::path toolchain, captures, config_path, cache_root, compiler;
    bool cps = false;
};
std::string overlay_folder_command(const OverlayFolderCommand &c, const char *tier);
