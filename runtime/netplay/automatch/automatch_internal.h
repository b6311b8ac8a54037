// Prefix: psx_lobby_automatch_ (automatch, the lobby server's pairing of queued players)
//
// The automatch record and the steps its files share: the state changes, the probe, the op
// texts written. One record per process (am_rec()); the lobby's pumping thread only.
#pragma once
#include <netinet/in.h>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "psx_lobby_automatch.h"

constexpr int AM_RULESETS_MAX = 8;
constexpr int AM_PROBE_TIMEOUT_MS = 2000;

struct AutomatchProbe {
    char host[128];
    int port;
    int magic;
    int type;            // 200 when the server gave none
    int rtt_ms;          // -1 until measured
    uint32_t nonce;
    uint64_t sent_ms;
    int in_flight;
    int socket;          // -1 when none
    sockaddr_in to;      // where the probe went: answers count only from there
    uint32_t strays;
};

struct AutomatchState {
    int rulesets_received, rulesets_requested, ruleset_count;
    PsxLobbyRuleset rulesets[AM_RULESETS_MAX];
    int state;
    char ticket_id[40], match_id[40];
    int queued_secs, pool;
    char error[160];
    PsxLobbyAutomatchFound found;
    uint64_t deadline_ms;
    int deadline_set;
    AutomatchProbe probe;
    int rtt_reported, request_in_flight, room;
};
AutomatchState &am_rec(void);
uint64_t am_now_ms(void);

// Back to idle: ticket, match id, queued seconds, pool, both flags, deadline and offer cleared.
void am_to_idle(void);
// The failed state with text, the request no longer in flight, the failure line logged.
void am_fail(const char *text);
// "{"op":"automatch_rtt",...}" once per queue entry, when the rtt is known.
void am_report_rtt(void);

// The probe: its endpoint from a "probe" object, a datagram sent when none is in flight, the
// socket closed and the probe ended.
void am_probe_read(const nlohmann::json &probe);
void am_probe_send(void);
void am_probe_end(void);
