// Room host/lobby (runtime/host/lobby): the launcher's netplay services, the callbacks of the
// launcher's netplay table. Each takes the table's user word first and ignores it. They work on
// the online lobby client, and the LAN room where the launcher picked one. Launcher (main) thread.
#pragma once
#include <string>

#include "zorvek_launcher_netplay.h"

// Connection, identity, room list and last error.
const char *ae_np_default_url(void *u);
int ae_np_set_lobby_url(void *u, const char *url);
int ae_np_connect(void *u);
int ae_np_connected(void *u);
int ae_np_connecting(void *u);
int ae_np_pump(void *u);
int ae_np_set_player_name(void *u, const char *name);
const char *ae_np_player_name(void *u);
int ae_np_request_list(void *u);
int ae_np_list_count(void *u);
int ae_np_list_get(void *u, int index, ZorvekLauncherCNetplayLobby *out);
int ae_np_list_scope_set(void *u, int scope);
const char *ae_np_last_error(void *u);
int ae_np_clear_last_error(void *u);

// This machine's addresses (the up interfaces' IPv4 ones, loopback left out; "Unavailable" when
// none), the external one a public service answers, and the online room's status line.
int ae_np_local_ip(void *u, char *buf, int size);
int ae_np_local_address_get(void *u, int index, ZorvekLauncherCNetplayLocalAddress *out);
int ae_np_external_ip(void *u, char *buf, int size);
int ae_np_relay_status(void *u, char *buf, int size);

// The account client forwarded; the room chat and the server chat (texts cleaned: at most 255
// bytes, line breaks as spaces, other control bytes dropped), chat reports and blocks, online
// only; the players on the lobby server in every mode, none while it is not connected (word 1
// for a player who hosts).
int ae_np_account_available(void *u);
int ae_np_account_login_begin(void *u);
int ae_np_account_state(void *u);
const char *ae_np_account_handle(void *u);
const char *ae_np_account_username(void *u);
const char *ae_np_account_error(void *u);
int ae_np_account_sign_out(void *u);
int ae_np_account_set_handle(void *u, const char *handle);
int ae_np_chat_send(void *u, const char *text);
int ae_np_chat_count(void *u);
int ae_np_chat_get(void *u, int index, ZorvekLauncherCNetplayChatMessage *out);
int ae_np_server_chat_send(void *u, const char *text);
int ae_np_server_chat_count(void *u);
int ae_np_server_chat_get(void *u, int index, ZorvekLauncherCNetplayChatMessage *out);
int ae_np_online_count(void *u);
int ae_np_online_get(void *u, int index, ZorvekLauncherCNetplayOnlinePlayer *out);
int ae_np_chat_report(void *u, const char *const *lines, int count, const char *reason, const char *note);
int ae_np_set_blocks(void *u, const char *blocked);

// Automatch through the online lobby: -1 (or 0 available) in a LAN mode or while not connected.
int ae_np_automatch_available(void *u);
int ae_np_automatch_ruleset_count(void *u);
int ae_np_automatch_ruleset_get(void *u, int index, ZorvekLauncherCNetplayRuleset *out);
int ae_np_automatch_queue(void *u, const char *ruleset_id);
int ae_np_automatch_cancel(void *u);
int ae_np_automatch_state(void *u);
int ae_np_automatch_queued_secs(void *u);
int ae_np_automatch_pool(void *u);
int ae_np_automatch_found_get(void *u, ZorvekLauncherCNetplayFound *out);
int ae_np_automatch_accept(void *u, int accept);
const char *ae_np_automatch_error(void *u);

// Match preferences: every setter answers 0 and publishes a hosted room's options.
int ae_np_input_delay_get(void *u);
int ae_np_input_delay_set(void *u, int frames);
int ae_np_input_prediction_get(void *u);
int ae_np_input_prediction_set(void *u, int frames);
int ae_np_rollback_get(void *u);
int ae_np_rollback_set(void *u, int flag);
int ae_np_force_turn_get(void *u);
int ae_np_force_turn_set(void *u, int flag);
int ae_np_force_input_relay_get(void *u);
int ae_np_force_input_relay_set(void *u, int flag);
int ae_np_multitap_analog_get(void *u);
int ae_np_multitap_analog_set(void *u, int flag);
int ae_np_relay_host_get(void *u);
int ae_np_relay_host_set(void *u, int flag);
int ae_np_relay_via_ice_get(void *u);
int ae_np_relay_via_ice_set(void *u, int flag);
int ae_np_push_match_caps_cb(void *u);

// The room's mods and the ones this player lacks (no mod transfer in this system).
int ae_np_lobby_mods_count(void *u);
int ae_np_lobby_mods_get(void *u, int index, ZorvekLauncherCNetplayLobbyMod *out);
int ae_np_lobby_mods_missing(void *u);
int ae_np_lobby_mods_download(void *u);
int ae_np_lobby_mods_can_download(void *u);
int ae_np_need_mods_count(void *u);
int ae_np_need_mods_get(void *u, int index, ZorvekLauncherCNetplayNeedMod *out);
int ae_np_need_mods_can_transfer(void *u);
int ae_np_mod_xfer_start(void *u);
int ae_np_mod_xfer_cancel(void *u);
float ae_np_mod_xfer_progress(void *u);
int ae_np_mod_xfer_failed(void *u, char *text, int size);

// Once before the launcher reopens after a match: no pending launch, no session BIOS, not
// ready, the lobby's launch state cleared and its waiting-room probes resumed; a LAN room's
// started flag cleared and its socket reopened by the next pump. The mode and the room stay.
void ae_np_prepare_lobby_rematch(void);
// Back from a match automatch made: there is no host to rematch with, so its room is left.
void ae_np_leave_automatch_room(void);

// An outside launcher's question (a JSON file at query_path) answered into query_path + ".answer",
// published whole: 0 written, 1 not (the program's exit status). settings must not be null;
// own_disc_path is the disc this program would play (may be empty).
int ae_np_answer_query(const char *query_path, const ZorvekLauncherCSettings *settings, const char *own_disc_path);
// value appended to text as a JSON string; bytes below 0x20 become spaces.
void ae_np_json_escaped(std::string &text, const char *value);

// Room members, readiness, seats, spectators and memory-card offers (np_members.cpp).
int ae_np_member_count(void *u);
int ae_np_member_get(void *u, int index, ZorvekLauncherCNetplayMember *out);
int ae_np_move_member(void *u, int from, int to);
int ae_np_local_ready(void *u);
int ae_np_all_ready(void *u);
int ae_np_set_ready(void *u, int ready);
int ae_np_kick_member(void *u, int seat);
int ae_np_seat_move_self(void *u, int to);
int ae_np_seat_swap_request(void *u, int target);
int ae_np_seat_swap_incoming(void *u, char *name, int size, int *seat);
int ae_np_seat_swap_respond(void *u, int accept);
int ae_np_seat_swap_outgoing(void *u);
int ae_np_seat_swap_clear(void *u);
int ae_np_allow_spectators_get(void *u);
int ae_np_allow_spectators_set(void *u, int allow);
int ae_np_lobby_allow_spectators(void *u);
int ae_np_lobby_max_spectators(void *u);
int ae_np_lobby_spectator_count(void *u);
int ae_np_local_is_spectator(void *u);
int ae_np_spectator_slot(void *u, int index);
int ae_np_host_can_spectate(void *u);
int ae_np_memcard_offer_set(void *u, int has_card, int share);
int ae_np_guest_memcard_get(void *u);
int ae_np_guest_memcard_set(void *u, int allow);
