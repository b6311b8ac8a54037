// The LAN beacon of a hosted room: published while this client hosts a room it is in, from a
// private bind address, and withdrawn at launch; the listener beside it tells the room-list
// probes where rooms on this network are.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_room.h"
#include "znet_lan_beacon.h"

namespace {

ZNetLanBeacon *g_publisher;
ZNetLanBeacon *g_listener;

bool hosting(void) { return lc_room().is_host && lc_room().in_room; }

// The bind endpoint as a private address and a port: false for anything else.
bool private_bind(char *out, size_t size) {
    const char *bind = lc_room().local_bind;
    const char *colon = std::strrchr(bind, ':');
    if (!colon || colon == bind || !colon[1]) return false;
    char *end = nullptr;
    const long port = std::strtol(colon + 1, &end, 10);
    if (*end || port < 1 || port > 65535) return false;
    unsigned o[4];
    char tail;
    char host[64];
    std::snprintf(host, sizeof host, "%.*s", (int)(colon - bind), bind);
    if (std::sscanf(host, "%u.%u.%u.%u%c", &o[0], &o[1], &o[2], &o[3], &tail) != 4 || o[0] > 255 || o[1] > 255 ||
        o[2] > 255 || o[3] > 255)
        return false;
    if (!(o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168))) return false;
    std::snprintf(out, size, "%s:%ld", host, port);
    return true;
}

}  // namespace

void lc_beacon_withdraw(void) { znet_lan_beacon_close(&g_publisher); }

void lobby_lan_beacon_publish_update(void) {
    const char *room = lc_rec().join.lobby_id;
    if (!hosting() || lc_room().launch_pending || !room[0]) return;
    char endpoint[80];
    if (!private_bind(endpoint, sizeof endpoint)) return lc_beacon_withdraw();
    if (!g_publisher && znet_lan_beacon_publish_open(&g_publisher, ZNET_LAN_BEACON_PORT) != 0) {
        g_publisher = nullptr;
        return;
    }
    if (znet_lan_beacon_publish_set(g_publisher, room, endpoint, lc_rec().game_name) != 0) return lc_beacon_withdraw();
    std::fprintf(stderr, "psx_lobby: LAN beacon publish %s \xe2\x86\x92 %s\n", room, endpoint);
}

void lc_beacon_pump(void) {
    if (hosting()) {
        if (lc_room().launch_pending) {
            lc_beacon_withdraw();
        } else {
            if (!g_publisher) lobby_lan_beacon_publish_update();
            if (g_publisher) znet_lan_beacon_publish_tick(g_publisher);
        }
    } else {
        lc_beacon_withdraw();
    }
    if (lc_beacon_listen() > 0) lc_list_rtt_beacons_heard();
}

int lc_beacon_listen(void) {
    if (!g_listener && znet_lan_beacon_listen_open(&g_listener, ZNET_LAN_BEACON_PORT) != 0) g_listener = nullptr;
    return g_listener ? znet_lan_beacon_listen_pump(g_listener) : 0;
}

void lc_beacon_close_all(void) {
    lc_beacon_withdraw();
    znet_lan_beacon_close(&g_listener);
}

int lc_beacon_lookup(const char *room, char *out, size_t size) {
    return g_listener && room[0] && znet_lan_beacon_lookup(g_listener, room, out, size);
}
