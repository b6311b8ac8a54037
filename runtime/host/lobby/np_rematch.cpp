// Back to the room after a match: what belonged to the finished match is forgotten, so that the
// next start is negotiated afresh, and a LAN room is open again with its socket on the room's port.
#include <cstdio>

#include "lan_lobby.h"
#include "launcher_netplay_launch.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"
#include "psx_lobby_automatch.h"

void ae_np_prepare_lobby_rematch(void) {
    ae_np_clear_lan_launch();
    ae_np_set_session_bios_token(nullptr, 0);
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(0);
    psx_lobby_resume_waiting_room_rtt();
    const AeLanRole role = ae_np_lan_role();
    if (role == AE_LAN_NONE) return;
    AeLanLobbyState room;
    if (ae_np_lan_read_state(&room)) {
        room.started = false;
        ae_np_lan_write_state(room);
    }
    // The launch gave the socket's port to the match: a host answers on the room's port again,
    // a remote guest announces itself to its host at its next pump.
    ae_np_lan_reopen_after_match();
}

void ae_np_leave_automatch_room(void) {
    if (ae_np_lan_role() != AE_LAN_NONE || !psx_lobby_automatch_room()) return;
    std::fprintf(stderr, "psxzorvek: leaving the automatch room (no host to rematch with)\n");
    psx_lobby_leave();
}
