// The game session: start (once per launch, then per session), the guest run, the normal exit
// with its exit trace, the return to the lobby and the rematch; and the two routines that end a
// session from elsewhere in the host.
#pragma once
#include <string>

#include "host_options.h"
#include "host_startup_state.h"

struct PlayerInput;
struct ZorvekLauncherCSettings;

// The exit status of the process: 0 for an orderly end, 1 after a fatal line.
int host_session_run(const char *argv0, const HostStartupOptions &opt, HostStartupState *st);

// Ends the session's services before the process exits (does not exit).
void shutdown_runtime(void);
// Ends the game session and its window for a return to the lobby; SDL and the process stay.
void teardown_game_session_keep_lobby(void);

// The session came from the lobby (or the in-game menu's way back to it): a return to the
// lobby reruns the launcher instead of ending the process.
extern int g_netplay_from_lobby;

// A player slot's device text: "" or "none" kind 0, "keyboard" kind 1, "auto", "gamepad" or
// "controller" kind 2 with no preferred device, anything else kind 2 preferring that device.
void host_decode_player_slot(const std::string &text, PlayerInput *p);

// Seams for tests: the launcher the return to the lobby runs (answer 0 play, 1 closed, ...; it
// may edit the settings record as the player would) and a call once each session's machine is
// up, just before the guest is entered.
struct HostSessionSeams {
    int (*launcher)(const char *title, ZorvekLauncherCSettings *settings, const char *exe_dir, const char *disc,
                    char *out_path, int out_size);
    void (*on_guest_entered)(int session);
};
void host_session_set_seams(const HostSessionSeams *seams);  // null: the real launcher
int host_session_count(void);             // sessions started in this process
int host_session_once_registrations(void);  // times the at-exit handlers and heartbeat were set up
// Tests only: no session started yet.
void host_session_reset_for_test(void);
