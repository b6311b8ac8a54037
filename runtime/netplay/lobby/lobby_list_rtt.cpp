// Round trips to the rooms of the lobby list: a pass pings up to 5 candidate endpoints per room
// (a LAN beacon's address, the room's LAN endpoints on this machine's networks first, then its
// other private ones, then its host endpoint), one ping per distinct endpoint however many rooms
// name it, at most 160 pings, answers within 1500 ms; the first answer sets the room's rtt_ms.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"
#include "znet_address.h"
#include "znet_rtt_probe.h"

namespace {

// Also the width of Ping::rooms, which gives each room one bit: a longer list would need a wider
// mask. With 5 candidates a room, 32 rooms name at most 160 endpoints, the value of kPings.
constexpr int kRooms = 32;
constexpr int kLan = 4;
constexpr int kCandidates = 5;
constexpr int kPings = 160;
constexpr uint64_t kPassMs = 1500;
constexpr uint64_t kForcedEveryMs = 5000;

// rtt_ms is -1 until an answer arrives. The id and the endpoints double as the key under which a
// refreshed list finds a room's earlier time.
struct ListRoom {
    char lobby_id[40];
    char host_endpoint[64];
    char lan[kLan][64];
    int lan_count;
    int rtt_ms;
};

struct Ping {
    int active;
    uint64_t token;
    char endpoint[64];
    uint32_t rooms;   // bit r: room r named the endpoint
};

// A pass begins in lobby_list_rtt_start, takes its answers in lc_list_rtt_pump and ends in
// lc_list_rtt_close. The rooms, their times and forced_ms outlive it; the probe and the pings do
// not.
struct ListProbe {
    ListRoom rooms[kRooms];
    int count;
    ZNetRttProbe *probe;
    int active;
    uint64_t deadline;
    uint64_t forced_ms;   // 0: no forced pass yet
    bool remeasure;       // the next list was asked for: it starts a forced pass
    Ping pings[kPings];
    int ping_count;
    uint32_t pings_sent;
};
ListProbe g_list;

bool parse_quad(const char *endpoint, unsigned o[4], int *port) {
    char tail;
    return std::sscanf(endpoint, "%u.%u.%u.%u:%d%c", &o[0], &o[1], &o[2], &o[3], port, &tail) == 5 && o[0] < 256 &&
           o[1] < 256 && o[2] < 256 && o[3] < 256;
}

bool private_lan(const char *endpoint, unsigned o[4]) {
    int port = 0;
    if (!parse_quad(endpoint, o, &port) || port < 1 || port > 65535) return false;
    return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

struct Local {
    unsigned nets[8][3];
    int count;
};

// This machine's private networks (the first three numbers), among the first 16 addresses.
Local local_networks(void) {
    Local l{};
    ZNetIpv4Candidate found[16];
    const int n = znet_ipv4_enumerate(found, 16);
    // The count returned is not relied on to stay within the array, hence the second bound of 16.
    for (int i = 0; i < n && i < 16 && l.count < 8; ++i) {
        char endpoint[32];
        unsigned o[4];
        // The port 1 is there just to satisfy private_lan, which wants a complete endpoint;
        // nothing is sent to it.
        std::snprintf(endpoint, sizeof endpoint, "%.15s:1", found[i].ip);
        if (!private_lan(endpoint, o)) continue;
        // Copies three of the four numbers, as sizeof l.nets[0] covers three unsigned values.
        std::memcpy(l.nets[l.count++], o, sizeof l.nets[0]);
    }
    return l;
}

bool on_local_network(const unsigned o[4], const Local &l) {
    for (int i = 0; i < l.count; ++i)
        if (l.nets[i][0] == o[0] && l.nets[i][1] == o[1] && l.nets[i][2] == o[2]) return true;
    return false;
}

// Keeps the order of first insertion and drops empty text, exact duplicates and whatever comes
// after the fifth entry.
void add(char out[kCandidates][64], int *n, const char *endpoint) {
    if (*n == kCandidates || !endpoint[0]) return;
    for (int i = 0; i < *n; ++i)
        if (!std::strcmp(out[i], endpoint)) return;
    std::snprintf(out[(*n)++], 64, "%s", endpoint);
}

// The order is the priority, because the list is cut at five. A beacon address and four other
// private endpoints fill it, and the host endpoint is then left out.
int candidates(const ListRoom &room, const Local &local, char out[kCandidates][64]) {
    int n = 0;
    char beacon[64];
    if (lc_beacon_lookup(room.lobby_id, beacon, sizeof beacon) && !endpoint_port_is_zero(beacon)) add(out, &n, beacon);
    unsigned o[4];
    for (int i = 0; i < room.lan_count; ++i)
        if (private_lan(room.lan[i], o) && on_local_network(o, local)) add(out, &n, room.lan[i]);
    // Offers all private endpoints again; those the loop above took are dropped as duplicates in
    // add.
    for (int i = 0; i < room.lan_count; ++i)
        if (private_lan(room.lan[i], o)) add(out, &n, room.lan[i]);
    if (!endpoint_port_is_zero(room.host_endpoint)) add(out, &n, room.host_endpoint);
    return n;
}

int ping_for(const char *endpoint) {
    for (int i = 0; i < g_list.ping_count; ++i)
        if (!std::strcmp(g_list.pings[i].endpoint, endpoint)) return i;
    return -1;
}

// The answer to one ping: every room that named its endpoint and has no time yet takes it, and a
// ping whose rooms all have their time is no longer waited for.
void answered(int ping, int rtt_ms) {
    // A room that already has a time keeps it, so the first answer wins over later ones.
    for (int r = 0; r < g_list.count; ++r)
        if ((g_list.pings[ping].rooms >> r & 1u) && g_list.rooms[r].rtt_ms < 0) g_list.rooms[r].rtt_ms = rtt_ms;
    // Looks at all pings, not just the one answered. If room 0 named A and B and room 1 named B,
    // an answer from A retires A, while B stays active for room 1.
    for (int i = 0; i < g_list.ping_count; ++i) {
        Ping &p = g_list.pings[i];
        bool waiting = false;
        for (int r = 0; r < g_list.count && !waiting; ++r) waiting = (p.rooms >> r & 1u) && g_list.rooms[r].rtt_ms < 0;
        if (!waiting) p.active = 0;
    }
}

bool any_active(void) {
    for (int i = 0; i < g_list.ping_count; ++i)
        if (g_list.pings[i].active) return true;
    return false;
}

bool wants_time(const ListRoom &room) { return room.rtt_ms < 0 && (room.host_endpoint[0] || room.lan_count > 0); }

}  // namespace

// Ends the pass but keeps the rooms and their times. It also runs when no pass is active, as each
// start calls it first.
void lc_list_rtt_close(void) {
    znet_rtt_probe_close(&g_list.probe);
    g_list.active = 0;
    g_list.ping_count = 0;
}

// The probe has to be closed before the record is overwritten, or its pointer would be lost while
// still open.
void lc_list_rtt_forget(void) {
    lc_list_rtt_close();
    g_list = ListProbe{};
}

// Replaces a pass under way: its outstanding pings are dropped, and rooms still without a time are
// pinged again here.
void lobby_list_rtt_start(int force) {
    lc_list_rtt_close();
    if (!g_list.count) return;
    const uint64_t now = lc_now_ms();
    // A forced pass asked for too early becomes an ordinary one instead of being refused. With the
    // last at 10000 ms, a request at 13000 pings just the rooms without a time, and one at 15000
    // measures all again.
    if (force && g_list.forced_ms && now - g_list.forced_ms < kForcedEveryMs) force = 0;
    if (force) g_list.forced_ms = now;
    lc_beacon_listen();
    if (znet_rtt_probe_open(&g_list.probe, nullptr) != 0) {
        g_list.probe = nullptr;
        return;
    }
    const Local local = local_networks();
    for (int r = 0; r < g_list.count; ++r) {
        ListRoom &room = g_list.rooms[r];
        // Forgetting the old time is what lets a new answer in, since answered() fills negative
        // times only.
        if (force) room.rtt_ms = -1;
        else if (room.rtt_ms >= 0) continue;
        char c[kCandidates][64];
        const int n = candidates(room, local, c);
        for (int i = 0; i < n && g_list.ping_count < kPings; ++i) {
            // An endpoint already pinged in this pass gains another room bit, so its one answer
            // serves both rooms.
            const int shared = ping_for(c[i]);
            if (shared >= 0) {
                g_list.pings[shared].rooms |= 1u << r;
                continue;
            }
            // One probe serves all pings, so the peer is set right before each ping and the token
            // later tells the answers apart. A failed endpoint takes no entry in pings and the
            // next candidate is tried.
            uint64_t token = 0;
            if (znet_rtt_probe_set_peer(g_list.probe, c[i]) != 0 || znet_rtt_probe_ping_ts(g_list.probe, &token) != 0)
                continue;
            Ping &p = g_list.pings[g_list.ping_count++];
            p.active = 1;
            p.rooms = 1u << r;
            p.token = token;
            std::snprintf(p.endpoint, sizeof p.endpoint, "%.63s", c[i]);
            g_list.pings_sent++;
        }
    }
    if (g_list.ping_count) {
        g_list.active = 1;
        // Counted from the start of this function, so the time spent on setting up is part of the
        // 1500 ms.
        g_list.deadline = now + kPassMs;
    } else {
        lc_list_rtt_close();
    }
}

// Has to be called repeatedly while a pass is active; nothing else here reads the answers.
void lc_list_rtt_pump(void) {
    if (!g_list.active) return;
    int32_t rtt = -1;
    uint64_t echoed = 0;
    while (znet_rtt_probe_pump_ex(g_list.probe, &rtt, &echoed) == 1) {
        // Answers are matched by token among active pings, so a late one for a retired ping
        // changes nothing.
        for (int i = 0; i < g_list.ping_count; ++i)
            if (g_list.pings[i].active && g_list.pings[i].token == echoed) answered(i, rtt);
    }
    // Checked after the answers are drained, so those already waiting still count when the pump
    // comes late.
    if (!any_active() || lc_now_ms() > g_list.deadline) lc_list_rtt_close();
}

void lc_list_rtt_on_list(const nlohmann::json &msg) {
    ListRoom previous[kRooms];
    const int previous_count = g_list.count;
    // The new list is written over the same array, so the old rooms are copied out first to hand
    // on their times.
    std::memcpy(previous, g_list.rooms, sizeof previous);
    g_list.count = 0;
    const auto lobbies = msg.find("lobbies");
    if (lobbies != msg.end() && lobbies->is_array()) {
        for (const auto &l : *lobbies) {
            if (g_list.count == kRooms) break;
            if (!l.is_object()) continue;
            ListRoom &room = g_list.rooms[g_list.count++];
            room = ListRoom{};
            room.rtt_ms = -1;
            // A room without a readable id still takes its place in the list, and lc_list_rtt_ms
            // counts it.
            if (!lc_json_str(l, "lobby_id", room.lobby_id, sizeof room.lobby_id)) room.lobby_id[0] = 0;
            if (!lc_json_str(l, "host_endpoint", room.host_endpoint, sizeof room.host_endpoint))
                room.host_endpoint[0] = 0;
            const auto lan = l.find("lan_endpoints");
            if (lan != l.end() && lan->is_array())
                for (const auto &e : *lan)
                    if (room.lan_count < kLan && e.is_string() && e.get_ref<const std::string &>().size() <= 63)
                        std::snprintf(room.lan[room.lan_count++], 64, "%s", e.get_ref<const std::string &>().c_str());
        }
    }
    bool start = false;
    for (int i = 0; i < g_list.count; ++i) {
        ListRoom &room = g_list.rooms[i];
        for (int p = 0; p < previous_count; ++p) {
            const ListRoom &old = previous[p];
            // A time carries over only if the id, the host endpoint and the LAN endpoints in the
            // same order all match; otherwise it may belong to another route.
            if (std::strcmp(old.lobby_id, room.lobby_id) || std::strcmp(old.host_endpoint, room.host_endpoint) ||
                old.lan_count != room.lan_count)
                continue;
            bool same = true;
            for (int e = 0; e < room.lan_count; ++e) same = same && !std::strcmp(old.lan[e], room.lan[e]);
            if (same) {
                room.rtt_ms = old.rtt_ms;
                break;
            }
        }
        start = start || wants_time(room);
    }
    // The request is used up by one list. It takes precedence over the ordinary pass and runs even
    // if all rooms have times.
    if (g_list.remeasure) {
        g_list.remeasure = false;
        lobby_list_rtt_start(1);
    } else if (start) {
        lobby_list_rtt_start(0);
    }
}

void lc_list_rtt_remeasure_next(void) { g_list.remeasure = true; }

// -1 stands both for an unknown room and for one not measured yet.
int lc_list_rtt_ms_of(const char *lobby_id) {
    for (int i = 0; i < g_list.count; ++i)
        if (!std::strcmp(g_list.rooms[i].lobby_id, lobby_id)) return g_list.rooms[i].rtt_ms;
    return -1;
}

// New beacons may name a room that has no time yet.
void lc_list_rtt_beacons_heard(void) {
    // A running pass is left to finish, since a start would throw away its pending answers.
    if (g_list.active) return;
    // Endpoints are not asked for here as in wants_time, because a beacon alone can supply a
    // candidate.
    for (int i = 0; i < g_list.count; ++i)
        if (g_list.rooms[i].rtt_ms < 0) return lobby_list_rtt_start(0);
}

int lc_list_rtt_ms(int index) { return index >= 0 && index < g_list.count ? g_list.rooms[index].rtt_ms : -1; }
// Counts over all passes until lc_list_rtt_forget clears it.
uint32_t lc_list_rtt_pings_sent(void) { return g_list.pings_sent; }
