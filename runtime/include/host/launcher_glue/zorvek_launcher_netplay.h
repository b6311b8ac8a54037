// The launcher's netplay services: the callback table the lobby clients fill and the
// fixed-size records that cross it. Slot 0 is the user word passed first to every callback; a
// null slot is a service the host does not offer. Launcher thread only.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// A forward declaration is enough here: zorvek_launcher_records.h includes this header before it
// defines the settings record, which in turn holds a launch record by value. The callbacks below
// therefore take settings by pointer only.
struct ZorvekLauncherCSettings;

// The agreed match handed to the game inside the settings record.
// The fields carry the session's start parameters by position; each comment names the
// PsxNetplayConfig field the runtime host copies it into.
struct ZorvekLauncherCNetplayLaunch {
    // Zero in a cleared record, so a settings record that went through no match setup carries no
    // match.
    int32_t valid;
    int32_t local_seat;        // local_slot: the session slot, 0 for the host
    int32_t reserved;          // input_player: -1
    // 63 bytes of text at most besides the terminator, while the bind buffer of create is 96
    // bytes: a copy from one to the other has to be bounded by the smaller size.
    char host_endpoint[64];    // bind: the session's local address
    char guest_endpoint[64];   // peer: the address to dial; empty to wait
    int32_t session_id;
    int32_t input_delay;       // frames
    int32_t prediction;        // 2..16
    // The larger of the base and the seated count. With two seated it is 2, or 3 when the host
    // spectates; with five seated it is 5 either way.
    int32_t player_count;      // slots: 2, or 3 when the host spectates, raised to the seated count
    int32_t seated;            // players: session slots in use
    // Indexed by session slot, not by room seat: slots 0, 1 and 2 in use give 1 + 2 + 4 = 7.
    // seat_table translates a slot to its seat.
    int32_t plan_word;         // occupied_mask: one bit per session slot in use
    int32_t force_input_relay; // server_input_relay
    int32_t option_a, option_b;  // force_turn, rollback
    int32_t reserved_a;        // 0
    int32_t spectator;
    int32_t spectator_slot;    // relay_slot
    int32_t option_c;          // guest_memcard
    int32_t spectators_on;     // host_spectates
    int32_t seat_table_valid;  // has_port_map: 1
    // Holds eight of the nine entries of slot_port. The ninth lies directly behind it in
    // plan_extra, but it is a separate field and must be read by name, not as seat_table[8].
    int32_t seat_table[8];     // slot_port[0..7]: the room seat of each session slot
    int32_t plan_extra;        // slot_port[8]
    int32_t reserved_b;        // 0
    int32_t ice;               // host_relay: the host carries the match
    int32_t reserved_c;        // 0
};

// Text arrays and 32-bit words only, each array a multiple of four bytes long, so there is no
// padding and the offsets are the plain sum of the field sizes.
struct ZorvekLauncherCNetplayLobby {
    // The "lan:" prefix takes four of the 39 usable bytes, which leaves 35 for the rest of a LAN
    // room's id.
    char id[40];               // "lan:%s" for a LAN room
    char name[64];             // "LAN - %s" for a LAN room
    char game[64];             // "PSX" by default
    char version[32];
    int32_t players;
    int32_t max_slots;
    int32_t has_password;
    int32_t latency_ms;        // -1 not measured
    // Keeps country at offset 220. As no value is stored here, it holds whatever the caller's
    // buffer held before, so nothing may depend on it.
    int32_t reserved;          // not written
    char country[4];
    int32_t allow_spectators, max_spectators, spectator_count;
};

struct ZorvekLauncherCNetplayMember {
    int32_t seat;
    char name[64];
    char id[40];
    int32_t ready;
    int32_t is_host;
    int32_t latency_ms;        // -1 unknown
    int32_t is_local;
    int32_t bios_known, retail_bios, open_bios, spectator, memcard_capable, slot1_card, card_offered;
    char country[4];
};

// Shared by chat_get and server_chat_get, so a change to its layout affects the room chat and the
// server chat alike.
struct ZorvekLauncherCNetplayChatMessage {
    char sender[64];
    char account_id[40];
    char extra[40];
    char text[256];
    int32_t is_local;
    int32_t word;
    int32_t sequence;
};

struct ZorvekLauncherCNetplayOnlinePlayer {
    char name[64];
    char account_id[40];
    char country[4];
    char status[64];
    int32_t in_lobby;
    int32_t word;
    int32_t is_self;
};

// The table has a getter for these but no count, so an empty address is how a caller learns that
// an index has no entry.
struct ZorvekLauncherCNetplayLocalAddress {
    char address[64];          // empty: no entry
    char interface_name[64];
};

// automatch_found_get takes no index: there is one such record at a time, not a list.
struct ZorvekLauncherCNetplayFound {
    char id[64];
    char name[64];
    char country[4];
    char text[64];
    int32_t words[2];
};

// Read by index through automatch_ruleset_get; automatch_queue then takes the ruleset by its id
// text, not by that index.
struct ZorvekLauncherCNetplayRuleset {
    char id[48];
    char name[64];
    char description[128];
    char text[48];
    int32_t values[4];
};

struct ZorvekLauncherCNetplayNeedMod {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t builtin;
    uint32_t size;
};

// Starts like the need-mod record, with the same three texts at offsets 0, 96 and 128, but offset
// 192 holds installed here and builtin there. One record can't be read as the other.
struct ZorvekLauncherCNetplayLobbyMod {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char status[96];           // why it is not installed
    int32_t builtin;
    uint32_t size;
    // Text that fills all 191 characters may have been cut in the middle of an entry, so its last
    // entry can't be relied on.
    char feats[192];           // the first 191 characters of the package's features
};

// Takes no user word and serves only to keep the place of a slot. A slot that is to be offered
// needs its real signature first, with the user word in front.
typedef void (*ZorvekLauncherNetplayEmpty)(void);  // a slot this system leaves null

// Slot n stands n pointers after the start; the comments give the slot numbers.
struct ZorvekLauncherCNetplayCallbacks {
    void *user;                                                                     // 0
    const char *(*default_url)(void *u);                                            // 1
    int (*set_lobby_url)(void *u, const char *url);
    int (*connect)(void *u);
    int (*connected)(void *u);
    int (*pump)(void *u);                                                           // 5
    int (*set_player_name)(void *u, const char *name);
    const char *(*player_name)(void *u);
    int (*request_list)(void *u);
    int (*list_count)(void *u);
    int (*list_get)(void *u, int index, ZorvekLauncherCNetplayLobby *out);          // 10
    int (*local_ip)(void *u, char *buf, int size);
    int (*external_ip)(void *u, char *buf, int size);
    // bind: 96 bytes in and out (the endpoint actually used); join's: bind_size bytes in and out.
    int (*create)(void *u, const char *name, char *bind, const char *text, const ZorvekLauncherCSettings *s,
                  int lan_room, int word);
    // bind is overwritten with the endpoint in use, so it must be a writable buffer, never a
    // literal. Unlike create, which assumes 96 bytes, this call is told the size.
    int (*join)(void *u, const char *lobby_id, const char *text, char *bind, int bind_size);
    int (*leave)(void *u);                                                          // 15
    int (*in_lobby)(void *u);
    int (*is_host)(void *u);
    int (*member_count)(void *u);
    int (*member_get)(void *u, int index, ZorvekLauncherCNetplayMember *out);
    // Both arguments are plain ints, so swapping member and seat compiles without a warning.
    int (*move_member)(void *u, int member, int seat);                              // 20
    int (*local_ready)(void *u);
    int (*all_ready)(void *u);
    int (*set_ready)(void *u, int flag);
    // The settings are const here, so the agreed match can't come back through them; fill_launch
    // writes it into a launch record.
    int (*request_start)(void *u, const ZorvekLauncherCSettings *s);
    int (*launch_pending)(void *u);                                                 // 25
    int (*clear_launch_pending)(void *u);
    int (*fill_launch)(void *u, ZorvekLauncherCNetplayLaunch *out);
    int (*local_address_get)(void *u, int index, ZorvekLauncherCNetplayLocalAddress *out);
    int (*kick_member)(void *u, int member);
    const char *(*last_error)(void *u);                                             // 30
    int (*clear_last_error)(void *u);
    int (*input_delay_get)(void *u);
    int (*input_delay_set)(void *u, int frames);
    int (*force_input_relay_get)(void *u);
    int (*force_input_relay_set)(void *u, int flag);                                // 35
    int (*lobby_max_slots)(void *u);
    int (*force_turn_get)(void *u);
    int (*force_turn_set)(void *u, int flag);
    int (*rollback_get)(void *u);
    int (*rollback_set)(void *u, int flag);                                         // 40
    int (*input_prediction_get)(void *u);
    int (*input_prediction_set)(void *u, int frames);
    int (*multitap_analog_get)(void *u);
    int (*multitap_analog_set)(void *u, int flag);
    int (*connecting)(void *u);                                                     // 45
    // From this slot on the entries are filled only with the game record, later than slots 1 to
    // 45. Test for null when calling, not once at start-up.
    int (*need_mods_count)(void *u);
    int (*need_mods_get)(void *u, int index, ZorvekLauncherCNetplayNeedMod *out);
    int (*need_mods_can_transfer)(void *u);
    int (*mod_xfer_start)(void *u);
    int (*mod_xfer_cancel)(void *u);                                                // 50
    // The one slot that returns a float. Calling it through an int-returning type is undefined
    // behaviour.
    float (*mod_xfer_progress)(void *u);
    int (*mod_xfer_failed)(void *u, char *buf, int size);
    ZorvekLauncherNetplayEmpty link_mode_get;
    ZorvekLauncherNetplayEmpty link_active;
    ZorvekLauncherNetplayEmpty link_mode_set;                                       // 55
    int (*push_match_caps)(void *u);
    int (*lobby_mods_count)(void *u);
    int (*lobby_mods_get)(void *u, int index, ZorvekLauncherCNetplayLobbyMod *out);
    int (*lobby_mods_missing)(void *u);
    int (*lobby_mods_download)(void *u);                                            // 60
    int (*lobby_mods_can_download)(void *u);
    ZorvekLauncherNetplayEmpty lobby_mods_download_start;
    ZorvekLauncherNetplayEmpty lobby_mods_download_state;
    int (*seat_move_self)(void *u, int seat);
    int (*seat_swap_request)(void *u, int seat);                                    // 65
    int (*seat_swap_incoming)(void *u, char *name, int size, int *seat);
    int (*seat_swap_respond)(void *u, int accept);
    int (*seat_swap_outgoing)(void *u);
    int (*seat_swap_clear)(void *u);
    int (*allow_spectators_get)(void *u);                                           // 70
    int (*allow_spectators_set)(void *u, int flag);
    int (*lobby_allow_spectators)(void *u);
    int (*lobby_max_spectators)(void *u);
    int (*lobby_spectator_count)(void *u);
    int (*local_is_spectator)(void *u);                                             // 75
    // Unlike the launch record's field of the same name, this takes a flag.
    int (*spectator_slot)(void *u, int flag);
    int (*memcard_offer_set)(void *u, int slot, int flag);
    int (*guest_memcard_get)(void *u);
    int (*guest_memcard_set)(void *u, int choice);
    int (*chat_send)(void *u, const char *text);                                    // 80
    int (*chat_count)(void *u);
    int (*chat_get)(void *u, int index, ZorvekLauncherCNetplayChatMessage *out);
    int (*host_can_spectate)(void *u);
    int (*online_count)(void *u);
    int (*online_get)(void *u, int index, ZorvekLauncherCNetplayOnlinePlayer *out); // 85
    int (*server_chat_send)(void *u, const char *text);
    int (*server_chat_count)(void *u);
    int (*server_chat_get)(void *u, int index, ZorvekLauncherCNetplayChatMessage *out);
    ZorvekLauncherNetplayEmpty name_check;
    int (*account_available)(void *u);                                              // 90
    int (*account_login_begin)(void *u);
    int (*account_state)(void *u);
    const char *(*account_handle)(void *u);
    const char *(*account_username)(void *u);
    const char *(*account_error)(void *u);                                          // 95
    int (*account_sign_out)(void *u);
    int (*account_set_handle)(void *u, const char *handle);
    int (*chat_report)(void *u, const char *const *lines, int count, const char *a, const char *b);
    int (*set_blocks)(void *u, const char *blocked);
    int (*list_scope_set)(void *u, int scope);                                      // 100
    int (*automatch_available)(void *u);
    int (*automatch_ruleset_count)(void *u);
    int (*automatch_ruleset_get)(void *u, int index, ZorvekLauncherCNetplayRuleset *out);
    int (*automatch_queue)(void *u, const char *ruleset_id);
    int (*automatch_cancel)(void *u);                                               // 105
    int (*automatch_state)(void *u);
    int (*automatch_queued_secs)(void *u);
    int (*automatch_pool)(void *u);
    int (*automatch_found_get)(void *u, ZorvekLauncherCNetplayFound *out);
    int (*automatch_accept)(void *u, int flag);                                     // 110
    const char *(*automatch_error)(void *u);
    // These four null slots, 112 to 115, hold room_max_players at 116. Dropping one would shift
    // each later service by a pointer.
    ZorvekLauncherNetplayEmpty connection_type_count;
    ZorvekLauncherNetplayEmpty connection_type_name;
    ZorvekLauncherNetplayEmpty connection_type_get;
    ZorvekLauncherNetplayEmpty connection_type_set;                                 // 115
    int (*room_max_players)(void *u, int flag, int player_count);
    // Compare with > 0: a negative answer is also non-zero, so a plain truth test would take
    // unknown for allowed.
    int (*rollback_allowed_for)(void *u, int player_count);  // 1 allowed, 0 not, negative unknown
    int (*ingest_launch)(void *u, const char *text, char *err, int err_size);
    int (*relay_host_get)(void *u);
    int (*relay_host_set)(void *u, int flag);                                       // 120
    int (*relay_status)(void *u, char *buf, int size);
    ZorvekLauncherNetplayEmpty local_can_launch;
    int (*relay_via_ice_get)(void *u);
    int (*relay_via_ice_set)(void *u, int flag);                                    // 124
};

}  // extern "C"

// Three words and two 64-byte texts make 140 bytes, and 27 more words bring it to 248.
static_assert(sizeof(ZorvekLauncherCNetplayLaunch) == 248, "launch record");
// 140 bytes plus 15 words. This catches a field moved across the seat table, which would leave the
// total size unchanged.
static_assert(offsetof(ZorvekLauncherCNetplayLaunch, seat_table) == 200, "launch record");
static_assert(sizeof(ZorvekLauncherCNetplayLobby) == 236 && offsetof(ZorvekLauncherCNetplayLobby, country) == 220,
              "lobby record");
static_assert(sizeof(ZorvekLauncherCNetplayNeedMod) == 200, "need-mod record");
// 1000 bytes with 64-bit pointers. The total catches a slot added or removed, but not one of each,
// hence the single slots checked below. Two neighbours swapped between those points still compile,
// so keep the order by hand.
static_assert(sizeof(ZorvekLauncherCNetplayCallbacks) == 125 * sizeof(void *), "user word and 124 slots");
static_assert(offsetof(ZorvekLauncherCNetplayCallbacks, in_lobby) == 16 * sizeof(void *), "slot 16");
static_assert(offsetof(ZorvekLauncherCNetplayCallbacks, room_max_players) == 116 * sizeof(void *), "slot 116");
static_assert(offsetof(ZorvekLauncherCNetplayCallbacks, rollback_allowed_for) == 117 * sizeof(void *), "slot 117");
// Together with the size of 125 pointers this proves that slot 124 is the last one.
static_assert(offsetof(ZorvekLauncherCNetplayCallbacks, relay_via_ice_set) == 124 * sizeof(void *), "slot 124");
