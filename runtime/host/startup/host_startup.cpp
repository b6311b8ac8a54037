/*
 * Takes the process from its arguments to a game session or to an early exit status. The options
 * come from the netplay defaults, the environment and the command line; the start-up state is then
 * filled by the title configuration and the user settings, and the launcher's answer may change
 * both before the session gets them. Probes and failures return early from that chain. host_main
 * wraps it, so that an exception becomes status 1 and the worker thread is joined on the way out.
 */
#include "host_startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include <SDL3/SDL.h>

#include "bios_choice.h"
#include "debug_crash_trace.h"
#include "game_config.h"
#include "game_mode.h"
#include "host_settings.h"
#include "host_launcher_answer.h"
#include "host_netplay_glue.h"
#include "host_overlay.h"
#include "host_options.h"
#include "host_paths.h"
#include "host_probes.h"
#include "host_prompt.h"
#include "host_session.h"
#include "host_startup_state.h"
#include "host_startup_worker.h"
#include "host_title_config.h"
#include "host_user_settings.h"
#include "launcher_core.h"
#include "launcher_netplay_services.h"
#include "launcher_prepare.h"
#include "psx_build_identity.h"
#include "psx_mod_plugin_loader.h"
#include "psx_mod_runtime.h"
#include "psx_netplay.h"
#include "regional_front_door.h"

namespace fs = std::filesystem;

namespace {

// Static because stdio keeps using the buffers after run_startup has returned, up to its last
// flush at exit.
char s_stdout_buf[512];
char s_stderr_buf[512];
std::string s_config_path;  // the active_config_path setting points into it

// The title configuration path, empty for none; false after the regional back end's line.
bool choose_config_path(const char *argv0, const HostStartupOptions &opt, std::string *out) {
    // A path given by option is kept even when the lookup finds nothing, so the load is tried with
    // that name and can report it. With regional profiles a missing game.toml is an error; without
    // them an empty path is a valid result and the start goes on with no title configuration.
    if (opt.game_config_path) {
        *out = opt.game_config_path;
        if (!PSXZorvekV4::host_path_is_absolute(*out)) {
            const fs::path found = resolve_existing_runtime_path(opt.game_config_path, argv0);
            if (!found.empty()) *out = found.string();
        }
        return true;
    }
    if (!PSXZorvekV4::regional::profiles.empty()) {
        const fs::path p = PSXZorvekV4::regional::self.parent_path() / "game.toml";
        // With the error code a failed lookup counts as a missing file instead of throwing.
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            return false;
        }
        *out = p.string();
        return true;
    }
    *out = resolve_existing_runtime_path("game.toml", argv0).string();
    return true;
}

void announce_game_mode(HostStartupOptions *opt) {
    const HostSettings &set = host_settings();
    const PsxGameModeEnv env{std::getenv("PSX_GAME_MODE"), std::getenv("XDG_CURRENT_DESKTOP"),
                             std::getenv("GAMESCOPE_WAYLAND_DISPLAY"), std::getenv("SteamGamepadUI"), opt->game_mode};
    const char *reason = nullptr;
    // Nothing is changed or printed when game mode is not detected, or when there is no visible
    // window to make full screen.
    if (!psx_game_mode_detect(&env, &reason) || set.headless || set.hidden_window) return;
    const char *mode = "launcher first (Skarnwell menu)";
    // The fullscreen setting is forced only when the launcher is ruled out by option; otherwise
    // this function just prints its line.
    if (opt->no_launcher) {
        host_settings_update([](HostSettings &s) { s.fullscreen = 1; });
        mode = "no launcher";
    }
    std::printf("psxzorvek: game mode (%s): fullscreen, %s\n", reason, mode);
}

// The launcher window on the SDL the game window keeps, and what start-up does with its answer:
// -1 when the session starts (also when SDL cannot start: the session reports its own SDL
// failure later), else the status the process ends with.
int run_launcher(const char *argv0, HostStartupOptions &opt, HostStartupState *st) {
    launcher_boot_timing_mark("host:before_sdl_init");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) return -1;
    launcher_boot_timing_mark("host:after_sdl_init");
    zorvek_launcher_set_preserve_sdl(1);
    HostLauncherPrep prep;
    host_launcher_prepare(argv0, opt, *st, &prep);
    launcher_boot_timing_mark("host:setup_checks_done");
    launcher_boot_timing_mark("host:before_run_window");
    // Zeroed so that it reads as an empty string, meaning no disc chosen, when the launcher writes
    // nothing into it.
    char picked[1024] = {};
    const char *launch_record = std::getenv("ZORVEK_NETPLAY_LAUNCH");
    const bool handoff = launch_record && launch_record[0];
    const std::string disc = prep.view.has_disc_path ? prep.view.disc_path.string() : std::string();
    // prep.settings goes in by address and is afterwards read as the launcher's answer, so prep
    // has to live past the call. The temporary folder path lasts until the call returns.
    const int answer = zorvek_launcher_run_window(prep.window_title.c_str(), &prep.settings, &prep.info,
                                                  exe_dir_from_argv(argv0).c_str(), disc.c_str(), picked,
                                                  (int)sizeof picked);
    launcher_boot_timing_mark("host:after_run_window");
    // Works on opt and st in place, which is how the choices reach host_session_run when the
    // result is -1.
    const int status = host_launcher_answer(argv0, &opt, answer, prep.settings, picked, st);
    // A match handed over that could not be taken is a failure, not a closed launcher.
    return answer == 1 && handoff && status == 0 ? 1 : status;
}

// The plug-in modules beside the executable and in the folders the command line names, before
// any manifest is read or audited.
void load_mod_plugin_modules(int argc, char **argv) {
    psx_mod_plugin_modules_load_folder(exe_dir_from_argv(argc > 0 ? argv[0] : nullptr) / "plugins", false);
    for (const std::string &folder : host_options_mod_plugin_folders(argc, argv))
        psx_mod_plugin_modules_load_folder(folder, true);
}

// The launcher's records as the launcher would be shown them, without its window.
int answer_netplay_query(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st) {
    // Uses the same preparation as run_launcher, so the query is answered from the records the
    // window would get.
    HostLauncherPrep prep;
    host_launcher_prepare(argv0, opt, st, &prep);
    const std::string disc = prep.view.has_disc_path ? prep.view.disc_path.string() : std::string();
    return ae_np_answer_query(opt.netplay_query_path, &prep.settings, disc.c_str());
}

// Scans the raw arguments because the answer is needed before the first log line, long before the
// parse.
bool asks_selfcheck(int argc, char **argv) {
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--setup-selfcheck") == 0) return true;
    return false;
}

// Nothing may pause a netplay session, whatever the reason.
int refuse_pause_under_netplay(const char *) { return host_pause_refuse_netplay() ? 1 : 0; }

int run_startup(int argc, char **argv) {
    host_settings_update([argc, argv](HostSettings &s) {
        s.main_argc = argc;
        s.main_argv = argv;
    });
    // Any result but -1 is the exit status of a run that ends here.
    const int front = PSXZorvekV4::regional::startup(argc, argv);
    if (front != -1) return front;
    // Line buffering lets a finished line reach a pipe or log at once rather than when the buffer
    // fills.
    std::setvbuf(stdout, s_stdout_buf, _IOLBF, sizeof s_stdout_buf);
    std::setvbuf(stderr, s_stderr_buf, _IOLBF, sizeof s_stderr_buf);
    // The self-check's JSON is the whole of its output, whoever reads both streams as one.
    if (asks_selfcheck(argc, argv)) psx_game_codegen_forward_if_built(argc, argv);
    std::fprintf(stderr, "psxzorvek: main() entered\n");
    std::fprintf(stderr, "psxzorvek: execution=%s identity=%s\n", "ENHANCED", host_build_identity());
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    psx_host_pause_set_refuse_probe(refuse_pause_under_netplay);
    // Must come before the audit, which counts the plug-ins registered so far.
    load_mod_plugin_modules(argc, argv);
    const int audit = host_options_find_audit(argc, argv);
    if (audit > 0) return host_probe_audit_mod_plugins(argc, argv, audit);
    // An audit has returned by now, so this call is made just for runs that go on to a start.
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");

    const char *argv0 = argc > 0 ? argv[0] : nullptr;
    HostStartupOptions opt;
    // The order sets the precedence: defaults first, then the environment, then the command line,
    // each writing over the one before.
    psx_netplay_config_defaults(&opt.netplay);
    psx_netplay_apply_env(&opt.netplay);
    host_options_parse(argc, argv, &opt);
    if (opt.help) {
        host_options_print_usage(stdout);
        return 0;
    }
    host_options_read_env(&opt);
    // Copied after both the parse and the environment step, so a mode asked for by either one
    // reaches the settings.
    host_settings_update([&opt](HostSettings &s) {
        s.headless = opt.headless;
        s.headless_opengl = opt.headless_opengl;
        s.hidden_window = opt.hidden_window;
    });
    // The regional choice counts only without "--disc". It is stored in joined because disc_path
    // is a bare pointer and needs a string that lasts as long as opt.
    if (!opt.disc_path && !PSXZorvekV4::regional::selected_disc.empty())
        opt.disc_path = opt.joined.emplace_back(PSXZorvekV4::regional::selected_disc).c_str();

    // An alias for the file-level string, not a copy. Changing it after the update below could
    // leave active_config_path pointing at freed text.
    std::string &config_path = s_config_path;
    config_path.clear();
    if (!choose_config_path(argv0, opt, &config_path)) return 1;
    host_settings_update([&](HostSettings &s) {
        s.active_config_path = config_path.empty() ? nullptr : config_path.c_str();
    });
    HostStartupState st;
    st.bios_path = opt.bios_path;
    st.bios_given = opt.bios_given;
    const HostTitleSetters &setters = host_title_setters_default();
    // Having no configuration is allowed, but one that was named or found and cannot be loaded
    // ends the start with status 1.
    if (host_settings().active_config_path) {
        PSXZorvekV4::GameConfig game;
        char err[2048];
        if (!config_load_game(config_path, &game, err, sizeof err)) {
            std::fprintf(stderr, "psxzorvek: failed to load --game %s: %s\n", config_path.c_str(), err);
            return 1;
        }
        host_apply_title_config(game, setters, &st);
    }
    launcher_boot_timing_mark("host:game_config_done");
    if (!st.game_name.empty()) bios_choice_set_game_name(st.game_name);
    if (!host_apply_user_settings(argv0, opt, setters, &st)) return 1;

    std::string mods_error;
    // Needs the game id, entry address and executable path that the title configuration may have
    // put into st, so it follows that step. A failure is reported and the start goes on without
    // mods.
    if (!PSXZorvekV4::mod_runtime_initialize(exe_dir_from_argv(argv0) / "mods", st.game_id, st.entry_pc, st.exe_path,
                                             mods_error))
        std::fprintf(stderr, "psxzorvek: mods unavailable: %s\n", mods_error.c_str());
    launcher_boot_timing_mark("host:pre_overlay_worker");
    // The worker copies these inputs when it starts, so later changes to st do not reach it.
    if (st.overlay_cache) {
        st.overlay_inputs.argv0 = argv0 ? argv0 : "";
        st.overlay_inputs.exe_dir = exe_dir_from_argv(argv0);
        host_startup_worker_start(st.overlay_inputs);
    }

    // Both probes wait for the worker first, so nothing runs in the background while they answer.
    if (opt.launcher_disc_check) {
        host_startup_worker_join();
        return host_probe_launcher_disc_check(argv0, opt, st);
    }
    if (opt.netplay_query_path) {
        host_startup_worker_join();
        return answer_netplay_query(argv0, opt, st);
    }
    announce_game_mode(&opt);
    // The variable counts as soon as it exists, even with an empty value, since only its presence
    // is tested.
    if (host_launcher_gate(opt.force_launcher, std::getenv("PSX_NO_LAUNCHER") != nullptr, opt.no_launcher,
                           st.skip_launcher)) {
        const int status = run_launcher(argv0, opt, &st);
        // A status of 0 or more ends the process; -1 falls through to the session with opt and st
        // as the launcher left them.
        if (status >= 0) return status;
    }
    return host_session_run(argv0, opt, &st);
}

}  // namespace

const char *host_build_identity(void) { return PSX_BUILD_IDENTITY; }

int host_main(int argc, char **argv) {
    int status;
    try {
        status = run_startup(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "psxzorvek: start-up failed: %s\n", e.what());
        status = 1;
    }
    // Does nothing when the worker was joined earlier. It is needed after an exception, which can
    // leave run_startup with the thread still running: destroying a joinable std::thread at exit
    // would terminate the process.
    host_startup_worker_join();
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
