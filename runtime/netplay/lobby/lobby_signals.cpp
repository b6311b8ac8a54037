// The "signal" op both ways and the queue in which received ICE signals wait for the agent that
// takes them. A queued signal keeps its sender: only the expected peer's signals are queued
// (the waiting room's probe peer; after a launch the host for a guest, a seated guest for the
// host), and own signals go to that peer whenever it is known.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lobby_client_internal.h"
#include "lobby_conn_internal.h"
#include "lobby_json.h"
#include "lobby_room.h"
#include "znet_host_ice.h"

namespace {

// Routes incoming signals by type and holds those meant for the polling ICE agent in a fixed ring
// until psx_lobby_poll_signal() takes them. lc_on_signal() hands host ICE and latency types
// straight to their handlers; what goes to the ring must find accept set and come from the
// expected peer. Who that is changes with after_launch(), a split that expected_sender() and
// lc_signal_target() both follow. Outgoing signals are escaped into one JSON op, queued and
// flushed.
constexpr int kQueue = 32;
constexpr size_t kSignalText = 2048;
constexpr size_t kSignalOpMax = 4607;

struct PsxLobbySignal {
    int32_t type, flag;
    char text[kSignalText];
    char from[40];
};

// tail stays equal to (head + count) % kQueue. Full and empty both have head equal to tail, so
// count tells them apart.
struct SignalQueue {
    PsxLobbySignal ring[kQueue];
    int head, tail, count;
    int accept;
    int launch_time;
    uint32_t foreign_drops;
};
SignalQueue g_sig;

bool in_room(void) { return lc_connected() && lc_room().in_room; }
bool after_launch(void) { return lc_room().launch_pending || g_sig.launch_time; }

bool seated_guest(const PsxLobbyMember &m) {
    return m.player_id[0] && !m.spectator && std::strcmp(m.player_id, lc_rec().player_id) != 0;
}

// After a launch: whether from is the peer the session talks to.
bool launch_peer(const char *from) {
    // A guest listens to the host alone, and to nobody while the host id is unknown; a host takes
    // any seated guest.
    if (!lc_room().is_host) return lc_room().host_player_id[0] && std::strcmp(from, lc_room().host_player_id) == 0;
    const int i = lc_member_index(from);
    return i >= 0 && seated_guest(lc_room().members[i]);
}

bool expected_sender(const char *from) {
    if (!from[0]) return false;
    if (after_launch()) return launch_peer(from);
    const char *peer = lc_ice_rtt_peer()[0] ? lc_ice_rtt_peer() : lc_first_other_member();
    return peer && std::strcmp(from, peer) == 0;
}

}  // namespace

// The result may point into the room record, so use it before the next seat list is read. Empty
// means no single peer is known.
const char *lc_signal_target(void) {
    if (!after_launch()) {
        const char *peer = lc_ice_rtt_peer()[0] ? lc_ice_rtt_peer() : lc_first_other_member();
        return peer ? peer : "";
    }
    if (!lc_room().is_host) return lc_room().host_player_id;
    const char *only = "";
    for (int i = 0; i < lc_room().member_count; ++i) {
        const PsxLobbyMember &m = lc_room().members[i];
        if (!seated_guest(m)) continue;
        // A second guest leaves no single target. A host with guests A and B gets an empty string;
        // with A and a spectator it gets A.
        if (only[0]) return "";
        only = m.player_id;
    }
    return only;
}

namespace {

void enqueue(int type, int flag, const char *text, const char *from) {
    // A full ring gives up its oldest signal, so the newest 32 stay; a head of 31 wraps to 0.
    if (g_sig.count == kQueue) {
        g_sig.head = (g_sig.head + 1) % kQueue;
        g_sig.count--;
    }
    PsxLobbySignal &s = g_sig.ring[g_sig.tail];
    s.type = type;
    s.flag = flag;
    std::snprintf(s.text, sizeof s.text, "%s", text);
    std::snprintf(s.from, sizeof s.from, "%s", from);
    g_sig.tail = (g_sig.tail + 1) % kQueue;
    g_sig.count++;
}

void drop_foreign(const char *from, int type) {
    // Only the first drop since lc_signals_reset() is logged; later ones are just counted.
    if (g_sig.foreign_drops++ == 0)
        std::fprintf(stderr, "psx_lobby: ICE signal type %d from \"%s\" dropped (not the expected peer)\n", type, from);
}

}  // namespace

int lc_member_index(const char *player_id) {
    if (!player_id || !player_id[0]) return -1;
    for (int i = 0; i < lc_room().member_count; ++i)
        if (std::strcmp(lc_room().members[i].player_id, player_id) == 0) return i;
    return -1;
}

const char *lc_first_other_member(void) {
    const char *self = lc_rec().player_id;
    for (int i = 0; i < lc_room().member_count; ++i) {
        const char *id = lc_room().members[i].player_id;
        // While the own id is unknown, the first member with an id counts as the other one.
        if (id[0] && (!self[0] || std::strcmp(id, self) != 0)) return id;
    }
    return nullptr;
}

void lc_on_signal(const nlohmann::json &msg) {
    const int type = lc_json_int(msg, "type", 0), flag = lc_json_int(msg, "flag", 0);
    char text[kSignalText], from[40];
    if (!lc_json_str(msg, "text", text, sizeof text)) text[0] = 0;
    if (!lc_json_str(msg, "from_player_id", from, sizeof from)) from[0] = 0;
    if (type == 100 || type == 101) return;
    // The sign test guards the cast, which would turn a negative type into a large unsigned one.
    // This branch and type 102 come before the accept check, so they work while the queue is
    // closed.
    if (type >= 0 && znet_host_ice_sig_is_ours((uint32_t)type)) return lc_host_ice_signal(from, type, flag, text);
    if (type == 102) return lc_rtt_on_report(from, text);
    if (!g_sig.accept) return;
    if (!expected_sender(from)) return drop_foreign(from, type);
    enqueue(type, flag, text, from);
}

int send_signal_to(const char *player_id, int type, int flag, const char *text) {
    if (!in_room()) return -1;
    // JSON can need six characters for one byte, so body has room for the worst case of a
    // full-length text. The buffers are static, which keeps them off the stack but makes the
    // function non-reentrant.
    static char id[96], to[96], body[6 * kSignalText], op[kSignalOpMax + 2];
    json_escape(lc_rec().join.lobby_id, id, sizeof id);
    json_escape(player_id ? player_id : "", to, sizeof to);
    json_escape(text ? text : "", body, sizeof body);
    // snprintf returns the full length even when it cuts the text, which is how the check below
    // notices an oversized op.
    const int n = std::snprintf(op, sizeof op,
                                "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,"
                                "\"flag\":%d,\"text\":\"%s\"}",
                                id, to, type, flag, body);
    // A cut op would be no JSON at all: it does not go.
    if (n < 0 || (size_t)n > kSignalOpMax) return -1;
    if (!queue_send(op)) return lc_rec().upgraded ? -1 : 0;
    flush_pending();
    return 0;
}

// Oldest first. Null outputs are skipped, but the signal leaves the queue all the same; text
// longer than size is cut.
int psx_lobby_poll_signal(int *type, int *flag, char *text, size_t size) {
    if (!g_sig.count) return 0;
    const PsxLobbySignal &s = g_sig.ring[g_sig.head];
    if (type) *type = s.type;
    if (flag) *flag = s.flag;
    if (text && size) std::snprintf(text, size, "%s", s.text);
    g_sig.head = (g_sig.head + 1) % kQueue;
    g_sig.count--;
    return 1;
}

// Leaves accept, launch_time and the drop count alone; lc_signals_reset() clears those too.
void psx_lobby_clear_signals(void) { g_sig.head = g_sig.tail = g_sig.count = 0; }
void psx_lobby_set_ice_signal_accept(int on) { g_sig.accept = on != 0; }
int lc_signal_accept(void) { return g_sig.accept; }
void lc_set_launch_time(int on) { g_sig.launch_time = on != 0; }
int lc_launch_time(void) { return g_sig.launch_time; }
uint32_t lc_signal_foreign_drops(void) { return g_sig.foreign_drops; }

void lc_signals_reset(void) {
    psx_lobby_clear_signals();
    g_sig.accept = 0;
    g_sig.launch_time = 0;
    g_sig.foreign_drops = 0;
}
