// The session from the launcher's answer to the end of the process: the top-level flow only;
// each phase's steps are in phases/ (host_session_phases.h lists them in order).
//
//   host_session_run
//     phase A, once per launch: the overlay cache's start-up work joined, the disc chosen and
//       opened (host_session_choice.cpp), the mods committed on it (for netplay when asked), the
//       session begun (host_session_begin.cpp), the command line's overrides, the BIOS chosen
//     phase B, every session (host_session_run_one in host_session_machine.cpp): the disc's
//       content check, the machine started, devices, drive, services (host_session_devices.cpp,
//       host_session_drive.cpp), the front end, netplay when asked (host_netplay_start.cpp), save
//       states (host_session_states.cpp) and the guest entered (host_session_guest.cpp), which
//       runs until it ends or leaves for the lobby
//     then the normal exit (host_session_exit.cpp, host_session_teardown.cpp), or after a return
//       to the lobby the launcher again and the next session (host_session_rematch.cpp)
//
// The kit's TTY port is shown on standard output and its exit port ends the guest.
#include "host_session.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <exception>
#include <string>

#include "bios_choice.h"
#include "disc_image.h"
#include "disc_selection.h"
#include "freeze_heartbeat.h"
#include "host_launch_timing.h"
#include "host_session_phases.h"
#include "host_settings.h"
#include "host_startup_worker.h"
#include "mod_runtime_netplay.h"
#include "psx_exit.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"

namespace fs = std::filesystem;

namespace {

// The overlay cache's start-up work, joined; false after its line when it failed.
bool join_startup_worker(void) {
    std::exception_ptr e = host_startup_worker_join();
    if (!e) return true;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        std::fprintf(stderr, "psxzorvek: overlay cache init failed: %s\n", ex.what());
    } catch (...) {
        std::fprintf(stderr, "psxzorvek: overlay cache init failed: %s\n", "unknown exception");
    }
    return false;
}

int run_launch(const char *argv0, const HostStartupOptions &opt, HostStartupState *st) {
    psx_exit_hook_add(host_session_shutdown_overlays);
    if (!host_session_choose_disc(argv0, opt, st)) return 1;
    const bool netplay = opt.netplay.enabled != 0;
    std::string error;
    bool committed;
    {
        PSXZorvekV4::HostLaunchTimingScope scope(PSXZorvekV4::HostLaunchStage::runtime_commit, "mods commit", nullptr);
        committed = host_session_commit_mods(*st, netplay, &error);
        scope.set_ok(committed);
    }
    if (!committed) {
        if (!netplay)
            std::fprintf(stderr, "psxzorvek: cannot launch with selected mods: %s\n", error.c_str());
        else if (host_settings().netplay_content_negotiation)
            std::fprintf(stderr, "psxzorvek: cannot apply netplay mods: %s\n", error.c_str());
        else
            std::fprintf(stderr, "psxzorvek: cannot clear mods for netplay: %s\n", error.c_str());
        return 1;
    }
    HostSessionBeginRecord rec{0.0, (double)st->audio_buffer_ms, {st->pad_mode[0], st->pad_mode[1]},
                               st->language.c_str()};
    if (!begin_game_session(&rec, netplay)) {
        SDL_Quit();
        return 1;
    }
    // The command line outranks what the session begin applied.
    if (opt.debug_port >= 0) st->debug_port = opt.debug_port;
    if (opt.renderer >= 0) host_settings_update([&opt](HostSettings &s) { s.video_renderer = opt.renderer; });
    if (opt.window_title) st->window_title = opt.window_title;
    fs::path bios;
    {
        PSXZorvekV4::HostLaunchTimingScope scope(PSXZorvekV4::HostLaunchStage::resolve, "bios choice", nullptr);
        bios = resolve_bios_for_runtime(st->bios_path.c_str(), argv0, st->bios_given);
    }
    if (bios.empty()) {
        std::fprintf(stderr, "psxzorvek: no BIOS selected; exiting.\n");
        return 1;
    }
    fs::path disc = session_disc_path(st->current_disc);
    // A rematch replaces the netplay parameters with those of the match the launcher agreed.
    HostStartupOptions session_opt = opt;
    for (;;) {
        const int failed = host_session_run_one(argv0, session_opt, st, bios, disc, rec);
        if (failed) return failed - 1;
        const HostSessionShared &s = host_session_shared();
        if (s.guest_finished || !psx_return_to_lobby_requested() || !g_netplay_from_lobby)
            return host_session_normal_exit();
        const int answer = host_session_rematch_from_lobby(argv0, &session_opt, st, &bios, &disc, &rec);
        if (answer) return answer - 1;
    }
}

}  // namespace

int host_session_run(const char *argv0, const HostStartupOptions &opt, HostStartupState *st) {
    if (!join_startup_worker()) return 1;
    const int status = run_launch(argv0, opt, st);
    // A start that failed leaves no session and gives the player's mods back.
    if (status != 0) {
        psx_netplay_shutdown();
        PSXZorvekV4::mod_runtime_end_netplay();
    }
    return status;
}

void host_session_set_seams(const HostSessionSeams *seams) {
    host_session_shared().seams = seams ? *seams : HostSessionSeams{};
}
int host_session_count(void) { return host_session_shared().emu_session; }
int host_session_once_registrations(void) { return host_session_shared().once_registrations; }

void host_session_reset_for_test(void) {
    // The session's heartbeat reads the machine, which the next test may free.
    freeze_heartbeat_stop();
    HostSessionShared &s = host_session_shared();
    s.emu_session = 0;
    s.guest_finished = false;
    g_netplay_from_lobby = 0;
}
