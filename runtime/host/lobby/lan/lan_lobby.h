// The LAN lobby: one room described by one record (AeLanLobbyState), kept in the shared room
// file of the state folder by a host and a same-machine guest, in memory by a remote guest; the
// KVEL text datagrams over IPv4 UDP that carry it between launchers; seating by player id; and
// the host's and guest's state machine, pumped once per launcher frame. Main thread only.
//
// What the launcher's netplay services call:
//   ae_np_lan_host_open      become the host of a room (socket bound, room file written)
//   ae_np_lan_guest_join     join a room on another machine (probe, JOIN, first answer)
//   ae_np_lan_same_machine_join   join a room of another launcher here, through the room file
//   ae_np_lan_udp_pump       one pass of the host's or the remote guest's work
//   ae_np_lan_host_start     the host's start order (UPDATE with started, then START, repeated)
//   ae_np_lan_leave          leave the room in whatever role (KICK every guest, or LEAVE)
//   ae_np_lan_role, ae_np_lan_read_state, ae_np_lan_guest_start_order   the state
//
// Password without its text on the wire: the host's PONG carries "nonce:<32 hex>"; this
// guest's JOIN then carries "hmac:" and the HMAC-SHA256, keyed with the room's password digest,
// of the nonce, "\n" and its player id. Seat tokens: an admitted guest is sent
// "KVEL7 SEAT\n<id>\n<32 hex>\n" and appends "token:<hex>" to its JOINs; a seat that showed
// its token takes JOINs only from its bound address, or from another one with the token.
#pragma once
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>

// ---- The room record and its file (lan_file.cpp) ----

struct AeLanLobbyState {
    std::string room_name;
    std::string game_name;
    std::string endpoint;    // "address:port" guests send to; empty: no room
    std::string host_name;   // mirror of the host seat's name
    std::string peer_name;   // mirror of the first other occupied seat's name
    std::string password;    // host and file: the digest (64 hex) or empty; remote guest: the typed text
    bool started = false;
    int32_t host_seat = 0;
    int32_t seat_count = 2;  // 2..8
    uint32_t session_id = 1; // never 0
    std::string seat_names[8];
    std::string seat_ids[8];
    std::string match_caps_json;
};

enum { AE_LAN_MAX_SEATS = 8 };

// "<state folder>/netplay_lan_lobby.txt": the room file a user's launchers share.
std::string ae_np_lan_file(void);
// The current room: the remote guest's copy, else the room file. True when a record was read and
// its endpoint is non-empty; a file that cannot be read leaves out untouched.
bool ae_np_lan_read_state(AeLanLobbyState *out);
// Stores the normalised record: the remote guest's copy, else the room file, published whole with
// mode 0600 and only when its bytes change. False when the file could not be written.
bool ae_np_lan_write_state(const AeLanLobbyState &in);
// Seat count into 2..8, host seat into the seats, the two mirror names from the seats.
void ae_np_lan_sync_legacy_names(AeLanLobbyState &s);
// The file's text of a record (normalised first) and a record from such a text; the parse is true
// when the endpoint is non-empty.
std::string ae_np_lan_format_state(const AeLanLobbyState &in);
bool ae_np_lan_parse_state(const std::string &text, AeLanLobbyState *out);
// The lower-case hexadecimal SHA-256 of a password; empty for an empty one.
std::string ae_np_lan_password_digest(const std::string &password);
// Removes the room file when this process still hosts; registered at process exit.
void ae_np_lan_atexit_cleanup(void);

// The storage role flags: remote selects the memory copy; hosting marks the file as ours.
bool ae_np_lan_remote(void);
void ae_np_lan_set_remote(bool remote);
bool ae_np_lan_hosting(void);
void ae_np_lan_set_hosting(bool hosting);
// The remote guest's copy of the host's record.
AeLanLobbyState &ae_np_lan_remote_state(void);

// Tests and benchmarks: the room file's publications since the process began, and a writer that
// takes the record's text in place of the file's comparison and publication (null restores them).
uint64_t ae_np_lan_file_writes(void);
void ae_np_lan_set_file_writer_for_test(bool (*writer)(const std::string &path, const std::string &text));

// ---- Seating (lan_seats.cpp) ----

// Seats a player by id: its seat when already seated (renamed), else the lowest free seat that is
// not the host's; -1 for an empty id, the host's own id or a full room.
int ae_np_lan_seat_guest(AeLanLobbyState &room, const char *id, const char *name);
// The name to show for a seat, unique in the room ("Ann (2)", "Player" for none).
std::string ae_np_lan_unique_display_name(const AeLanLobbyState &room, const char *wanted, int except_seat);
int ae_np_lan_find_slot_by_id(const AeLanLobbyState &room, const char *id);
int ae_np_lan_find_guest_slot_by_name(const AeLanLobbyState &room, const char *name);

// ---- The datagrams (lan_wire.cpp) ----

// Buffers of the receivers: the lobby socket, the join's first answer, the PONG.
enum { AE_LAN_RECV_MAX = 8447, AE_LAN_ANSWER_MAX = 2559, AE_LAN_PONG_MAX = 63 };

// The host part (1..63 characters before the last ':') and the port (7777 when missing or
// outside 1..65535) of an endpoint.
bool ae_np_lan_endpoint_host(const std::string &endpoint, char out[64]);
int ae_np_lan_endpoint_port(const std::string &endpoint);
// The endpoint as a dotted IPv4 address and port (0.0.0.0, a host bound to every address of this
// machine, as 127.0.0.1); false for a name or an invalid host part.
bool ae_np_lan_endpoint_addr(const std::string &endpoint, sockaddr_in *out);
// This process's player id: the online lobby's when it has one, else a random 36-character id.
const char *ae_np_lan_local_player_id(void);
// Tests: the next call makes a new id (a forked process is another player).
void ae_np_lan_forget_player_id_for_test(void);
// "kvel1-%08x-%04x" of an older peer's address and port.
std::string ae_np_lan_legacy_id(const sockaddr_in &from);

// Per-seat records carried by the version 4 and 5 UPDATEs.
struct AeLanSeatBios {
    int32_t present, prefer_openbios, can_openbios, can_scph1001;
    uint32_t retail_crc;
};
struct AeLanSeatMemcard {
    int32_t present, has_card, share;
};
// The match settings a host announces and a guest takes from START.
struct AeLanMatchSettings {
    int32_t input_delay = 6;        // 2..20
    int32_t input_prediction = 10;  // 2..16
    int32_t rollback = 1;
    int32_t guest_memcard = 0;      // host: guests' cards allowed
    int32_t content_negotiation = 0;
};
// The local offers a JOIN's appendix carries.
struct AeLanLocalOffer {
    int32_t bios_present, prefer_openbios, can_openbios, can_scph1001;
    uint32_t retail_crc;
    int32_t card_present, has_card, share;
};

int ae_np_lan_format_beacon(char out[768], const AeLanLobbyState &room, const AeLanMatchSettings &settings);
// The three lines of a version-3 JOIN into buf[448]; *len its length.
void ae_np_lan_format_join(char buf[448], int *len, const char *id, const char *name, const char *password_line);
// Appends the BIOS-and-card lines while the text is shorter than 448 bytes.
void ae_np_lan_append_bios_join(char buf[448], int *len, const AeLanLocalOffer &offer);
// The three UPDATE versions of a room (3, 4, 5: buffers 1536, 2048, 2304).
std::string ae_np_lan_format_update(int version, const AeLanLobbyState &room, const AeLanSeatBios bios[8],
                                    const AeLanSeatMemcard cards[8], bool guest_memcard);
std::string ae_np_lan_format_mods(const AeLanLobbyState &room);

// A START order: what the host sends each guest and a guest takes from it.
struct AeLanStartOrder {
    uint32_t session_id;
    AeLanMatchSettings settings;
    std::string bios_token;    // "openbios" or "scph1001"
    uint32_t bios_crc;
    int32_t memcard_active;
    std::string options_json;  // non-empty: "KVEL6 START"
};
std::string ae_np_lan_format_start(const AeLanStartOrder &order, bool content_negotiation);

// UPDATE bodies of versions 2 and 3 (the text after the verb line) into a prepared record: 0, or
// -1 with the record untouched for a missing line.
int ae_np_lan_parse_kvel2_update(char *body, AeLanLobbyState *out);
int ae_np_lan_parse_kvel3_update(char *body, AeLanLobbyState *out);
// Versions 4 and 5: the record, the per-seat records and (5) the card-allow flag; 0 or -1, and
// nothing is written on -1.
int ae_np_lan_parse_kvel4_update(const char *body, AeLanLobbyState *room, AeLanSeatBios bios[8]);
int ae_np_lan_parse_kvel5_update(const char *body, AeLanLobbyState *room, AeLanSeatBios bios[8],
                                 AeLanSeatMemcard cards[8], int32_t *card_allow);

// A JOIN's fields; the appendix keeps its lines apart and reads none beyond the datagram.
struct AeLanJoin {
    int version;              // 3 or 1
    std::string id, name, password_line;
    bool has_appendix;
    bool bios_ok;             // preferred image line and the two ability lines present and valid
    int32_t prefer_openbios, can_openbios, can_scph1001;
    uint32_t crc;
    bool card_ok;
    int32_t has_card, share;
    std::string token;        // "token:<hex>" after the appendix, without its key
};
// 0, or -1 for a datagram that lacks a line the JOIN needs.
int ae_np_lan_parse_join(const char *datagram, size_t length, AeLanJoin *out);
// The proof of line 3: "hmac:" and HMAC-SHA256(digest, nonce "\n" id) in hex.
std::string ae_np_lan_join_proof(const std::string &digest, const std::string &nonce, const std::string &id);

// Match options a guest takes from START: 0 when taken, -1 for a datagram to drop.
int ae_np_lan_parse_start(const char *datagram, size_t length, bool content_negotiation, AeLanStartOrder *out,
                          bool *session_only);

// The general host:port parser of the runtime's netplay start report: 0, or -1.
int netplay_hostport_addr(const char *text, sockaddr_in *out);

// ---- The rooms discovered (lan_rooms.cpp) ----

struct AeLanRoom {
    char key[64];          // "address:port": the beacon's sender and its endpoint's port, or the file's endpoint
    char name[64], game[64];
    int32_t players, max_seats, has_password;
    int32_t latency_ms;    // browse to beacon; 0 the own room, -1 not measured
    int32_t input_delay, input_prediction, rollback;
    uint32_t session_id, seen_ms;
};
// A BEACON datagram from a sender as a room record; false for another datagram or one that lacks
// one of its six first lines.
bool ae_np_lan_room_from_beacon(const char *text, size_t len, const sockaddr_in &from, AeLanRoom *out);
// Overwrites the record of the same key, else appends, else (16 held) replaces the oldest.
void ae_np_lan_rooms_insert(const AeLanRoom &room);
// Drops the rooms not heard from for more than 8000 ms.
void ae_np_lan_rooms_expire(void);
int ae_np_lan_rooms_count(void);
const AeLanRoom &ae_np_lan_rooms_get(int index);
const AeLanRoom *ae_np_lan_rooms_find(const std::string &key);
// The list refreshed: a host browses and lists its own room; a launcher in no room browses and,
// when no beacon names it, lists the room of the room file with no latency; a guest nothing.
void ae_np_lan_rescan(void);
// BROWSE to the broadcast address at the ports 7777..7808 (unless a browse runs), and the pump of
// its answers, which ends the browse when the window has passed.
void ae_np_lan_browse_start(uint32_t window_ms);
void ae_np_lan_browse_pump(void);
bool ae_np_lan_browsing(void);
void ae_np_lan_file_promote_without_rtt(void);
// Tests: the browse's one destination in place of the broadcast (null restores it), and the list
// and browse reset.
void ae_np_lan_set_browse_addr_for_test(const sockaddr_in *to);
// Benchmarks: the running browse's socket descriptor, -1 without a browse.
int ae_np_lan_browse_fd_for_test(void);
void ae_np_lan_rooms_reset_for_test(void);

// ---- Chat (lan_chat.cpp) ----

// One chat line; texts cut to fit.
struct AeLanChatEntry {
    char sender_id[48];
    char sender_name[64];
    char text[256];
    int32_t system;   // 1: the host's announcement (a join, a leave, a kick)
};
// Appends a line, over the oldest when 64 are held; a line that is not a system line passes
// through the chat filter. A null id or name counts as empty.
void ae_np_lan_chat_push(const char *sender_id, const char *sender_name, const char *text, bool system);
// Host: "NAME WHAT" (at most 223 characters) as a system line here and at every guest.
void ae_np_lan_chat_announce(const char *name, const char *what);
// The local player's line: the host keeps it and sends it to every guest, a guest sends it to
// its host, which relays it. False for a text empty once cleaned, or when not in a room.
bool ae_np_lan_chat_send(const char *text);
// The ring, line 0 the oldest; a line's stable number counts the lines dropped before it.
int ae_np_lan_chat_count(void);
const AeLanChatEntry &ae_np_lan_chat_line(int i);
uint64_t ae_np_lan_chat_number(int i);
uint64_t ae_np_lan_chat_seq(void);
// A new room's chat: no line held, the next one numbered after every line ever pushed.
void ae_np_lan_chat_empty(void);
// Tests: the ring and its counters back to their start.
void ae_np_lan_chat_reset(void);
// A chat text as the host takes it: at most 255 bytes, carriage returns and line feeds as
// spaces, other bytes below 0x20 dropped.
std::string ae_np_lan_chat_clean(const char *text, size_t len);

// ---- Seat moves and swaps (lan_swap.cpp) ----

struct AeLanSwapState {
    bool incoming;          // someone asks for the local player's seat
    char from_id[48];
    char from_name[64];
    int32_t from_seat;      // -1 at start
    int32_t outgoing;       // own request: 0 none, 1 waiting, 2 swapped, -1 refused or failed
};
// The state; a request unanswered for 10 s has turned -1.
const AeLanSwapState &ae_np_lan_swap_state(void);
void ae_np_lan_swap_tick(void);
// An answered request (2 or -1) back to 0.
void ae_np_lan_swap_clear_answered(void);
// Host: swaps two seats with their players' addresses and records and publishes the room; true
// when the room was written.
bool ae_np_lan_swap_seats(int a, int b);
// Host: the answer of a swap question; the requester learns the result.
void ae_np_lan_host_seat_answer(const char *answerer_id, const char *requester_id, bool accept);
// The local player to a free seat: the host moves at once (0, -1 for a taken seat or the host's
// own), a guest asks its host (0 when sent).
int ae_np_lan_seat_move_self(int seat);
// The local player asks for a seat: the host asks its guest, a guest asks its host; -1 while a
// request waits or when it cannot be sent.
int ae_np_lan_swap_request(int seat);
// The answer to the question asked of the local player: 0 given, -1 none asked or not sent.
int ae_np_lan_swap_answer(bool accept);
// Host: SWAPANS datagrams dropped (no such question, not from the asked guest, too late).
uint64_t ae_np_lan_dropped_swap_answers(void);
// Host: the room's updates (MODS, UPDATE 3, 4, 5) to every guest.
void ae_np_lan_send_update_to_peers(const AeLanLobbyState &room);
// Host: a guest removed (KICK to it, the updates to the others, "was kicked." announced): 0, or
// -1 for the host's seat, an empty seat, a seat outside the room or a failed write.
int ae_np_lan_host_kick(int seat);
// Guest: the host's permission for guests' cards as last received (1 until an update says).
int32_t ae_np_lan_guest_memcard_allow(void);
// The local card offer changed: a host sends the updates, a guest its MEMCARD.
void ae_np_lan_memcard_offer_changed(void);

// ---- The state machine (lan_host.cpp, lan_guest.cpp, lan_pump.cpp) ----

enum AeLanRole { AE_LAN_NONE = 0, AE_LAN_HOST = 1, AE_LAN_SAME_MACHINE_GUEST = 2, AE_LAN_REMOTE_GUEST = 3 };

struct AeLanHostOpen {
    std::string room_name, game_name, endpoint, password, display_name;
};
// 0 hosting; -4 when the port cannot be bound or the room file cannot be written.
int ae_np_lan_host_open(const AeLanHostOpen &open);
// The reachability probe: PING to the endpoint, 0 when a PONG came within 750 ms (its nonce kept
// for the proof of the next JOIN), else -3.
int ae_np_lan_probe(const std::string &endpoint);
// 0 seated; -1 full or not seated; -2 wrong password; -3 host not reachable. Blocks up to 750 ms
// for the probe and 1000 ms for the answer, polling every 5 ms.
int ae_np_lan_guest_join(const std::string &endpoint, const std::string &password, const std::string &display_name);
// A room of another launcher on this machine, joined through the room file: 0 seated, -1 full
// or the file not written, -2 wrong password; 1 when the file holds no room at that endpoint
// (or this process hosts it), for the caller to join over the network. The room stays in the
// file; the guest's pump pulses the host like a remote guest's, so that the host knows where to
// send its start order (probe first: the pulses prove the password over the PONG's nonce).
int ae_np_lan_same_machine_join(const std::string &endpoint, const std::string &password,
                                const std::string &display_name);
// Host: sets started, raises the session id, writes the room, sends the updates and one START to
// each guest, and answers a seated guest's pulse with them again for up to 2000 ms. The order's
// session id is the new one on return. 0, or -1 when not hosting or the room cannot be written.
int ae_np_lan_host_start(AeLanStartOrder *order);
// True while a started host still answers pulses with its START.
bool ae_np_lan_host_start_window_open(void);
void ae_np_lan_udp_pump(void);
// One received datagram of size bytes (at most AE_LAN_RECV_MAX) handled as the pump handles it;
// false when it ended the guest's role.
bool ae_np_lan_receive(const char *data, size_t size, const sockaddr_in &from);
void ae_np_lan_leave(void);
// Closes the LAN socket (the match takes its port); the next pump opens it again.
void ae_np_lan_udp_close(void);
// After a match: a host's socket open again on the room's port and its room sent to the guests
// it knows; a remote guest's socket open again and its next pump's announcement due (its seat
// token keeps its seat). A guest through the room file has nothing to reopen.
void ae_np_lan_reopen_after_match(void);
// A same-machine guest finds its seat in the room file again (by id, its seat, its name); false,
// with the role ended and the file untouched, when it was dropped. Other roles: in a room.
bool ae_np_lan_same_machine_check(void);
AeLanRole ae_np_lan_role(void);
int ae_np_lan_my_slot(void);
// A guest's last START (0 for the session id when none came).
const AeLanStartOrder &ae_np_lan_guest_start_order(void);
void ae_np_lan_set_match_settings(const AeLanMatchSettings &settings);
const AeLanMatchSettings &ae_np_lan_match_settings(void);
void ae_np_lan_set_local_offer(const AeLanLocalOffer &offer);
const AeLanSeatBios &ae_np_lan_slot_bios(int seat);
const AeLanSeatMemcard &ae_np_lan_slot_memcard(int seat);
// The socket's port, 0 when closed.
int ae_np_lan_udp_local_port(void);

// Host counters: JOINs naming a token seat dropped for coming from another address without the
// token; JOINs refused for their password or proof.
uint64_t ae_np_lan_dropped_seat_joins(void);
uint64_t ae_np_lan_refused_joins(void);

// The lobby's millisecond clock.
uint32_t ae_np_lan_now_ms(void);
// Tests: the millisecond clock (null: psx_host_mono_ms), the beacon's destination (null: the
// broadcast address at the room's port), and a full reset of the module's state.
void ae_np_lan_set_clock_for_test(uint64_t (*now_ms)(void));
// Tests in processes of their own: the next room this process hosts takes fd, a UDP socket the
// test bound to a port of the system's choice, as its lobby socket instead of binding one.
void ae_np_lan_adopt_socket_for_test(int fd);
void ae_np_lan_set_beacon_addr_for_test(const sockaddr_in *to);
void ae_np_lan_reset_for_test(void);
// Tests and the fuzz target: a remote guest of the host at endpoint, seated at seat, without a join.
void ae_np_lan_set_remote_guest_for_test(const std::string &endpoint, int seat);
