// After a return to the lobby: the launcher again, its answer taken over, the mods committed and
// the next session begun.
#include <SDL3/SDL.h>

#include <cstdio>
#include <string>

#include "disc_selection.h"
#include "host_launcher_write_back.h"
#include "host_netplay_glue.h"
#include "host_netplay_launch.h"
#include "host_pause.h"
#include "host_paths.h"
#include "host_present_cadence.h"
#include "host_session_end.h"
#include "host_session_phases.h"
#include "host_settings.h"
#include "host_title_setters.h"
#include "host_user_settings.h"
#include "launcher_core.h"
#include "launcher_netplay_services.h"
#include "launcher_prepare.h"
#include "mod_runtime_netplay.h"
#include "psx_keybinds.h"
#include "psx_lobby.h"
#include "psx_mod_runtime.h"

namespace fs = std::filesystem;

namespace {

// The launcher of a rematch, its bridge records refreshed from the session's current values;
// prep keeps the record the launcher edited.
int run_launcher(const char *argv0, const HostStartupOptions &opt, const HostStartupState &st, const char *disc,
                 HostLauncherPrep *prep, char *out, int size) {
    const HostModOwnedBaseline &baseline = g_mod_session.owned_baseline;
    host_launcher_prepare_rematch(argv0, opt, st, baseline.captured ? baseline.vsync : host_settings().video_vsync,
                                  prep);
    const std::string exe_dir = exe_dir_from_argv(argv0).string();
    const HostSessionSeams &seams = host_session_shared().seams;
    if (seams.launcher)
        return seams.launcher(prep->window_title.c_str(), &prep->settings, exe_dir.c_str(), disc, out, size);
    zorvek_launcher_set_preserve_sdl(1);
    return zorvek_launcher_run_window(prep->window_title.c_str(), &prep->settings, &prep->info, exe_dir.c_str(), disc,
                                      out, size);
}

}  // namespace

int host_session_rematch_from_lobby(const char *argv0, HostStartupOptions *session_opt, HostStartupState *st,
                                    fs::path *bios, fs::path *disc, HostSessionBeginRecord *rec) {
    const HostStartupOptions &opt = *session_opt;
    teardown_game_session_keep_lobby();
    PSXZorvekV4::mod_runtime_end_netplay();
    // A match the lobby agreed while the player was in a local session keeps its launch: the
    // launcher starts it at once.
    if (!g_menu_attach.launch_to_start) {
        ae_np_prepare_lobby_rematch();
        ae_np_leave_automatch_room();
    }
    g_menu_attach.launch_to_start = 0;
    // Why the last match ended is the room's message.
    psx_lobby_set_last_error(g_netplay_exit_reason_text.empty() ? nullptr : g_netplay_exit_reason_text.c_str());
    g_netplay_exit_reason_text.clear();
    char picked[1024] = {};
    HostLauncherPrep prep;
    const int answer = run_launcher(argv0, opt, *st, disc->c_str(), &prep, picked, (int)sizeof picked);
    if (answer == 3) {
        std::printf("psxzorvek: relaunch after generate/rebuild\n");
        std::fflush(stdout);
        psx_game_codegen_relaunch_or_exit(picked[0] ? picked : disc->c_str());
    }
    if (answer != 0) {
        if (answer == 1) psx_lobby_leave();
        psx_lobby_disconnect();
        SDL_Quit();
        return 1;
    }
    psx_keybinds_init(argv0);
    for (int i = 0; i < 2; ++i) st->launcher_gamepad[i] = host_launcher_gamepad_number(prep.settings, i);
    // "settings.toml" as the player may have changed it meanwhile, with the launcher's values
    // written into it; the session takes it over, the disc the launcher returned last.
    LauncherTakeOverInputs in;
    in.argv0 = argv0;
    in.picked = picked;
    in.st = st;
    if (opt.game_config_path) in.game_config = st->config_path;
    const HostLauncherWriteBack back = host_launcher_write_back(prep.settings, in);
    const int taken = back.broken ? host_apply_user_settings(argv0, opt, host_title_setters_default(), st)
                                  : host_take_over_user_settings(argv0, opt, host_title_setters_default(),
                                                                 back.settings, st);
    if (!taken) {
        SDL_Quit();
        return 2;
    }
    // The launcher's vsync is the player's own: the session begin restores it, and the cadence
    // follows at once.
    if (back.settings.has_vsync && prep.settings.vsync >= 1 && prep.settings.vsync <= 3) {
        if (g_mod_session.owned_baseline.captured) g_mod_session.owned_baseline.vsync = host_settings().video_vsync;
        apply_present_cadence();
    }
    fs::path match_bios;
    const int settled = host_netplay_session_bios(prep.settings, back.settings, argv0, &match_bios);
    if (settled < 0) {
        SDL_Quit();
        return 2;
    }
    // The next match is the one the launcher agreed now, or none: never the finished one's.
    g_netplay_from_lobby = 0;
    session_opt->netplay.enabled = 0;
    if (prep.settings.netplay_launch.valid) {
        host_netplay_config_from_launch(prep.settings.netplay_launch, st->players, &session_opt->netplay);
        g_netplay_from_lobby = psx_lobby_handoff_active() ? 0 : 1;
    }
    const bool netplay = opt.netplay.enabled != 0;
    // A BIOS given on the command line outranks the settings, as at start-up; the match's BIOS
    // outranks both.
    if (!opt.bios_given) *bios = back.bios;
    if (settled) *bios = match_bios;
    if (!back.disc.empty()) st->current_disc = back.disc;
    std::string error;
    if (!host_session_commit_mods(*st, netplay, &error)) {
        std::fprintf(stderr, "psxzorvek: cannot relaunch with selected mods: %s\n", error.c_str());
        SDL_Quit();
        return 2;
    }
    host_settings_update([](HostSettings &s) {
        s.video_aspect_num = 4;
        s.video_aspect_den = 3;
    });
    rec->language = st->language.c_str();
    if (!begin_game_session(rec, netplay)) {
        SDL_Quit();
        return 2;
    }
    *disc = session_disc_path(st->current_disc);
    std::printf("psxzorvek: rematch from lobby (netplay=%d)\n", netplay ? 1 : 0);
    std::fflush(stdout);
    return 0;
}
