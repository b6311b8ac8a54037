// Room netplay (runtime/netplay): netplay's install step and, until the netplay session exists,
// its stand-ins (no session ever runs). It uses the core's observers and query table.
//
// Netplay session hooks used by the machine core.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_netplay_facts.h"   // whether a session runs

struct CPUState;

extern "C" {
void psx_netplay_poll_snap(CPUState *ctx, uint32_t resume_pc);
void psx_netplay_bind_cpu(CPUState *ctx);
// The CD-bisect diagnostic wants CD command lines for this tick; the current simulated tick
// (0 without a session); a rollback session re-simulates past ticks.
int psx_netplay_cd_bisect_active(void);
uint32_t psx_netplay_sim_tick(void);
int psx_netplay_is_resimulating(void);
// 1 when this machine hosts the session (or none runs).
int psx_netplay_local_is_host(void);
// The local player's pad port in the session, and the player whose input this machine sends
// (1 for the second); 0 and 0 without a session.
int psx_netplay_local_port(void);
int psx_netplay_input_player(void);
// After a rollback snapshot load: the pad states latched again; 1 when done.
int psx_netplay_on_rb_snap_loaded(void);
// The host's save or load of slot 0..11, synchronised with every peer; 1 when accepted.
int psx_netplay_request_save(int slot);
int psx_netplay_request_load(int slot);
// Netplay rollback: the last good guest block address (0 when none).
uint32_t psx_netplay_rb_sticky_bb_pc(void);

// The session as the debug server reports it. rollback_mode: 1 in a rollback session.
// diag_snapshot: the architecture label (at most 31 characters; "off" before a session), the
// seat count and the player count. admit_wait_info: what the input admission waits for (at most
// 63 characters, empty when nothing), the tick and the remote lead. resolved_through: the last
// tick every player's input is known for. input_desync: 1 once the players' input digests
// differed, with the tick and both digests.
int psx_netplay_rollback_mode(void);
void psx_netplay_diag_snapshot(char *architecture, size_t size, int *max_players, int *players);
void psx_netplay_admit_wait_info(char *stall, size_t size, uint32_t *tick, int *remote_lead);
uint32_t psx_netplay_resolved_through(void);
int psx_netplay_input_desync(uint32_t *tick, uint32_t *local_hash, uint32_t *remote_hash);

// Start parameters of a netplay session, from the defaults, the environment and the command line.
struct PsxNetplayConfig {
    int32_t enabled;
    int32_t seats;
    int32_t local_slot;
    int32_t input_player;  // -1: the local slot's player
    int32_t input_delay;
    int32_t prediction;
    uint32_t session_id;
    char bind[64];
    char peer[64];
};
// Zero-fills, then seats 2, input player -1, input delay 2, prediction 4, session id 1 and
// bind "0.0.0.0:7777".
void psx_netplay_config_defaults(PsxNetplayConfig *cfg);
// Overrides fields from "PSX_NETPLAY" and the "PSX_NET_" variables.
void psx_netplay_apply_env(PsxNetplayConfig *cfg);

// Ends a running session (nothing to end when none runs).
void psx_netplay_shutdown(void);
// Milliseconds since the peers' boot digests were first seen to differ; 0 while they agree.
uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void);
}

// The player's words for a netplay exit reason code ("" when there is nothing to say).
const char *netplay_exit_reason_text(const char *reason);
// The player's words for a failed start. category: 0 the listen address bound, 1 its bind was
// refused, 2 it does not parse, 3 no socket, 4 the peer address does not parse, -1 not probed.
void netplay_start_failure_text(int code, int built_in, const char *bind, const char *peer, int category,
                                int sys_errno, const char *sys_text, char *out, size_t size);
