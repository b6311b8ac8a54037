// Room netplay/automatch (runtime/netplay/automatch): the lobby server pairs players who queue
// for the same ruleset. The client side: the ruleset list, the queue request with the disc
// fingerprint and mod state, the offer and its answer, the server's refusals as texts, and the
// UDP latency probe to the server's probe endpoint. Main thread (the lobby's pumping thread).
// Results: 0, or -1 on a failed precondition; copies 1 or 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct PsxLobbyRuleset {
    char id[48];
    char label[64];
    char caps_summary[128];
    char game_version[64];
    int32_t max_slots;   // 2 when the server gave none
};

struct PsxLobbyAutomatchFound {
    char handle[64];
    char discord_username[64];
    char country[4];
    char ruleset_id[48];
    char ruleset_label[64];
    int32_t est_rtt_ms;    // -1 unknown
    int32_t accept_secs;   // the copy: seconds left to answer
};

enum {
    PSX_AUTOMATCH_IDLE = 0,
    PSX_AUTOMATCH_QUEUED = 1,
    PSX_AUTOMATCH_FOUND = 2,
    PSX_AUTOMATCH_ACCEPTED = 3,
    PSX_AUTOMATCH_FAILED = 4,
};

// Asks for this game's rulesets once per connection.
int psx_lobby_automatch_request_rulesets(void);
int psx_lobby_automatch_available(void);
int psx_lobby_automatch_ruleset_count(void);
int psx_lobby_automatch_ruleset_get(int index, PsxLobbyRuleset *out);
// ruleset_id null or empty: the first ruleset. mod_exempt: package ids separated by ";" or line
// breaks (null: none).
int psx_lobby_automatch_queue(const char *ruleset_id, int mods_enabled, const char *mod_exempt);
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_state(void);
int psx_lobby_automatch_queued_secs(void);
int psx_lobby_automatch_pool(void);
// In the found state: the offer with the seconds left to answer.
int psx_lobby_automatch_found_get(PsxLobbyAutomatchFound *out);
int psx_lobby_automatch_accept(int accept);
// The failed state with reason (null: "automatch failed").
void psx_lobby_automatch_refuse_local(const char *reason);
const char *psx_lobby_automatch_error(void);
// 1 when the current room came from an automatch offer.
int psx_lobby_automatch_room(void);
// The measured round trip to the probe endpoint, -1 until measured.
int psx_lobby_automatch_rtt_ms(void);
// Tests only: probe answers dropped because they came from another address or port.
uint32_t psx_lobby_automatch_strays_for_test(void);

// What the lobby client calls. An automatch op (its whole JSON text): 1 when taken. An error
// op's code and "retry_secs": 1 when automatch takes it as its refusal (nothing else happens then).
int psx_lobby_automatch_dispatch(const char *op, const char *text, size_t length);
int psx_lobby_automatch_refusal(const char *code, int retry_secs);
// Welcome: idle, rulesets forgotten, probe ended. Joined: the room flag from the state, then
// idle. Room end: idle, room flag cleared. Disconnect: everything back to its start.
void psx_lobby_automatch_on_welcome(void);
void psx_lobby_automatch_on_joined(void);
void psx_lobby_automatch_on_room_end(void);
void psx_lobby_automatch_reset(void);
// The pump's first step: the probe's answers, or its time-out.
void psx_lobby_automatch_pump(void);

// What automatch asks of the lobby client (lobby room). One op text queued, and the outbox
// flushed when flush is set and the WebSocket is open: 1 queued, 0 dropped (outbox full).
int lc_automatch_send(const char *text, int flush);
// Connected with a socket (the upgrade may be pending).
int lc_automatch_connected(void);
const char *lc_automatch_game_name(void);
