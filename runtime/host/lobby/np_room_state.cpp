// Leaving the room and what the launcher asks of the room it is in.
#include "lobby_services_internal.h"
#include "np_launch_internal.h"

int ae_np_leave(void *) {
    psx_lobby_leave();
    return 0;
}

int ae_np_in_lobby(void *) { return psx_lobby_in_lobby(); }

int ae_np_is_host(void *) { return psx_lobby_is_host(); }

int ae_np_lobby_max_slots(void *) {
    if (!psx_lobby_in_lobby()) return 0;
    const int seats = psx_lobby_join_info()->max_slots;
    if (seats > 1) return seats;
    const int created = ae_np_state().lnch_host_max_slots;
    return created >= 2 ? created : 0;
}
