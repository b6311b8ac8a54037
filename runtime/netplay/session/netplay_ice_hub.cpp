// The ICE hub: the connections the lobby's waiting room completed pass to the session through
// the stash, the host adopts one per guest at the session slot its lobby seat maps to, and a
// guest adopts its single connection to the host. Every refusal after the stash was read
// destroys the agents it held, so none is leaked.
#include <cstdio>
#include <cstring>

#include "netplay_session_internal.h"
#include "psx_lobby.h"

namespace {

// Starts a session on connections that already exist. np_ice_hub_start takes the stash, filling it
// from the lobby if it is empty, and branches on whether it was filled as host or guest. Either
// branch moves the agents out of the stash, creates the session in np_rec() and lets it adopt
// them. Success returns 2; a refusal returns -5, a failed creation -2 and a failed adoption -6.
const int kHubEntries = 8;

// The lobby's hand-over, owned here until adopted or destroyed.
struct NetplayIceStash {
    // The host uses count and entries, a guest only guest_agent; with a count of 0 and a null
    // agent nothing is held.
    int count;
    PsxLobbyIceHubPeer entries[kHubEntries];
    ZNetIceAgent *guest_agent;
    int is_host;
};
NetplayIceStash g_np_ice_stash;

// kMapTwice covers both a repeated lobby seat and a session slot that was already given.
enum MapError { kMapOk = 0, kMapBadArguments = 1, kMapNoSlot = 2, kMapTwice = 3, kMapEmptySlot = 4 };

int map_fail(int *err, int code) {
    if (err) *err = code;
    return -1;
}

// Refusals of the hub path: -5 with the reason in the lobby's last error.
int refuse(const char *why) {
    // Frees agents only while the stash still holds them, so refuse belongs before the point where
    // an adopt function empties it.
    psx_netplay_ice_stash_discard();
    std::printf("psx_netplay: host relay over ICE refused: %s\n", why);
    psx_lobby_set_last_error(why);
    return -5;
}

int adoption_failed(void) {
    std::printf("psx_netplay: ICE adopt failed; the match is not started\n");
    psx_lobby_set_last_error("The connection to the host was lost before the match started.");
    // Needs an existing session; the pointer is cleared after the destroy so that the record does
    // not keep a dead one.
    znet_session_destroy(np_rec().session);
    np_rec().session = nullptr;
    return -6;
}

ZNetSession *create_without_signal(const ZNetSessionConfig *zcfg, const ZNetSessionCallbacks *callbacks) {
    // The callback is dropped from a copy, which leaves the caller's table intact. These
    // connections are already complete and have no signalling left to send.
    ZNetSessionCallbacks cb = *callbacks;
    cb.on_signal = nullptr;
    return znet_session_create(zcfg, &cb);
}

int host_adopt(const PsxNetplayConfig *cfg, const ZNetSessionConfig *zcfg, const ZNetSessionCallbacks *callbacks) {
    char why[96];
    if (zcfg->local_slot != 0) {
        std::snprintf(why, sizeof why, "host launch with a non-host seat (%d)", (int)zcfg->local_slot);
        return refuse(why);
    }
    const int count = g_np_ice_stash.count;
    int seats[kHubEntries] = {}, slots[kHubEntries] = {}, err = 0;
    for (int i = 0; i < count; ++i) seats[i] = g_np_ice_stash.entries[i].seat;
    // Mapped while the stash still owns the agents, so that a refusal here destroys them.
    if (psx_ice_hub_map_seats(cfg->slot_port, cfg->has_port_map, zcfg->seats, cfg->host_spectates, seats, count, slots,
                              &err) != 0) {
        std::snprintf(why, sizeof why, "cannot seat the connected players: %s", psx_ice_hub_map_error_text(err));
        return refuse(why);
    }
    ZNetIceHubPeer list[kHubEntries];
    for (int i = 0; i < count; ++i) {
        list[i] = {slots[i], g_np_ice_stash.entries[i].agent};
        std::printf("psx_netplay: ICE hub lobby seat %d -> session slot %d\n", seats[i], slots[i]);
    }
    // From here list holds the only references. Emptying the stash now keeps a later discard from
    // destroying agents the session has adopted.
    g_np_ice_stash = NetplayIceStash{};
    np_rec().session = create_without_signal(zcfg, callbacks);
    if (!np_rec().session || znet_session_start_ice_hub_adopt(np_rec().session, list, count) != 0) {
        // The stash no longer covers these agents, so the failure path destroys them itself.
        for (int i = 0; i < count; ++i) psx_lobby_ice_destroy_agent(list[i].agent);
        return np_rec().session ? adoption_failed() : -2;
    }
    return 2;
}

int guest_adopt(const ZNetSessionConfig *zcfg, const ZNetSessionCallbacks *callbacks) {
    if (zcfg->local_slot == 0) return refuse("guest launch holding the host seat");
    // Copied out before the stash is emptied, for the same change of owner as on the host.
    ZNetIceAgent *agent = g_np_ice_stash.guest_agent;
    g_np_ice_stash = NetplayIceStash{};
    np_rec().session = create_without_signal(zcfg, callbacks);
    if (!np_rec().session || znet_session_adopt_ice_agent(np_rec().session, agent) != 0) {
        psx_lobby_ice_destroy_agent(agent);
        return np_rec().session ? adoption_failed() : -2;
    }
    return 2;
}

}  // namespace

int psx_netplay_ice_stash_from_lobby(void) {
    // Without a pending relay launch this returns before touching the stash, so agents already
    // held stay there.
    if (!psx_lobby_join_info()->ice_host_relay || !psx_lobby_launch_pending()) return 0;
    // Agents left from an earlier hand-over are destroyed before their entries are overwritten.
    psx_netplay_ice_stash_discard();
    g_np_ice_stash.is_host = psx_lobby_is_host() ? 1 : 0;
    if (g_np_ice_stash.is_host) {
        const int n = psx_lobby_ice_take_hub(g_np_ice_stash.entries, kHubEntries);
        // count is still 0 here, so a failed hand-over reads as nothing held.
        if (n <= 0) {
            std::printf("psx_netplay: ICE hub handover failed: %s\n", psx_lobby_ice_launch_error());
            return 0;
        }
        g_np_ice_stash.count = n;
        return 1;
    }
    g_np_ice_stash.guest_agent = psx_lobby_ice_take_guest_agent();
    if (!g_np_ice_stash.guest_agent) {
        std::printf("psx_netplay: ICE guest handover failed: %s\n", psx_lobby_ice_launch_error());
        return 0;
    }
    return 1;
}

int psx_netplay_ice_stash_held(void) { return g_np_ice_stash.count > 0 || g_np_ice_stash.guest_agent != nullptr; }

void psx_netplay_ice_stash_discard(void) {
    for (int i = 0; i < g_np_ice_stash.count && i < kHubEntries; ++i)
        psx_lobby_ice_destroy_agent(g_np_ice_stash.entries[i].agent);
    psx_lobby_ice_destroy_agent(g_np_ice_stash.guest_agent);
    // The reset makes a repeated discard find no old agent to destroy a second time.
    g_np_ice_stash = NetplayIceStash{};
}

// Finds a session slot for each connected lobby seat, returning 0, or -1 with the cause in err;
// out_slots may be partly written on failure. With a port map of {0, 2, 1}, seat 2 gets slot 1 and
// seat 1 gets slot 2. Without a map, seats 0 and 1 get slots 1 and 2 if the host spectates.
int psx_ice_hub_map_seats(const int *slot_port, int has_port_map, int seats, int host_spectates,
                          const int *conn_seats, int conn_count, int *out_slots, int *err) {
    if (!conn_seats || !out_slots || conn_count < 1 || conn_count > kHubEntries || seats < 2 || seats > 32 ||
        (has_port_map && !slot_port))
        return map_fail(err, kMapBadArguments);
    if (err) *err = kMapOk;
    // One bit per slot; the limit of 32 seats keeps each shift inside the 64 bits.
    uint64_t given = 0;
    for (int i = 0; i < conn_count; ++i) {
        const int s = conn_seats[i];
        if (s < 0) return map_fail(err, kMapNoSlot);
        for (int j = 0; j < i; ++j)
            if (conn_seats[j] == s) return map_fail(err, kMapTwice);
        int slot = -1;
        if (has_port_map) {
            // The session routes pads through the first nine entries of the port map.
            for (int k = 1; k < seats && k < 9 && slot < 0; ++k)
                if (slot_port[k] == s) slot = k;
            if (slot < 0) return map_fail(err, kMapNoSlot);
        } else {
            // A spectating host occupies slot 0 without a lobby seat, which moves the players up
            // by one. Otherwise seat 0 is the host's own, so a connection claiming it is refused
            // below.
            slot = host_spectates ? s + 1 : s;
            if (slot == 0 || slot >= seats) return map_fail(err, kMapNoSlot);
        }
        if (given & (1ull << slot)) return map_fail(err, kMapTwice);
        given |= 1ull << slot;
        out_slots[i] = slot;
    }
    // Slot 0 needs no connection, but each other slot does: three seats with only slot 1 given
    // fail at slot 2. As at most eight connections are accepted, more than nine seats cannot pass.
    for (int k = 1; k < seats; ++k)
        if (!(given & (1ull << k))) return map_fail(err, kMapEmptySlot);
    return 0;
}

const char *psx_ice_hub_map_error_text(int code) {
    switch (code) {
    case kMapOk: return "ok";
    case kMapBadArguments: return "bad arguments";
    case kMapNoSlot: return "a connected seat holds no session slot";
    case kMapTwice: return "two connections for one seat";
    case kMapEmptySlot: return "a session slot has no connection";
    default: return "unknown";
    }
}

int np_ice_hub_start(const PsxNetplayConfig *cfg, const ZNetSessionConfig *zcfg,
                     const ZNetSessionCallbacks *callbacks) {
    std::printf("psx_netplay: host relay over ICE - adopting the waiting room's connected agents (no UDP bind, no "
                "dial)\n");
    if (cfg->spectator) return refuse("spectators are not on the ICE host-relay path");
    // A stash filled earlier is used as it stands; the lobby is asked only when nothing is held.
    if (!psx_netplay_ice_stash_held() && !psx_netplay_ice_stash_from_lobby())
        return refuse("no ICE connection was handed over for this launch");
    // The role recorded at the hand-over decides, and each branch then checks it against the
    // configured local slot.
    const int rc = g_np_ice_stash.is_host ? host_adopt(cfg, zcfg, callbacks) : guest_adopt(zcfg, callbacks);
    if (rc < 0) return rc;
    // Reached only after a successful adoption, so a failed start leaves both flags as they were.
    np_rec().ice = 0;
    np_rec().ice_hub = 1;
    return rc;
}
