#include "host_launcher_answer.h"

#include <cstdio>
#include <string>

#include <SDL3/SDL.h>

#include "host_launcher_write_back.h"
#include "host_netplay_launch.h"
#include "host_session_end.h"
#include "host_startup_worker.h"
#include "host_title_setters.h"
#include "host_user_settings.h"
#include "launcher_core.h"
#include "psx_lobby.h"
#include "regional_front_door.h"

namespace {

// Answers 0 and 1: the launcher's values back into "settings.toml"; to play, the session's too,
// with the agreed match as the netplay start parameters.
int take_over(const char *argv0, HostStartupOptions *opt, int answer, const ZorvekLauncherCSettings &record,
              const char *picked, HostStartupState *st) {
    LauncherTakeOverInputs in;
    in.answer = answer;
    in.argv0 = argv0;
    if (answer == 0 && picked) in.picked = picked;
    in.st = st;
    if (opt->game_config_path) in.game_config = st->config_path;
    const HostLauncherWriteBack back = host_launcher_write_back(record, in);
    std::filesystem::path match_bios;
    const int settled = host_netplay_session_bios(record, back.settings, argv0, &match_bios);
    if (settled < 0 || answer == 1) {
        if (settled >= 0) {
            std::printf("psxzorvek: launcher closed; exiting.\n");
            std::fflush(stdout);
        }
        host_startup_worker_join();
        SDL_Quit();
        return settled < 0 ? 1 : 0;
    }
    for (int i = 0; i < 2; ++i) st->launcher_gamepad[i] = host_launcher_gamepad_number(record, i);
    if (!back.broken && !host_take_over_user_settings(argv0, *opt, host_title_setters_default(), back.settings, st))
        return 1;
    // A BIOS given on the command line outranks the launcher's; without one the session takes
    // the bundled choice, as the emptied "bios.cfg" remembers. The match's BIOS outranks both.
    if (!opt->bios_given && !back.broken) {
        st->bios_given = back.settings.has_bios_path;
        if (st->bios_given) st->bios_path = back.bios.string();
    }
    if (settled) {
        st->bios_given = true;
        st->bios_path = match_bios.string();
    }
    if (!back.disc.empty()) st->current_disc = back.disc;
    g_netplay_from_lobby = 0;
    if (record.netplay_launch.valid) {
        host_netplay_config_from_launch(record.netplay_launch, st->players, &opt->netplay);
        g_netplay_from_lobby = psx_lobby_handoff_active() ? 0 : 1;
    }
    return -1;
}

}  // namespace

int host_launcher_answer(const char *argv0, HostStartupOptions *opt, int answer,
                         const ZorvekLauncherCSettings &record, const char *picked, HostStartupState *st) {
    switch (answer) {
    case 4:
        host_startup_worker_join();
        SDL_Quit();
        return PSXZorvekV4::regional::handoff();
    case 3: {
        std::printf("psxzorvek: relaunch after generate/rebuild\n");
        std::fflush(stdout);
        host_startup_worker_join();
        const std::string disc = st->current_disc.string();
        psx_game_codegen_relaunch_or_exit(picked && *picked ? picked : disc.c_str());
    }
    case 0:
    case 1:
        return take_over(argv0, opt, answer, record, picked, st);
    default:
        return -1;  // no window: the session starts with the settings it has
    }
}
