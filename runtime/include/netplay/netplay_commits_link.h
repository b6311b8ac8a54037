// Between the netplay session and its commits room: the frame commit of each finished tick and
// the peers' commits in the hash-confirm window, the core-divergence check with the host's fork
// recovery, and the content agreement that gates admission. The commits room reaches the
// session through the handles offered here by the session room and its public accessors. Main
// thread.
#pragma once
#include <cstdint>

#include "znet_hash_confirm.h"
#include "znet_session.h"

struct CPUState;

// Offered by the session room: the transport session, its hash-confirm window and the bound CPU
// context, each null without an active session.
ZNetSession *np_session_handle(void);
ZNetHashConfirm *np_session_window(void);
const CPUState *np_session_cpu(void);

// One entry of the commit ring, tick mod 128.
struct NetplayCommitRingEntry {
    uint32_t tick;
    uint32_t cpu, clk, tim, ram, dirty, mod, core;
    uint32_t av, cd, spu, mdec, aux;   // 0 on ticks without the full set
    uint8_t valid;
};

// The commit of a finished tick, and the peers' commits into the window.
void np_emit_frame_commit(uint32_t tick);
void np_drain_peer_frame_commits(void);
void np_check_core_diverge(void);
// The commit skip rule: 1 when no commit is made for the tick.
int np_commit_skipped(int has_cpu, int has_session, int rollback, int tip_holding, int resimulating, int depth24,
                      int mdec_recent);
// One tick's commit from cpu into the ring and window (and to the peers when session is set).
void np_commit_write(uint32_t tick, const CPUState *cpu, ZNetHashConfirm *window, ZNetSession *session);
// One received commit of seat into the window.
void np_commit_take_peer(ZNetHashConfirm *window, int seat, uint32_t tick, uint32_t digest, int rollback);
// The ring entry holding tick, else null.
const NetplayCommitRingEntry *np_commit_ring_entry(uint32_t tick);

// The divergence trackers and what one check reads.
struct NetplayForkWatch {
    uint32_t fork_tick;        // 0xFFFFFFFF: none
    uint32_t first_sim;
    uint32_t last_attempt_sim; // 0: none
    int diverge_logged;
};
struct NetplayDivergeView {
    const ZNetHashConfirm *window;
    uint32_t sim;
    int may_recover;   // the host in rollback mode with a session, every gate of the glue open
    int fork_cap;
    int seats;
};
void np_core_diverge_step(NetplayForkWatch *watch, const NetplayDivergeView *view);
NetplayForkWatch &np_fork_watch(void);
// A new session or a load restart: the ring, the trackers and the report armed again.
void np_commits_reset(void);
void psx_netplay_hc_fork_recovery_restart(void);
void psx_netplay_hc_fork_recovery_clear(void);

// Content agreement. identity: 64 hexadecimal digits, or empty to leave the check off.
struct NetplayContentCheck {
    uint32_t identity[8];
    uint32_t expected;
    uint32_t matched;
    uint32_t knows_all;
    uint8_t part_bits[9];
    uint8_t enabled;
    uint8_t mismatch;
    uint8_t local_seat;
};
#define NP_CONTENT_TAG 0x504D4431u
#define NP_RB_SYNC_CONTENT 4
void np_content_setup(const char *identity, uint32_t expected, int local_seat);
const NetplayContentCheck &np_content_for_tests(void);
int np_content_complete(void);
// The pump's step: delay mode takes every RB_SYNC; the announcements go out while due. 1 when
// the pump may go on to barrier work.
int np_content_pump(ZNetSession *session, int rollback, uint32_t now_ms);
// One announcement round is due at now_ms given the sim tick and the remote tips.
int np_content_send_due(ZNetSession *session, uint32_t now_ms);
// The admission's gate: null when open, else the stall tag.
const char *np_content_gate(void);
// One received RB_SYNC from from_seat (the transport's sender): 1 consumed. A seat byte that is
// not the sender's drops the message and counts it.
int np_content_take(uint32_t tag, uint32_t v1, uint32_t v2, uint32_t v3, uint8_t seat, uint8_t kind, uint8_t index,
                    int from_seat);
uint32_t np_content_forged_for_tests(void);
extern "C" int psx_netplay_content_note(uint32_t tag, uint32_t value1, uint32_t value2, uint32_t value3, uint8_t seat,
                                        uint8_t kind, uint8_t index);
