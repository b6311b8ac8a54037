// Member latency and the waiting room's UDP round-trip probe: the probe pings the other player
// every 2500 ms; a guest reports its time to the room as a type-102 signal, and each store
// keeps the larger value.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_room.h"
#include "znet_rtt_probe.h"

namespace {

constexpr uint64_t kPingEveryMs = 2500;
constexpr int kReportMax = 60000;

ZNetRttProbe *g_probe;
int g_bound;        // the probe holds the local bind endpoint
char g_aimed[64];   // the endpoint the probe was last aimed at
uint64_t g_next_ping;

// The latency table's index of a seat, or -1.
int latency_index(int slot) {
    const int base = psx_lobby_spectator_slot_base();
    if (slot >= 0 && slot <= 7) return slot;
    if (slot >= base && slot <= base + 3) return 8 + slot - base;
    return -1;
}

void store_at_member(int member, int rtt_ms) {
    if (member < 0) return;
    const int index = latency_index(lc_room().members[member].slot);
    if (index < 0) return;
    int &stored = lc_room().latency[index];
    if (rtt_ms > stored) stored = rtt_ms;
}

bool runs(void) {
    const LobbyRoom &r = lc_room();
    return lc_connected() && r.in_room && !r.launch_pending && !lc_launch_time() && !using_server_input_relay();
}

void aim(const char *endpoint) {
    if (std::strcmp(endpoint, g_aimed) == 0) return;
    std::snprintf(g_aimed, sizeof g_aimed, "%s", endpoint);
    znet_rtt_probe_set_peer(g_probe, endpoint);
}

void report(int rtt_ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", rtt_ms);
    send_signal_to("", 102, 0, text);
}

}  // namespace

void lobby_rtt_store_for_peer(const char *player_id, int rtt_ms) { store_at_member(lc_member_index(player_id), rtt_ms); }

void lc_rtt_on_report(const char *from, const char *text) {
    const int member = lc_member_index(from);
    if (member < 0 || !text[0]) return;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*end || value < 0 || value > kReportMax) return;
    store_at_member(member, (int)value);
}

void lobby_rtt_ensure(void) {
    const LobbyRoom &r = lc_room();
    // A host relay holds the game port itself: the probe then pings from any port.
    const bool bound = r.local_bind[0] && (r.is_host ? !lc_host_relay_runs() : lc_rec().join.max_slots <= 2);
    if (g_probe && g_bound && !bound) lc_rtt_close();
    if (!g_probe) {
        if (znet_rtt_probe_open(&g_probe, bound ? r.local_bind : nullptr) != 0) {
            g_probe = nullptr;
            return;
        }
        g_bound = bound;
        g_aimed[0] = 0;
        g_next_ping = 0;
    }
    const PsxLobbyJoinInfo &j = lc_rec().join;
    if (!endpoint_port_is_zero(j.session_peer)) aim(j.session_peer);
    else if (!r.is_host && !endpoint_port_is_zero(j.host_endpoint)) aim(j.host_endpoint);
    else aim("");
}

void lc_rtt_close(void) {
    znet_rtt_probe_close(&g_probe);
    g_aimed[0] = 0;
}

void lc_rtt_pump(void) {
    if (!runs()) return lc_rtt_close();
    lobby_rtt_ensure();
    if (!g_probe) return;
    int32_t rtt = -1;
    if (znet_rtt_probe_pump(g_probe, &rtt) == 1 && rtt >= 0) {
        lobby_rtt_store_for_peer(lc_first_other_member(), rtt);
        if (!lc_room().is_host) report(rtt);
    }
    const uint64_t now = lc_now_ms();
    if (now >= g_next_ping && znet_rtt_probe_peer_known(g_probe)) {
        znet_rtt_probe_ping(g_probe);
        g_next_ping = now + kPingEveryMs;
    }
}
