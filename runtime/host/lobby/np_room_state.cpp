// Leaving the room and what the launcher asks of the room it is in, online or LAN.
#include "host_settings.h"
#include "lan_lobby.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"

int ae_np_leave(void *) {
    // Offline there may still be LAN state to drop without a role, so only an online player
    // outside a LAN room skips this part.
    if (!ae_np_online() || ae_np_lan_role() != AE_LAN_NONE) {
        if (host_settings().netplay_content_negotiation) psx_lobby_set_local_match_caps(nullptr);
        ae_np_lan_leave();
    }
    ae_np_sync_lan_flags();
    ae_np_clear_lan_launch();
    psx_lobby_leave();
    return 0;
}

int ae_np_in_lobby(void *) {
    if (ae_np_lan_role() != AE_LAN_NONE) {
        // The role is read again after this check and the sync rather than kept from before. A
        // host is judged by whether its room state can be read, a guest by the check; a guest that
        // fails it falls through to the online lobby's answer.
        const bool in = ae_np_lan_same_machine_check();
        ae_np_sync_lan_flags();
        if (ae_np_lan_role() == AE_LAN_HOST) {
            AeLanLobbyState room;
            return ae_np_lan_read_state(&room) ? 1 : 0;
        }
        if (in) return 1;
    }
    return psx_lobby_in_lobby();
}

int ae_np_is_host(void *) {
    const AeLanRole role = ae_np_lan_role();
    if (role != AE_LAN_NONE) return role == AE_LAN_HOST ? 1 : 0;
    return psx_lobby_is_host();
}

// A seat count below 2 is not believed: the number chosen at creation stands in, or 0 when that is
// below 2 too.
int ae_np_lobby_max_slots(void *) {
    const int created = ae_np_state().lnch_host_max_slots;
    if (ae_np_lan_role() != AE_LAN_NONE) {
        AeLanLobbyState room;
        if (ae_np_lan_read_state(&room) && room.seat_count >= 2) return room.seat_count;
        return created >= 2 ? created : 0;
    }
    if (!psx_lobby_in_lobby()) return 0;
    const int seats = psx_lobby_join_info()->max_slots;
    if (seats > 1) return seats;
    return created >= 2 ? created : 0;
}
