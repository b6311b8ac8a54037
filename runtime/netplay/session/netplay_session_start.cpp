// The start of a session, one step after another: checks that refuse before anything changes,
// the end of an earlier session, the seats and pad ports, znet's configuration, the content
// identity, the transport, and the record the accessors read. Main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "netplay_barriers_link.h"
#include "netplay_commits_link.h"
#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "netplay_wire_reconcile.h"
#include "psx_hot_flags.h"
#include "psx_lobby.h"
#include "psx_mod_netplay_profile.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"
#include "savestate.h"
#include "sio.h"

namespace {

// One record of static storage serves session after session. The scheduler and the rollback glue
// hold addresses inside it and np_rec hands out the same object, so psx_netplay_start resets it
// field by field, and the object must not be moved or replaced by another.
NetplaySessionRecord g_np;
NetplayPortOfSlot g_np_port_of_slot;

const uint8_t kExtraWindowTicks = 3;
const int kMaxInputDelay = 20;
const int kRollbackDelayFloor = 5;   // rollback needs room for its predictions
const uint32_t kMaxOccupiedMask = 0x1FF;
// Indexed by the transport result's kind, so the order must match kDecideLan 0, kDecideIce 1 and
// kDecideIceHub 2.
const char *const kTransportNames[] = {"lan", "ice", "ice_hub"};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void map_ports(const PsxNetplayConfig *cfg, int seats) {
    np_ports().valid = cfg->has_port_map != 0;
    for (int s = 0; s < 3; ++s) np_ports().port[s] = cfg->has_port_map ? cfg->slot_port[s] : -1;
    if (!cfg->has_port_map) return;
    std::printf("psxzorvek: netplay slot->port map:");
    for (int s = 0; s < seats && s < 3; ++s) std::printf(" %d->%d", s, cfg->slot_port[s]);
    std::printf("\n");
}

// znet's configuration: -1 for a spectator without a usable relay slot.
int build_znet_config(const PsxNetplayConfig *cfg, int seats, ZNetSessionConfig *z) {
    *z = ZNetSessionConfig{};
    z->seats = (uint8_t)seats;
    z->extra_window_ticks = kExtraWindowTicks;
    z->magic = ZNET_PROTO_MAGIC;
    const int slot = clamp(cfg->local_slot, 0, seats - 1);
    z->local_slot = (uint8_t)slot;
    if (cfg->spectator) {
        // A relay slot must lie past the player seats and fit the one-byte wire field: with two
        // seats 2 to 255 pass, while 1 would collide with a player's seat.
        if (cfg->relay_slot < 1 || cfg->relay_slot > 255 || cfg->relay_slot < seats) {
            std::printf("psxzorvek: spectator without a usable relay slot (%d, seats=%d) — refusing to start\n",
                        cfg->relay_slot, seats);
            return -1;
        }
        // A spectator takes the first number past the seats, so no bit of the seat mask is its own
        // and psx_netplay_start counts each occupied seat as a peer.
        z->local_slot = (uint8_t)seats;
        z->observer_wire_slot = (uint8_t)cfg->relay_slot;
    }
    int delay = clamp(cfg->input_delay, 0, kMaxInputDelay);
    // A delay of 0 stays 0; under rollback 1 to 4 rise to 5, while a configured 25 has already
    // been cut to 20. The caller clears rollback in its copy before this runs, so a refused
    // rollback does not raise the delay.
    if (cfg->rollback && delay > 0 && delay < kRollbackDelayFloor) {
        std::printf("psxzorvek: rb session delay floor %u → 5 (rollback min)\n", (unsigned)delay);
        delay = kRollbackDelayFloor;
    }
    z->input_delay = (uint8_t)delay;
    z->session_id = psx_mod_netplay_session_id(cfg->session_id ? cfg->session_id : 1);
    const uint32_t all = (1u << seats) - 1;
    // An empty occupied mask means that all seats are taken. Otherwise the local seat is added and
    // bits past the seats are dropped: three seats, mask 0x4 and slot 0 give (0x4 | 0x1) & 0x7 =
    // 0x5, which leaves seat 1 sparse.
    z->seat_mask = cfg->occupied_mask ? (cfg->occupied_mask | 1u << slot) & all : all;
    if (z->seat_mask != (seats == 2 ? 3u : 7u))
        std::printf("psx_netplay: occupied_mask=0x%x (sparse seats get local neutral inputs)\n", z->seat_mask);
    return 0;
}

// -5 for a fingerprint or content identity that cannot be agreed on; else 0 with the identity
// (empty or 64 hexadecimal digits) in identity[65].
int check_content(const PsxNetplayConfig *cfg, char identity[65]) {
    char folded[65], hash[65];
    std::memset(identity, 0, 65);
    if (!np_fold_session_fp(cfg->session_fp, folded)) return -5;
    np_session_hash(folded, hash);
    if (!psx_mod_netplay_content_identity(hash, identity)) return -5;
    const size_t n = strnlen(identity, 65);
    // strnlen gives 65 when it finds no terminator, so an unterminated identity fails the length
    // test as well; an empty one passes.
    if (n && (n != 64 || !np_fold_session_fp(identity, folded))) return -5;
    if (cfg->occupied_mask > kMaxOccupiedMask) return -5;
    return 0;
}

const char *connection_label(const PsxNetplayConfig *cfg, int seats) {
    if (cfg->ice_host_relay) return "ice_host_relay";
    if (cfg->server_input_relay) return "server_relay";
    return seats == 3 ? "host_relay" : "p2p";
}

void log_seating(const PsxNetplayConfig *cfg, int seats) {
    if (cfg->host_spectates) {
        int ports = seats == 3 ? 2 : 1;
        if (cfg->has_port_map) {
            // Slot 0 is left out because its pad is muted. The port count is the highest mapped
            // port plus one, so slots 1 and 2 on ports 0 and 3 report 4 ports.
            int highest = -1;
            for (int s = 1; s < seats && s < 9; ++s)
                if (cfg->slot_port[s] > highest) highest = cfg->slot_port[s];
            ports = highest + 1;
        }
        std::printf("psxzorvek: HOST SPECTATES - slot 0 runs the match with a muted pad; %d pad port(s) at session "
                    "slot - 1\n",
                    ports);
    }
    if (cfg->spectator)
        std::printf("psxzorvek: SPECTATING - simulating %d seat(s) from the wire, relay slot %u, contributing no "
                    "input\n",
                    seats, (unsigned)cfg->relay_slot);
}

// Ports 0 and 1 are the console's two sockets, so a mapped port of 2 or more is what calls for the
// multitap.
bool wants_multitap(const PsxNetplayConfig *cfg, int seats) {
    if (cfg->has_port_map) {
        for (int s = 0; s < seats && s < 9; ++s)
            if (cfg->slot_port[s] > 1) return true;
        return false;
    }
    return !cfg->host_spectates && seats > 2;
}

// Runs after the transport has set the ice flags and after is_host was taken from the local slot,
// because in a lobby room over ICE the lobby's own answer replaces that value.
void set_mode_label(void) {
    NetplaySessionRecord &np = np_rec();
    std::snprintf(np.mode_label, sizeof np.mode_label, "direct_ip");
    if (!(np.ice || np.ice_hub) || !psx_lobby_connected() || !psx_lobby_in_lobby()) return;
    std::snprintf(np.mode_label, sizeof np.mode_label, "hosted_lobby");
    std::snprintf(np.lobby_server, sizeof np.lobby_server, "%s", psx_lobby_default_url());
    std::snprintf(np.lobby_room, sizeof np.lobby_room, "%s", psx_lobby_join_info()->lobby_id);
    np.is_host = psx_lobby_is_host() ? 1 : 0;
}

// The scheduler reads the session's variables in place. Relayed: PSX_NET_FORCE_TURN "1" yes, a
// value beginning with "0" no, else the configured choice.
void bind_scheduler(const PsxNetplayConfig *cfg) {
    const char *turn = std::getenv("PSX_NET_FORCE_TURN");
    int relayed = cfg->force_turn != 0;
    if (turn && std::strcmp(turn, "1") == 0) relayed = 1;
    else if (turn && turn[0] == '0') relayed = 0;
    static_assert(sizeof(int) == sizeof(int32_t));
    ZNetSchedBinding head{};
    head.session_var = &np_rec().session;
    head.delay_var = (int32_t *)&np_rec().committed_delay;
    head.prediction_var = (int32_t *)&np_rec().prediction;
    head.local_slot_var = (int32_t *)&np_rec().local_slot;
    head.relayed = (uint32_t)relayed;
    head.rollback_mode_var = (int32_t *)&np_rec().rollback;
    np_sched_bind(&head);
}

// The executable's path and size for the rollback start line: "(unknown)" and -1 when unread.
void log_binary(void) {
    char path[512];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    struct stat st;
    // readlink writes no terminator and cuts a long path without an error, so a result that fills
    // the buffer counts as unread; anything shorter leaves room for the zero.
    const bool ok = n > 0 && n < (ssize_t)sizeof path;
    if (ok) path[n] = 0;
    const long long size = ok && stat(path, &st) == 0 ? (long long)st.st_size : -1;
    std::fprintf(stderr, "psxzorvek: rb binary path=%s size=%lld (same game version + digests; per-peer PGO OK)\n",
                 ok ? path : "(unknown)", size);
}

// The rollback glue reads the session's variables in place.
void start_rollback(void) {
    NetplaySessionRecord &np = np_rec();
    static_assert(sizeof(int) == sizeof(int32_t));
    const PsxNetplayRbBinding binding = {&np.session, &np.cpu, &np.input_history, &np.hash_confirm,
                                         &np.bios_integrity, &np.entry_integrity, (const int32_t *)&np.seats,
                                         (const int32_t *)&np.local_slot, (const int32_t *)&np.committed_delay,
                                         np_publish_hist_sio, np_rb_apply_frame_slot};
    psx_netplay_rb_bind(&binding);
    // The start follows the bind, and both follow the resets in psx_netplay_start, so the glue
    // finds a cleared history, this session's seats and the new delay and prediction.
    psx_netplay_rb_start();
    std::printf("psxzorvek: netplay mode=rollback (D=%d P=%d invent+contract)\n", np.committed_delay, np.prediction);
    log_binary();
    std::fflush(stdout);
    std::fflush(stderr);
}

}  // namespace

NetplaySessionRecord &np_rec(void) { return g_np; }
NetplayPortOfSlot &np_ports(void) { return g_np_port_of_slot; }

// Returns 0 when started, -1 for a refused configuration, -5 for content that cannot be agreed on,
// and otherwise the transport's own negative code. A refusal after the shutdown step comes when
// the earlier session has already ended.
int psx_netplay_start(const PsxNetplayConfig *given) {
    NetplaySessionRecord &np = np_rec();
    // Refusals that leave a running session alone.
    if (!given || !given->enabled) return -1;
    if (psx_mod_netplay_profile() && !psx_mod_netplay_is_active()) {
        std::printf("psxzorvek: title netplay profile was not committed\n");
        return -1;
    }
    // Work goes on with a private copy, because the texts are terminated and rollback may be
    // cleared without touching the caller's configuration.
    PsxNetplayConfig c = *given;
    const PsxNetplayConfig *cfg = &c;
    // The caller's texts are cut at their fields, whatever it wrote.
    c.session_fp[sizeof c.session_fp - 1] = c.bind[sizeof c.bind - 1] = c.peer[sizeof c.peer - 1] = 0;
    if (c.rollback && !psx_mod_netplay_rollback_supported()) {
        c.rollback = 0;
        std::printf("psxzorvek: trusted netplay profile forces delay-sync\n");
    }
    // A rematch ends the session before it.
    if (np.session) psx_netplay_shutdown();
    psx_netplay_local_view_clear();
    // Seats and pad ports.
    const int seats = cfg->host_spectates ? clamp(cfg->slots, 2, 3) : 2;
    np.host_spectates = np_ports().host_spectates = cfg->host_spectates != 0;
    map_ports(cfg, seats);
    ZNetSessionConfig z;
    if (build_znet_config(cfg, seats, &z) != 0) return -1;
    // Content identity, before any transport work.
    char identity[65];
    if (check_content(cfg, identity) != 0) return -5;
    np_content_setup(identity, z.seat_mask, z.local_slot);
    // Transport.
    const ZNetSessionCallbacks callbacks = {np_pads_sample_local, np_pads_publish, nullptr, nullptr, &np};
    NetplayTransportResult transport{};
    // A failure returns before the record is marked enabled, so the resets below run only for a
    // session that has a transport.
    if (const int rc = np_transport_start(cfg, &z, &callbacks, &transport); rc != 0) return rc;
    np_diag_set(connection_label(cfg, seats), cfg->players > 0 ? cfg->players : seats, seats);
    // The software rasteriser is authoritative: every machine draws the same VRAM.
    np_host_force_sw_gpu();
    np.enabled = 1;
    znet_hc_reset(&np.hash_confirm);
    np_commits_reset();
    np.rollback = cfg->rollback != 0;
    znet_ih_reset(&np.input_history, seats);
    np_wire_reconcile_reset();
    np.seats = seats;
    np.local_slot = z.local_slot;
    np.spectator = cfg->spectator != 0;
    // With three seats, mask 0x7 and slot 0 the peers are 0x6; two bits are set, so the hash
    // window gets that mask. With two seats the peers are 0x2, a single bit, and the window gets
    // 0.
    const uint32_t peers = z.seat_mask & ((1u << seats) - 1) & ~(1u << z.local_slot);
    np_ports().peer_seats = peers;
    znet_hc_set_peer_mask(&np.hash_confirm, __builtin_popcount(peers) >= 2 ? peers : 0);
    log_seating(cfg, seats);
    np.second_input_player = cfg->input_player == 1;
    np.committed_delay = z.input_delay;
    // The prediction is held to 2 to 16 ticks, so a configured 0 gives 2. start_rollback prints
    // it, hence its place before that call.
    np.prediction = clamp(cfg->prediction, 2, 16);
    savestate_get_integrity(&np.bios_integrity, &np.entry_integrity);
    if (np.rollback) start_rollback();
    sio_set_multitap(wants_multitap(cfg, seats) ? 1 : 0);
    np.admitted = 0;
    np_pads_reset();
    np_starvation() = NetplayStarvation{};
    np.server_relay = cfg->server_input_relay != 0;
    np.session_id = z.session_id;
    np.finished_frames = 0;
    np.is_host = z.local_slot == 0;
    np_barrier_session_start(cfg->guest_memcard);
    np.start_count++;
    np_diag_file_close();   // the new session's summary starts a new file
    // The whole field is copied, terminator included, so the record's bind and peer must be no
    // larger than the configuration's.
    std::memcpy(np.bind, cfg->bind, sizeof np.bind);
    std::memcpy(np.peer, cfg->peer, sizeof np.peer);
    set_mode_label();
    bind_scheduler(cfg);
    sio_netplay_canonicalize_session_pads();
    // Raised last, once pads, barriers, scheduler and record are set up, so whatever tests the
    // flag finds a complete session.
    psx_set_netplay_active(1);
    std::printf("psx_netplay: started transport=%s slot=%d input_player=%d session=%u delay=%u force_input_relay=%d "
                "force_turn=%d bind=%s peer=%s\n",
                kTransportNames[transport.kind], (int)z.local_slot, np.second_input_player, z.session_id,
                (unsigned)z.input_delay, np.server_relay, cfg->force_turn, cfg->bind, transport.peer);
    std::fflush(stdout);
    return 0;
}
