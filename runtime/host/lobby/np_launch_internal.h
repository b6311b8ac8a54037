// The launcher's netplay services that put the player into a room and start its match: create,
// join and leave (np_room_*.cpp), the session slot plan, the launch record, the start request
// and the session BIOS (np_launch_*.cpp). Each takes the callback table's user word first and
// ignores it. The LAN lobby is not in this build: its paths refuse with kNpLanMissing as the
// lobby's last error. Launcher (main) thread.
#pragma once
#include <cstdint>

#include "launcher_netplay_launch.h"
#include "zorvek_launcher_netplay.h"
#include "zorvek_launcher_records.h"

inline constexpr const char kNpLanMissing[] = "the LAN lobby is not in this build yet";

// Room seats to session slots. The launch record's fields hold the plan by position.
struct AeSlotPlan {
    int32_t local_slot;    // this process's session slot; -1 when its seat is not among them
    int32_t players;       // session slots in use, at least 2
    uint32_t slot_mask;    // (1 << players) - 1
    int32_t slot_seat[9];  // room seat of each slot; slot 0 the host's, -1 without a guest
};
uint32_t ae_np_plan_session_slots(const int *seats, int count, int host_seat, int local_seat, bool is_host,
                                  AeSlotPlan *plan);

// Results: 0, -1 refused, -2 wrong password, -3 host not reachable, -4 no usable UDP port;
// online ones are the lobby client's once it is reached. endpoint: 96 bytes in and out.
int ae_np_create(void *user, const char *name, char *endpoint, const char *password,
                 const ZorvekLauncherCSettings *settings, int lan, int spare);
// endpoint: the session's local address, size bytes (64) in and out.
int ae_np_join(void *user, const char *lobby_id, const char *password, char *endpoint, int size);
int ae_np_leave(void *user);
int ae_np_in_lobby(void *user);
int ae_np_is_host(void *user);
int ae_np_lobby_max_slots(void *user);

// 0 when the host's start was sent, -1 otherwise.
int ae_np_request_start(void *user, const ZorvekLauncherCSettings *settings);
int ae_np_launch_pending(void *user);
// 1 when the record was filled from the room's launch; 0 for a null record or nothing to fill.
int ae_np_fill_launch(void *user, ZorvekLauncherCNetplayLaunch *launch);
int ae_np_ingest_launch(void *user, const char *text, char *error, int size);

// One line on standard output with the settled session BIOS, where names the room's kind.
void ae_np_log_settled_bios(const char *where);
// This player's BIOS offer, computed again and handed to the lobby client; bios_path may be
// null or empty.
void ae_np_refresh_bios_offer(const char *bios_path);
