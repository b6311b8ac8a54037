// What the connectivity families do together: the periodic work of the pump in its order, and
// their part in a room's change, a connection's reset and an accepted launch.
#include "lobby_conn_internal.h"
#include "psx_lobby.h"
#include "psx_lobby_automatch.h"

void lc_conn_pump_periodic(void) {
    lc_advertise_pump();
    lc_beacon_pump();
    lc_rtt_pump();
    lc_ice_rtt_pump();
    lc_list_rtt_pump();
}

void lc_conn_room_changed(void) {
    psx_lobby_ice_discard();
    lc_set_launch_time(0);
    lc_rtt_close();
    lobby_ice_rtt_close();
    lc_beacon_withdraw();
    lc_advertise_stop();
}

void lc_conn_reset(void) {
    psx_lobby_automatch_reset();
    lc_host_relay_disconnect();
    lc_conn_room_changed();
    lc_list_rtt_forget();
    lc_beacon_close_all();
    lc_signals_reset();
}

void lc_conn_launch_accepted(void) {
    lc_set_launch_time(1);
    lobby_ice_rtt_close();
    lc_rtt_close();
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(1);
    lc_beacon_withdraw();
    lc_advertise_stop();
}

// Kept for the launcher's return to the room for a rematch.
void psx_lobby_resume_waiting_room_rtt(void) {
    lc_set_launch_time(0);
    lobby_ice_rtt_close();
    lc_rtt_close();
}
