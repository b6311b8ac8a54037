// The netplay session's own record and the steps its start and end share, for the session room
// only. One record per process (np_rec()), zero-filled between sessions except for the bound CPU
// context. Main thread.
#pragma once
#include <cstdint>

#include "psx_netplay.h"
#include "znet_hash_confirm.h"
#include "znet_input_hist.h"
#include "znet_session.h"

struct NetplaySessionRecord {
    ZNetSession *session;          // null without a session
    int enabled;                   // set by a successful start
    int seats;                     // 2 or 3
    int local_slot;                // the znet local slot; the seat count for a spectator
    int spectator;
    int host_spectates;
    int second_input_player;       // input_player was 1
    int admitted;                  // the current tick's inputs are in the pads
    uint32_t bios_integrity;       // from the save states at start
    uint32_t entry_integrity;
    // Transport facts.
    int ice;                       // the ICE transport
    int ice_hub;                   // adopted the lobby's prepared ICE connections
    int turn_available;
    int server_relay;
    int is_host;
    int committed_delay;
    int prediction;
    uint32_t session_id;           // after the title profile's mix
    uint32_t finished_frames;
    uint32_t finished_inputs;      // the inputs digest when the last tick finished
    uint32_t start_count;
    uint32_t stun_port;
    uint32_t turn_port;
    char stun_host[128];
    char turn_host[128];
    char turn_user[192];
    char turn_password[128];       // never logged
    char ice_bind[64];
    char bind[64];
    char peer[64];
    char mode_label[32];           // "direct_ip" or "hosted_lobby"
    char lobby_server[256];
    char lobby_room[64];
    CPUState *cpu;                 // survives shutdown
    ZNetHashConfirm hash_confirm;
    int rollback;
    ZNetInputHistory input_history;
};
NetplaySessionRecord &np_rec(void);

// The slot-to-port block: the pad ports of slots 0..2, then whether they are valid, whether
// the host spectates and the peer seat mask of the last start.
struct NetplayPortOfSlot {
    int port[3];
    int valid;
    int host_spectates;
    uint32_t peer_seats;
};
NetplayPortOfSlot &np_ports(void);

// Active: a successful start and a session handle.
inline bool np_active(void) { return np_rec().enabled && np_rec().session; }

// What the transport step hands back to the start.
struct NetplayTransportResult {
    int kind;            // 0 LAN, 1 ICE, 2 ICE hub
    const char *peer;    // for the start line
};
// Chooses and starts the transport: 0 with the session handle in np_rec().session, or -2..-6 with
// none (whatever it made is destroyed again).
int np_transport_start(const PsxNetplayConfig *cfg, const ZNetSessionConfig *zcfg,
                       const ZNetSessionCallbacks *callbacks, NetplayTransportResult *out);
// The ICE hub path: adopts the lobby's prepared connections (2 on success) or -2, -5, -6.
int np_ice_hub_start(const PsxNetplayConfig *cfg, const ZNetSessionConfig *zcfg,
                     const ZNetSessionCallbacks *callbacks);
// Relay-only ICE: "PSX_NET_FORCE_TURN" when set and non-empty (a value beginning with "0" no,
// anything else yes), else the configured force_turn.
int np_force_turn_wanted(int configured);
// The session's ICE signals go to the peers through the lobby.
void np_host_on_signal(const ZNetIceSignal *signal, void *user);
// The lobby's queued ICE signals to the transport (taken and dropped as an ICE hub); the lobby's
// kinds 1 and 3 are the transport's 2 and 4.
void np_drain_lobby_signals(void);
int np_lobby_signal_kind(int kind);

// Content identity: the fingerprint folded to lower case into out[65] (empty stays empty); 0
// when it is neither empty nor 64 hexadecimal characters.
int np_fold_session_fp(const char *text, char out[65]);
// The session hash over the domain tag, the build identity and the folded fingerprint, as 64
// lower-case hexadecimal characters into out[65].
void np_session_hash(const char *folded_fp, char out[65]);

// The host's calls, each with its fallback.
void np_host_sleep_ms(unsigned ms);
uint64_t np_host_mono_ms(void);
void np_host_force_sw_gpu(void);
const char *np_host_build_identity(void);

// The connection label of the diagnostics and its counts.
void np_diag_set(const char *label, int players, int seats);

// The delay-sync starvation block: after `enter` failed polls in a row admission stops until the
// peers' inputs reach D (plus a head-room) ticks ahead for `exit` polls in a row.
struct NetplayStarvation {
    uint32_t latched;
    uint32_t enter_count;
    uint32_t exit_count;
    uint32_t burst;          // catch-up frames granted after a starvation ended
    uint32_t latch_logged;
    uint32_t just_cleared;
};
NetplayStarvation &np_starvation(void);
// One delay-sync poll at tick sim: 1 admit (the caller's admit answered 1), 0 wait. lead and delay
// are the remote lead and committed input delay; the switches are read from the environment.
int np_delay_sync_poll(NetplayStarvation *s, uint32_t sim, int lead, int delay, int (*admit)(void *), void *user);
// The catch-up budget from PSX_NET_CATCHUP_CAP's text (null: unset), the burst, lead and delay.
int np_catchup_budget(const char *cap_text, int burst, int lead, int delay);
// The liveness time-out at tick sim with the stall tag and PSX_NET_LIVENESS_MS's text.
uint32_t np_liveness_timeout(uint32_t sim, const char *stall_tag, const char *env_text);
// The session pump's pass without the per-frame diagnostics; admission runs it too.
void np_session_pump_full(void);


// Rollback admission of the current tick: 1 admitted (the rows are in the pads), 0 wait with the
// stall tag set. An episode or a pending load is admitted by the rollback glue instead, when due.
int np_try_admit_rollback(void);
bool np_episode_admission_due(void);
int np_try_admit_episode(void);
// The load barrier's admission while the load is pending: the tick runs on every seat's known
// input (a missing remote one held from its last row) so that the guest reaches the safe point
// where the load applies. 1 admitted, 0 wait.
int np_try_admit_load_applying(void);

// The determinism self-test: due at sim when the host has no episode, tip hold or pending load
// (host_and_quiet), the period is above 0, sim is at least 64 and period ticks have passed since
// the last one (the first counts from tick 0).
const uint32_t kDetSelftestFrom = 64;
bool np_det_selftest_due(uint32_t sim, int period, uint32_t last, bool host_and_quiet);

// The published local view: a VRAM rectangle and the sim tick it was stamped with.
struct NetplayLocalView {
    uint32_t x, y, width, height;
    uint32_t tick;
    uint8_t published;
};
// The stamp of a rectangle published at sim: a later published stamp at most 64 ticks ahead is
// kept (a resimulation replays earlier ticks), else sim.
uint32_t np_local_view_stamp(const NetplayLocalView &view, uint32_t sim);
// Not empty and wholly inside the 1024 x 512 VRAM.
bool np_local_view_fits_vram(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
// Published, stamped at most 8 ticks before sim or 64 after it, and inside the display.
bool np_local_view_usable(const NetplayLocalView &view, uint32_t sim, uint32_t display_width, uint32_t display_height);
// The shedding state and one presented frame's check at tick t with the remote lead and input
// delay: 1 while the shared frame is to be presented.
struct NetplayViewShed {
    int shedding;
    uint32_t hold_until;
    uint64_t shed_count;
};
int np_view_shed_step(NetplayViewShed *s, uint32_t t, int lead, int delay);
