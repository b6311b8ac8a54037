// The steps of creating, joining and leaving a room (np_room_*.cpp) and of starting its match
// (np_launch_*.cpp) that their tests reach. The LAN lobby is not in this build: its paths refuse
// with kNpLanMissing as the lobby's last error. Launcher (main) thread.
#pragma once
#include <cstdint>

#include "launcher_netplay_launch.h"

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

// One line on standard output with the settled session BIOS, where names the room's kind.
void ae_np_log_settled_bios(const char *where);
