// The lobby client's connectivity families: ICE signals and their queue, the ICE hand-over at
// launch, TURN credentials, the host relay and host-side ICE, the host-endpoint advertisement,
// the round-trip probes with member latency, and the room's LAN beacon. Each keeps file-static
// state of its own beside the client record; everything runs on the pumping thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

struct ZNetHostIce;
struct ZNetIceAgent;
struct PsxLobbyIceHubPeer;
struct PsxLobbyTurnCredentials;

// The lobby's clocks: monotonic milliseconds (the library's clock, which tests replace with
// znet_os_set_test_clock) and wall-clock seconds.
uint64_t lc_now_ms(void);
int64_t lc_wall_s(void);
// Null restores the system's wall clock.
void lc_set_wall_clock_for_test(int64_t (*now_s)(void));
// The built-in public STUN server in place of the one the program names (null host: that one).
void lc_set_builtin_stun_for_test(const char *host, uint16_t port);
const char *lc_builtin_stun_host(void);
uint16_t lc_builtin_stun_port(void);

// Members (lobby_signals.cpp): the first member with that player id (index), or -1.
int lc_member_index(const char *player_id);
// The first member with a non-empty player id other than the local player; null when none.
const char *lc_first_other_member(void);

// Signals (lobby_signals.cpp).
void lc_on_signal(const nlohmann::json &msg);
// Writes one "signal" op to the player (empty: the whole room): 0, or -1 when it cannot go.
int send_signal_to(const char *player_id, int type, int flag, const char *text);
// The one peer own signals go to; empty when it is not known (then the whole room).
const char *lc_signal_target(void);
// The launch-time flag: set by an accepted launch; the waiting-room probes stay off meanwhile.
void lc_set_launch_time(int on);
int lc_launch_time(void);
int lc_signal_accept(void);
// Signals refused because they did not come from the expected peer.
uint32_t lc_signal_foreign_drops(void);
// The connection's signal state forgotten (queue empty, acceptance off, counts zero).
void lc_signals_reset(void);

// The ICE hand-over (lobby_ice_handover.cpp): prepared at a launch that relays over ICE; 1 when
// the launch may be accepted, 0 when it was refused ("ice_not_connected" set).
int lc_ice_handover_prepare(void);
// Destroys a pending hand-over older than 60000 ms.
void lc_ice_handover_expire(void);
// The takers and the error text behind psx_lobby_ice_take_hub and its neighbours.
int lc_ice_take_hub(PsxLobbyIceHubPeer *out, int n);
ZNetIceAgent *lc_ice_take_guest_agent(void);
const char *lc_ice_launch_error(void);

// TURN credentials (lobby_turn.cpp): the record (cleared first once expired; never null) and
// the request of psx_lobby_request_turn_credentials.
const PsxLobbyTurnCredentials *lc_turn_record(void);
int lc_turn_request(void);
void lc_on_turn_credentials(const nlohmann::json &msg);
// "get_turn_credentials" after "welcome", marked in flight.
void lc_turn_request_after_welcome(void);
int lc_turn_in_flight(void);

// Host relay and host-side ICE (lobby_host_relay.cpp): pump steps 2 and 3.
void lc_host_relay_pump(void);
// Whether the room has the host relay run now (on the host it holds the game port).
int lc_host_relay_runs(void);
void lc_host_ice_pump(void);
// The host-side ICE object; null before the first pump or after a disconnect.
ZNetHostIce *lc_host_ice(void);
// A host-side ICE signal (types 131..136) from a member.
void lc_host_ice_signal(const char *from, int type, int flag, const char *text);
// The op sender of both objects: -1 unless connected and in a room; else 0.
int host_relay_send(const char *text);
// Disconnect: the relay leaves its port mapping, every agent and the host-side ICE object go.
void lc_host_relay_disconnect(void);

// Host-endpoint advertisement (lobby_advertise.cpp).
void lc_advertise_start(void);
void lc_advertise_pump(void);
void lc_advertise_stop(void);

// Round-trip probes (lobby_rtt.cpp, lobby_ice_rtt.cpp, lobby_list_rtt.cpp).
void lobby_rtt_store_for_peer(const char *player_id, int rtt_ms);
void lc_rtt_on_report(const char *from, const char *text);
void lobby_rtt_ensure(void);
void lc_rtt_close(void);
void lc_rtt_pump(void);
void lc_ice_rtt_pump(void);
int lobby_ice_rtt_close(void);
// The ICE probe's peer, empty while none is open.
const char *lc_ice_rtt_peer(void);
// The probe's agents gather on this address in place of this machine's first (null: that one).
void lc_set_ice_rtt_bind_for_test(const char *address);
void lobby_list_rtt_start(int force);
void lc_list_rtt_on_list(const nlohmann::json &msg);
void lc_list_rtt_pump(void);
void lc_list_rtt_close(void);
// The connection's list and its times forgotten.
void lc_list_rtt_forget(void);
// The listener heard new beacons: a pass starts when none runs and a room has no time.
void lc_list_rtt_beacons_heard(void);
// The room's round trip in list order, -1 unknown; the pings of this connection's passes.
int lc_list_rtt_ms(int index);
// The room's round trip by its id, -1 when unknown.
int lc_list_rtt_ms_of(const char *lobby_id);
// psx_lobby_request_list: the next list re-measures every room.
void lc_list_rtt_remeasure_next(void);
uint32_t lc_list_rtt_pings_sent(void);

// The room's LAN beacon (lobby_beacon.cpp).
void lobby_lan_beacon_publish_update(void);
void lc_beacon_pump(void);
// Opens the listener when needed and reads what waits: the beacons accepted.
int lc_beacon_listen(void);
void lc_beacon_withdraw(void);
void lc_beacon_close_all(void);
// The listener's address for a room heard in the last 5000 ms: 1 when copied.
int lc_beacon_lookup(const char *room, char *out, size_t size);

// What the families do when the room changes (created, joined, left, removed) and when the
// connection resets: the hand-over discarded, probes and beacons closed, latencies unknown.
void lc_conn_room_changed(void);
void lc_conn_reset(void);
// An accepted launch stops the waiting-room work.
void lc_conn_launch_accepted(void);
// Pump step 8: the periodic work of the families.
void lc_conn_pump_periodic(void);
