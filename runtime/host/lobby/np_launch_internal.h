// The steps of creating, joining and leaving a room (np_room_*.cpp) and of starting its match
// (np_launch_*.cpp) that their tests reach. Launcher (main) thread.
#pragma once
#include <cstdint>

#include "launcher_netplay_launch.h"

// A LAN room entered through the LAN lobby (np_lan_room.cpp): the results of ae_np_create and
// ae_np_join. The mode flags follow the LAN lobby's role after each call (ae_np_sync_lan_flags).
int ae_np_create_lan(const char *name, char *endpoint, const char *password);
int ae_np_join_lan(const char *address, const char *password);
void ae_np_sync_lan_flags(void);
// The match preferences (clamped as START carries them) and this player's offers to the LAN lobby.
void ae_np_hand_over_lan_options(void);
// The LAN launch (np_lan_launch.cpp): the pending record forgotten; true while one waits; the
// launch pending once the room started; the host's start (0 sent, -1 refused).
void ae_np_clear_lan_launch(void);
bool ae_np_holds_lan_launch(void);
int ae_np_poll_lan_launch(void);
const ZorvekLauncherCNetplayLaunch &ae_np_pending_lan_launch(void);
int ae_np_request_lan_start(const ZorvekLauncherCSettings *settings);
// Online room: the first member in seat 1 offers a card that takes part.
bool ae_np_guest_card_offered(void);

// Room seats to session slots. The launch record's fields hold the plan by position.
struct AeSlotPlan {
    int32_t local_slot;    // this process's session slot; -1 when its seat is not among them
    int32_t players;       // session slots in use, at least 2
    uint32_t slot_mask;    // (1 << players) - 1
    int32_t slot_seat[9];  // room seat of each slot; slot 0 the host's, -1 without a guest
};
uint32_t ae_np_plan_session_slots(const int *seats, int count, int host_seat, int local_seat, bool is_host,
                                  AeSlotPlan *plan);

// One line on standard output with the settled session BIOS, where names the room's kind.
void ae_np_log_settled_bios(const char *where);
