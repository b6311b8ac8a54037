// The ICE hand-over: at a launch that relays over ICE the waiting room's completed agents are
// taken out of the host-side ICE (one per guest on the host, the host's on a guest) and held
// until the session takes them, for at most 60 s. The taker owns what it takes; every refusal
// destroys what was taken.
#include <cstdio>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_room.h"
#include "znet_host_ice.h"

namespace {

constexpr int kHubSeats = 8;
constexpr uint64_t kExpiryMs = 60000;

struct Handover {
    int pending;
    int hub;
    int count;
    PsxLobbyIceHubPeer peers[kHubSeats];
    ZNetIceAgent *guest_agent;
    uint64_t prepared_ms;
    char error[200];
};
Handover g_ho;

void clear_held(void) {
    const Handover keep = g_ho;
    g_ho = Handover{};
    std::memcpy(g_ho.error, keep.error, sizeof g_ho.error);
}

void destroy_held(void) {
    for (int i = 0; i < g_ho.count; ++i) znet_host_ice_destroy_agent(g_ho.peers[i].agent);
    znet_host_ice_destroy_agent(g_ho.guest_agent);
    clear_held();
}

const char *shown(const PsxLobbyMember &m) { return m.display_name[0] ? m.display_name : m.player_id; }

// The host's walk over the members; a failure leaves its reason in the error text.
bool take_guests(ZNetHostIce *ice) {
    for (int i = 0; i < lc_room().member_count; ++i) {
        const PsxLobbyMember &m = lc_room().members[i];
        if (!m.player_id[0] || std::strcmp(m.player_id, lc_rec().player_id) == 0) continue;
        if (m.spectator) {
            std::snprintf(g_ho.error, sizeof g_ho.error,
                          "\"%s\" is a spectator; spectators are not on the ICE host-relay path", shown(m));
            return false;
        }
        if (g_ho.count == kHubSeats) {
            std::snprintf(g_ho.error, sizeof g_ho.error, "too many guests for the ICE hub");
            return false;
        }
        ZNetIceAgent *agent = znet_host_ice_take_completed(ice, m.player_id);
        if (!agent) {
            std::snprintf(g_ho.error, sizeof g_ho.error, "\"%s\" (seat %d) is not connected over ICE", shown(m),
                          m.slot);
            return false;
        }
        PsxLobbyIceHubPeer &p = g_ho.peers[g_ho.count++];
        p.seat = m.slot;
        std::snprintf(p.player_id, sizeof p.player_id, "%s", m.player_id);
        p.agent = agent;
    }
    if (g_ho.count) return true;
    std::snprintf(g_ho.error, sizeof g_ho.error, "no guest is seated");
    return false;
}

bool take_host(ZNetHostIce *ice) {
    g_ho.guest_agent = znet_host_ice_take_completed(ice, lc_room().host_player_id);
    if (g_ho.guest_agent) return true;
    std::snprintf(g_ho.error, sizeof g_ho.error, "this client is not connected to the host over ICE");
    return false;
}

}  // namespace

int lc_ice_handover_prepare(void) {
    psx_lobby_ice_discard();
    g_ho.error[0] = 0;
    g_ho.hub = lc_room().is_host;
    g_ho.prepared_ms = lc_now_ms();
    ZNetHostIce *ice = lc_host_ice();
    bool ok;
    if (!ice) {
        std::snprintf(g_ho.error, sizeof g_ho.error,
                      "no ICE agents exist (this build cannot run ICE, or the room was not seated)");
        ok = false;
    } else {
        ok = g_ho.hub ? take_guests(ice) : take_host(ice);
    }
    if (ok) {
        g_ho.pending = 1;
        return 1;
    }
    destroy_held();
    psx_lobby_set_last_error("ice_not_connected");
    std::fprintf(stderr, "psx_lobby: launch refused - %s\n", g_ho.error);
    return 0;
}

void lc_ice_handover_expire(void) {
    if (g_ho.pending && lc_now_ms() - g_ho.prepared_ms > kExpiryMs) destroy_held();
}

int lc_ice_take_hub(PsxLobbyIceHubPeer *out, int n) {
    if (!out || n <= 0) return -1;
    if (!g_ho.pending || !g_ho.hub) {
        if (!g_ho.error[0]) std::snprintf(g_ho.error, sizeof g_ho.error, "no ICE hub handover is pending");
        return -1;
    }
    if (g_ho.count > n) {
        std::snprintf(g_ho.error, sizeof g_ho.error, "output array too small for %d seats", g_ho.count);
        return -1;
    }
    const int count = g_ho.count;
    for (int i = 0; i < count; ++i) out[i] = g_ho.peers[i];
    clear_held();
    return count;
}

ZNetIceAgent *lc_ice_take_guest_agent(void) {
    if (!g_ho.pending || g_ho.hub || !g_ho.guest_agent) {
        if (!g_ho.error[0]) std::snprintf(g_ho.error, sizeof g_ho.error, "no ICE guest handover is pending");
        return nullptr;
    }
    ZNetIceAgent *agent = g_ho.guest_agent;
    clear_held();
    return agent;
}

const char *lc_ice_launch_error(void) { return g_ho.error; }
void psx_lobby_ice_discard(void) { destroy_held(); }
// Kept for the launcher's netplay services, which offer the ICE hub where ICE exists.
int psx_lobby_ice_available(void) { return znet_host_ice_available(); }
