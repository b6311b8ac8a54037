#include "psxrun_lobby.h"

#include <cstdio>
#include <cstring>

#include "host_netplay_launch.h"
#include "host_time.h"
#include "launcher_game_info.h"
#include "launcher_prepare.h"
#include "psx_lobby.h"
#include "psx_log.h"
#include "psxrun_netplay.h"
#include "znet_host_ice.h"
#include "znet_platform.h"

namespace {

// The room may wait this long for its players and their ICE connections.
const uint64_t kRoomWaitMs = 180000;

bool g_connected;
bool g_launch_refused;

void on_op(const char *op) {
    if (!std::strcmp(op, "launch") && !psx_lobby_launch_pending()) g_launch_refused = true;
}

// The host's start: the room full and enough guests on ICE.
bool host_may_start(const PsxRunLobby &l) {
    if (psx_lobby_join_info()->player_count < l.seats) return false;
    ZNetHostIceStatus ice{};
    psx_lobby_host_ice_status(&ice);
    return (int)ice.completed >= (l.start_ice >= 0 ? l.start_ice : l.seats - 1);
}

// The launcher's rooms have two seats; a larger one is made with the lobby's own create, its
// relay the host's over ICE.
int create_room(const PsxRunLobby &l) {
    const ZorvekLauncherCNetplayCallbacks &t = g_lnch_netplay_callbacks;
    char endpoint[96] = "";
    if (l.seats <= 2) return t.create(t.user, l.create.c_str(), endpoint, "", nullptr, 0, 0);
    PsxLobbyMatchCaps caps{};
    caps.present = 1;
    caps.relay_host = 1;
    caps.relay_via_ice = 1;
    psx_lobby_set_max_slots(l.seats);
    return psx_lobby_create(l.create.c_str(), g_lnch_netplay_game_name.c_str(), psx_lobby_game_version(), "",
                            "0.0.0.0:0", &caps);
}

bool enter_room(const PsxRunLobby &l, char *err, size_t err_size) {
    const ZorvekLauncherCNetplayCallbacks &t = g_lnch_netplay_callbacks;
    char endpoint[96] = "";
    const int rc = !l.create.empty() ? create_room(l) : t.join(t.user, l.join.c_str(), "", endpoint, 64);
    if (rc != 0) return psx_fail(err, err_size, "the room %s could not be %s (%d)", (l.create.empty() ? l.join : l.create).c_str(),
                                 l.create.empty() ? "joined" : "created", rc);
    return true;
}

}  // namespace

int psxrun_lobby_agree(PsxRunNetplay *net, char *err, size_t err_size) {
    const PsxRunLobby &l = net->lobby;
    const ZorvekLauncherCNetplayCallbacks &t = g_lnch_netplay_callbacks;
    g_lnch_netplay_game_name = "Skarnwell";
    g_lnch_game_players = l.seats;
    t.set_player_name(t.user, l.name.empty() ? "psxrun" : l.name.c_str());
    t.set_lobby_url(t.user, l.url.c_str());
    psx_lobby_set_relay_via_ice_pref(1);   // a created room offers the host relay over ICE
    psx_lobby_set_op_observer(on_op);
    if (t.connect(t.user) != 0) return psx_fail(err, err_size, "the lobby URL %s was refused", l.url.c_str());
    g_connected = true;
    bool entered = false, started = false;
    const uint64_t end = znet_os_monotonic_ms() + kRoomWaitMs;
    while (znet_os_monotonic_ms() < end) {
        t.pump(t.user);
        if (g_launch_refused) return psx_fail(err, err_size, "the room refused the launch: %s", psx_lobby_join_info()->last_error);
        if (!t.connected(t.user) && !t.connecting(t.user)) return psx_fail(err, err_size, "the lobby connection ended");
        if (!entered && psx_lobby_player_id()[0]) {
            if (!enter_room(l, err, err_size)) return 0;
            entered = true;
        }
        if (entered && !started && t.in_lobby(t.user) && t.is_host(t.user) && host_may_start(l)) {
            started = true;
            ZorvekLauncherCSettings settings{};
            if (t.request_start(t.user, &settings) != 0) return psx_fail(err, err_size, "the start was refused: %s", t.last_error(t.user));
        }
        if (t.launch_pending(t.user)) {
            ZorvekLauncherCNetplayLaunch launch{};
            if (!t.fill_launch(t.user, &launch)) return psx_fail(err, err_size, "the launch could not be settled: %s", t.last_error(t.user));
            t.clear_launch_pending(t.user);
            host_netplay_config_from_launch(launch, l.seats, &net->cfg);
            return 1;
        }
        psx_host_sleep_ms(2);
    }
    return psx_fail(err, err_size, "the room did not launch within %llu ms", (unsigned long long)kRoomWaitMs);
}

void psxrun_lobby_close(void) {
    if (!g_connected) return;
    g_connected = false;
    psx_lobby_set_op_observer(nullptr);
    psx_lobby_disconnect();
}
