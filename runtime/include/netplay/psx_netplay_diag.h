// Room netplay/diagnostics: the session's diagnostic switches and their lines. The diagnostic
// file "saves/netplay/net_diag.jsonl" under the writable state folder, the Start-button samples
// and the Start consumer, the pad edge lines and the pad trace, and the CD-ROM bisect. Every
// switch is read once per process; with none set each entry point costs one cached flag test.
// Lines go to standard error, flushed. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;
struct ZNetSession;

// What the session room tells the diagnostic file of the running session (null texts read as
// empty). The TURN password is not part of it.
struct NetplayDiagFacts {
    ZNetSession *session;
    const CPUState *cpu;        // the bound CPU context, or null
    const char *match;          // the mode label; "unknown" when empty
    const char *lobby_server;
    const char *lobby_id;
    int is_host;
    int slot;
    uint32_t session_id;
    int input_delay;
    int force_input_relay;
    int ice;                    // the ICE transport or the ICE hub
    const char *transport;      // "ice_hub", "ice" or "lan"
    const char *bind;
    const char *peer;
    int turn_configured;
    const char *stun_host;
    uint32_t stun_port;
    const char *turn_host;
    uint32_t turn_port;
    uint32_t frames_finished;
};
// Offered by the session room: 1 with the facts of the active session, else 0.
int np_session_diag_facts(NetplayDiagFacts *out);

// The diagnostic file of the session that ends or starts is closed; the next one truncates it.
void np_diag_file_close(void);
// The NAT class of an ICE path text: "pending", "failed", "turn", "stun", "host" or "unknown".
const char *np_diag_ice_nat(const char *path);
// The delay-sync starvation lines of the admission.
int np_delay_sync_diag_enabled(void);

// Pad edges: on with PSX_RB_PAD_LOG or PSX_RB_PAD_TRACE. The edge line of stage for seat at sim;
// with the trace on, the local seat's Start presses and releases at "local", "stage" and "dev"
// feed the Start verdict.
int np_pad_diag_enabled(void);
void np_pad_log_edge(const char *stage, int seat, uint32_t sim, uint16_t old_buttons, uint16_t new_buttons);
void np_pad_trace_start_down(const char *stage, uint32_t sim);
// The trace's trackers forgotten (the machine's cold reset).
void np_pad_trace_reset(void);

// The CD-ROM bisect: the switch read (once), and the drive's line for one tick inside the range
// or the armed span (once per tick, with a bound CPU).
void np_cd_bisect_init(void);
void np_cd_bisect_tick(uint32_t sim);

extern "C" {

// The diagnostic file when due (PSX_NET_DIAG); the pump and the admission call it.
void psx_netplay_diag_tick(void);

// The Start-button switches and one Start sample: sdl, cap, deb and sio as 0 or 1, or below 0
// when the caller has none ("na").
int psx_start_bisect_enabled(void);
int psx_start_bisect_no_gc_update_in_admit(void);
int psx_start_bisect_no_tiphold_capture(void);
int psx_start_bisect_no_catchup(void);
int psx_start_bisect_no_replay_produce(void);
int psx_start_bisect_spin_log(void);
void psx_start_bisect_log(const char *stage, uint32_t sim, int sdl, int cap, int deb, int sio, int latch,
                          int tip_hold, int resim);
// The Start consumer: the game-visible Start bit of seat 0..2 at tick sim (active-low buttons);
// offline frames are counted while it is on (0 when off).
int psx_start_consumer_enabled(void);
uint32_t psx_start_consumer_offline_frame(void);
void psx_start_consumer_note(int seat, uint32_t sim, uint16_t buttons);

// The host's raw device sample in the netplay barrier: its card, whether the other card stood
// in, whether the device holds Start, and the buttons.
void psx_netplay_pad_trace_dev(int card, int fallback, int sdl_start, uint16_t buttons);

// After a media flush resume: the bisect prints span ticks from sim (0: the configured span).
void psx_netplay_cd_bisect_arm(uint32_t sim, uint32_t span);

}  // extern "C"

// Tests only: the switches, and the CD bisect's range and marks, are read again at their next use;
// the Start samples' and the Start consumer's counts and notes start again.
void np_diag_switches_reset_for_tests(void);
void np_cd_bisect_reset_for_tests(void);
void np_start_diag_reset_for_tests(void);
