// Room netplay (runtime/netplay): the netplay session's public surface. The start parameters and
// their defaults and environment, the start and end of a session, the accessors through which the
// rest of the program asks whether netplay is on, who this process is and which tick runs, the
// transport decision and the lobby's ICE hand-over, the BIOS settlement and the session's texts,
// and the host hook table (the host calls the session makes, filled by the runtime host and by
// psxrun). It uses the core's observers and query table. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_net_pad.h"
#include "psx_netplay_facts.h"   // whether a session runs

struct CPUState;

extern "C" {

// Start parameters of a netplay session, filled from the defaults, the environment, the host's
// --net-* options and a lobby's launch record; read-only to the session.
struct PsxNetplayConfig {
    int32_t enabled;             // a netplay session is wanted
    int32_t local_slot;          // this process's session slot; 0 is the host
    int32_t spectator;           // watches the match, contributes no input
    int32_t relay_slot;          // spectators: znet's relay slot, 1..255 and not below the seat count
    int32_t host_spectates;      // slot 0 runs the match with a muted pad; players at slots 1..
    int32_t has_port_map;        // slot_port is valid
    int32_t slot_port[9];        // per session slot: the lobby seat and emulated pad port (-1 none)
    int32_t slots;               // requested seat count; read only when host_spectates is set
    int32_t players;             // for the connection label only (0 or less: the seat count)
    uint32_t occupied_mask;      // one bit per occupied seat; 0: all seats
    int32_t input_player;        // 1: the second local player's device feeds this process's pad
    int32_t input_delay;         // ticks
    int32_t prediction;          // rollback prediction window in ticks
    int32_t server_input_relay;  // inputs go through a relay endpoint given as the peer
    int32_t host_relay;          // the host relays the match over LAN UDP
    int32_t ice_host_relay;      // the host relays over the lobby's prepared ICE connections
    int32_t force_turn;          // ICE uses relay candidates only
    int32_t transport;           // 0 automatic, 1 ICE, 2 LAN
    int32_t rollback;            // rollback mode; 0 delay-synchronised
    int32_t guest_memcard;       // a guest's memory card takes part in the match
    char session_fp[68];         // empty or 64 hexadecimal characters
    uint32_t session_id;         // carried in every datagram; 0 is treated as 1
    char bind[64];               // local address, host:port
    char peer[64];               // the peer to dial, host:port; empty: wait to be dialled
};

// Zero-fills, then slots 2, input player -1, input delay 2, prediction 4, session id 1 and bind
// "0.0.0.0:7777". A null pointer does nothing.
void psx_netplay_config_defaults(PsxNetplayConfig *cfg);
// Overrides fields from "PSX_NETPLAY" and the "PSX_NET_*" start variables, then clears rollback
// when the title profile does not allow it. A null pointer does nothing.
void psx_netplay_apply_env(PsxNetplayConfig *cfg);

// Starts a session (a running one is shut down first): 0; -1 not enabled, refused by the title
// profile, or a spectator without a usable relay slot; -2 the znet session could not be made; -3
// the LAN transport did not start; -4 the online (ICE) prerequisites or start failed, or the
// transport decision refused; -5 the session fingerprint or content identity is invalid, or the
// ICE hub hand-over was refused; -6 adopting a lobby-prepared ICE connection failed.
int psx_netplay_start(const PsxNetplayConfig *cfg);
// Ends the session (BYE to the peers); safe without one. Keeps the bound CPU context.
void psx_netplay_shutdown(void);
// Clears the per-session pad, frame-commit and starvation state and resets the rollback glue;
// the host calls it each time it boots the machine for a session.
void psx_netplay_cold_reset(void);
// The CPU context used for snapshots and resume addresses; kept across shutdown.
void psx_netplay_bind_cpu(CPUState *ctx);
// Both emulated pads into the deterministic session state.
void psx_netplay_release_pads(void);

// One pass of the session's work; at least once per frame, and while waiting for the link.
void psx_netplay_pump(void);
// 1 when a datagram waits within ms; otherwise waits ms (0 at once without a session).
int psx_netplay_wait_recv(int ms);

// Tick admission, per video frame: finish_frame closes the tick just run and moves the session
// to the next; the barrier then polls poll_admit until it answers 1 (the tick's inputs are in the
// emulated pads). Without a session poll_admit answers 1 and finish_frame does nothing.
int psx_netplay_poll_admit(void);
void psx_netplay_finish_frame(void);
// Frames the host may run unpaced now, and the use of one (the recovery burst left).
int psx_netplay_catchup_budget(void);
int psx_netplay_catchup_consume_frame(void);
// The peer-silence time-out to use now in ms (0 none; 1500 without a session).
uint32_t psx_netplay_running_liveness_timeout_ms(void);
int psx_netplay_peer_disconnected(uint32_t ms);
void psx_netplay_touch_peer_liveness(void);
// At a session's end (guest exit, tick limit, netplay reason), before the shutdown: "psx_netplay:
// done ticks=%u core=%08x inputs=%08x" (finished ticks, the bound CPU's core digest, the inputs
// digest) and "psx_netplay: rejected=%u". Nothing without a session.
void psx_netplay_print_done(void);
// The session's finished ticks and the FNV-1a-32 over every pad it admitted (the done line
// prints it as it was when the last tick finished; in rollback a replayed tick admits its pads
// again, so after an episode the peers' digests differ while their cores agree).
uint32_t psx_netplay_finished_frames(void);
uint32_t psx_netplay_inputs_digest(void);
// A peer left with BYE (not merely fell silent).
int psx_netplay_peer_said_bye(void);
// Datagrams the transport refused (undecodable, foreign, forged or of a refused size).
uint64_t psx_netplay_rejected_datagrams(void);
// The link line of the diagnostics ("inactive" without a session).
void psx_netplay_link_diag(char *buf, size_t size);

// The local split-screen view. present_local_view: the game side publishes the VRAM rectangle
// of the local player's view for the current tick; the stamp (0 without netplay, 1 without a
// transport session; a rectangle outside VRAM is not published). local_view: 1 with the
// rectangle when it is recent and lies inside the display (null outs are skipped). clear: the
// rectangle forgotten once the local view was drawn. local_view_shed: once per presented frame,
// 1 while this machine runs behind its peers and the shared frame is to be shown instead.
uint32_t psx_netplay_present_local_view(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
int psx_netplay_local_view(int display_width, int display_height, int *x, int *y, int *width, int *height);
void psx_netplay_local_view_clear(void);
int psx_netplay_local_view_shed(void);

// The local pad. normalize: in place (dead zones, kind into 0..3, valid 1); null does nothing.
// stage_local: the local sample for the tick the transport samples next; null withdraws it.
// needs_local_sample: 1 when the host should capture and stage a fresh sample now.
// live_pad_buttons: 1 and the live sample's buttons, else 0 and 0xFFFF (null out: 0).
void psx_netplay_normalize_pad(PsxNetPad *pad);
void psx_netplay_stage_local(const PsxNetPad *sample);
int psx_netplay_needs_local_sample(void);
int psx_netplay_live_pad_buttons(uint16_t *out);
// Without a session: the pads of two seats published into ports 0 and 1 as a session admits
// them (cache and inputs digest included), for a run that plays a session's inputs alone.
void psx_netplay_publish_reference(uint32_t tick, const PsxNetPad *pads, int count);
// The pad last written into the emulated port of slot 0..2 and its tick: 1, else 0.
int psx_netplay_sim_pad(int slot, PsxNetPad *out, uint32_t *tick);

// Accessors. "Active": a successful start and a session handle. Each gives its fallback otherwise.
int psx_netplay_is_running(void);                 // active and znet runs
const char *psx_netplay_transport_name(void);     // "none", "ice_hub", "ice" or "lan"
int psx_netplay_ice_failed(void);                 // the ICE transport (not a hub) failed
int psx_netplay_is_spectator(void);
int psx_netplay_host_spectates(void);
int psx_netplay_local_slot(void);                 // -1; a spectator's is the seat count
int psx_netplay_local_port(void);                 // the local player's pad port; -1
int psx_netplay_input_player(void);               // 1: the second local input source; 0
uint32_t psx_netplay_sim_tick(void);              // the current simulated tick; 0
int psx_netplay_seat_count(void);                 // 0
uint32_t psx_netplay_peer_seats(void);            // the peer seat mask of the last start
int psx_netplay_is_host(void);                    // active and local slot 0
int psx_netplay_local_is_host(void);              // the host, or no session (1)
uint32_t psx_netplay_resolved_through(void);      // the last tick every player's input is known for
int psx_netplay_hash_confirm_through(uint32_t tick);
// After the rollback glue moved the resume point: whether the current tick is admitted (1 when
// not active, not in rollback mode or already admitted).
int psx_netplay_live_realign_admit(void);
int psx_netplay_rollback_mode(void);
int psx_netplay_is_resimulating(void);
void psx_netplay_poll_snap(CPUState *ctx, uint32_t resume_pc);
int psx_netplay_remote_lead(void);                // how far the peers' inputs reach beyond the tick
int psx_netplay_input_delay(void);                // the committed delay (0 reads 2); 2
// The CD-bisect diagnostic wants CD command lines for this tick.
int psx_netplay_cd_bisect_active(void);
// After a rollback snapshot load: the pad states latched again; 1 when done.
int psx_netplay_on_rb_snap_loaded(void);
// The host's save or load of slot 0..11 (clamped), synchronised with every peer through a
// barrier: 0 when the session cannot take one (save states unavailable, no running session), 1
// when handled (also when nothing could start: on a guest, while a barrier or a transfer runs,
// or before the memory cards settled).
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
// 1 while a save, load or memory-card barrier holds the session.
int psx_netplay_in_load_barrier(void);
// 1 once after a barrier's load failed (the match cannot go on from a shared state).
int psx_netplay_consume_load_apply_failed(void);
// When the session is bound to the machine: a guest's cards and save states move into the
// session sandbox, and a host with guest memory cards plays card 2 from a sandbox file.
void psx_netplay_bind_guest_saves(void);
// Netplay rollback: the last good guest block address (0 when none).
uint32_t psx_netplay_rb_sticky_bb_pc(void);
// Milliseconds since the peers' boot digests were first seen to differ; 0 while they agree.
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);

// The session as the debug server reports it. diag_snapshot: the connection label (at most 31
// characters; "off" before a session), the seat count and the player count. admit_wait_info:
// what the input admission waits for (at most 63 characters, empty when nothing), the tick and
// the remote lead. input_desync: 1 once the players' input digests differed, with the tick and
// both digests.
void psx_netplay_diag_snapshot(char *architecture, size_t size, int *max_players, int *players);
void psx_netplay_admit_wait_info(char *stall, size_t size, uint32_t *tick, int *remote_lead);
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_hash, uint32_t *remote_hash);

// Transport decision: 2 ICE hub (host relay over ICE), 1 ICE, 0 LAN, -1 refused.
int psx_transport_decide(int transport, int ice_host_relay, int host_relay, int server_input_relay, int in_lobby,
                         int has_peer, int ice_available);
// The lobby's completed ICE agents of a pending launch into the session's stash: 1, else 0.
int psx_netplay_ice_stash_from_lobby(void);
int psx_netplay_ice_stash_held(void);
// Destroys every stashed agent.
void psx_netplay_ice_stash_discard(void);
// Lobby seats of the hub's connections to session slots: 0 with out_slots[conn_count], or -1
// with *err (1 bad arguments, 2 a seat holds no slot, 3 two connections for one seat, 4 a slot
// has no connection).
int psx_ice_hub_map_seats(const int *slot_port, int has_port_map, int seats, int host_spectates,
                          const int *conn_seats, int conn_count, int *out_slots, int *err);
const char *psx_ice_hub_map_error_text(int code);

// The host calls the session makes. Every entry may be null: sleeping and the clock then use
// znet's monotonic clock, the GPU choice is left, no snapshot-load work is
// done and the build identity (or one that is not 64 characters) reads as 64 zeros.
struct PsxNetplayHostHooks {
    void (*sleep_ms)(unsigned ms);                 // psx_host_sleep_ms
    uint64_t (*mono_ms)(void);                     // psx_host_mono_ms
    void (*force_sw_gpu)(int a, int b);            // psx_frontend_netplay_force_sw_gpu (0, 0)
    int (*rb_snap_loaded)(void);                   // psx_frontend_on_rb_snap_loaded
    const char *(*build_identity)(void);           // the 64 hex digits the program prints at start-up
};
// Copies the table; null empties it.
void psx_netplay_set_host_hooks(const PsxNetplayHostHooks *hooks);
const PsxNetplayHostHooks *psx_netplay_host_hooks(void);

}  // extern "C"

// One player's BIOS offer.
struct NetplayBiosOffer {
    int32_t present;          // the player sent an offer
    int32_t can_openbios;     // the build can run OpenBIOS
    int32_t can_scph1001;     // a usable retail image of the common model
    int32_t prefer_openbios;  // "prefer":"openbios"
    uint32_t retail_crc;      // CRC-32 of the retail image (0 none)
    int32_t is_host;          // the room's host
};
// kind: 0 OpenBIOS, 1 common retail image, 2 refused; the first and second conflicting offers.
struct NetplayBiosSettlement {
    int32_t kind;
    uint32_t retail_crc;
    int32_t conflict_a;
    int32_t conflict_b;
};
void netplay_bios_settle(NetplayBiosSettlement *out, const NetplayBiosOffer *offers, int count);
// "openbios", "scph1001", else "".
const char *netplay_bios_token(int kind);
// "%08x", or "" for 0.
void netplay_bios_format_crc(uint32_t crc, char *buf, size_t size);
// Eight hexadecimal digits between blanks; 0 otherwise.
uint32_t netplay_bios_parse_crc(const char *text);
void netplay_bios_describe_crc(uint32_t crc, char *buf, size_t size);
void netplay_bios_describe_refusal(const NetplayBiosSettlement *settlement, const NetplayBiosOffer *offers, int count,
                                   char *buf, size_t size);

// The player's words for a netplay exit reason key; null when there is nothing to say.
const char *netplay_exit_reason_text(const char *reason);
// The player's words for a failed start. category (the host's re-try of the bind): 1 the bind
// failed, 2 the listen text is not an address and a port, 3 no socket, 4 the peer address is
// unusable, other none.
void netplay_start_failure_text(int code, int built_in, const char *bind, const char *peer, int category,
                                int sys_errno, const char *sys_text, char *out, size_t size);
// 1 when since is set and now - since (32-bit) reached limit.
int netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t limit_ms);
