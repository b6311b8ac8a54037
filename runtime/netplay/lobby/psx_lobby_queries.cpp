// What the netplay session asks of the lobby connection: whether it is up, one round of its
// work (with the connectivity families in their fixed order), the lobby's address, whether a
// room is joined and launched, and the launch record with its last error.
#include <cstdio>
#include <string>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_room.h"
#include "psx_lobby_automatch.h"
#include "psx_env.h"

int psx_lobby_connected(void) { return lc_connected(); }

const char *psx_lobby_default_url(void) {
    static const std::string url = [] {
        const std::string set = psx_env_text("PSX_NET_LOBBY_URL", "");
        return set.empty() ? std::string("wss://lobby.psxzorvek.net:8765/lobby") : set;
    }();
    return url.c_str();
}

void psx_lobby_pump(void) {
    psx_lobby_automatch_pump();
    lc_host_relay_pump();
    lc_host_ice_pump();
    if (lc_worker_done()) lobby_finish_connect_worker();
    if (!lc_connected()) return;
    if (!lc_rec().upgraded) return lc_read_handshake();
    flush_pending();
    if (lc_connected()) drain_ws_pending();
    if (lc_connected()) lc_read_frames();
    if (lc_connected()) lc_conn_pump_periodic();
}

int psx_lobby_in_lobby(void) { return lc_room().in_room; }
int psx_lobby_is_host(void) { return lc_room().is_host; }
int psx_lobby_launch_pending(void) { return lc_room().launch_pending; }

const PsxLobbyJoinInfo *psx_lobby_join_info(void) { return &lc_rec().join; }

void psx_lobby_set_last_error(const char *text) {
    std::snprintf(lc_rec().join.last_error, sizeof lc_rec().join.last_error, "%s", text ? text : "");
}
