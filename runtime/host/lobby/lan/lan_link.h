// Prefix: ae_np_lan_ (the LAN lobby's files: host, guest, pump and what they share)
//
// The state and steps the LAN lobby's host (lan_host.cpp), guest (lan_guest.cpp) and pump
// (lan_pump.cpp) share, kept in lan_link.cpp. Main thread.
#pragma once
#include <string>

#include "lan_lobby.h"
#include "znet_platform.h"

struct AeLanLink {
    ZNetSocket udp = ZNET_INVALID_SOCKET;   // the lobby socket, one per process
    bool joined = false;                   // a guest of a room, remote or on this machine
    std::string endpoint;                  // the room's "address:port"; empty: none
    int my_slot = -1;                      // this player's seat
    AeLanSeatBios slot_bios[AE_LAN_MAX_SEATS];
    AeLanSeatMemcard slot_memcard[AE_LAN_MAX_SEATS];
    AeLanMatchSettings settings;
    AeLanLocalOffer offer;
    std::string display_name;
    uint64_t (*clock)(void) = nullptr;     // null: psx_host_mono_ms
};
AeLanLink &ae_np_lan_link(void);

// A seat's BIOS record when it offered none.
constexpr AeLanSeatBios kAeLanClearedBios = {0, 1, 1, 0, 0};

bool ae_np_lan_same_addr(const sockaddr_in &a, const sockaddr_in &b);
bool ae_np_lan_starts(const char *text, size_t len, const char *prefix);
// With PSX_NET_LOBBY_TRACE (read at each use) the datagram's first line only, to standard error.
void ae_np_lan_trace(const char *what, const char *text, size_t len, const sockaddr_in &peer);
std::string ae_np_lan_random_hex(size_t bytes);
// The lobby socket opened when closed (a host's bound to 0.0.0.0:port); false when it cannot be.
bool ae_np_lan_udp_ensure(bool host, int port);
void ae_np_lan_udp_sendto(const sockaddr_in &to, const std::string &text);
void ae_np_lan_clear_slot(int seat);
void ae_np_lan_store_slot_bios(int seat, bool prefer_openbios, bool can_openbios, bool can_scph1001, uint32_t crc);
// The local offers into a seat's records (when present).
void ae_np_lan_sync_local_slot_bios(int seat);
void ae_np_lan_sync_local_slot_memcard(int seat);
// Waits for a datagram from `from` on s that wanted() takes, into buf (size bytes, text ends with a
// zero): its length, or -1 when none came within wait_ms.
int ae_np_lan_wait_datagram(ZNetSocket s, char *buf, int size, const sockaddr_in &from, uint32_t wait_ms,
                            bool (*wanted)(const char *, size_t));

// Host (lan_host.cpp): its pass (room read, socket, beacon; false ends the pump's pass), its
// handling of one datagram, the room closed (KICK to every guest, file removed), the guests'
// addresses forgotten (the socket closed), and its tables reset (counters: the test counters too).
bool ae_np_lan_host_pass(void);
void ae_np_lan_host_datagram(const char *text, size_t len, const sockaddr_in &from);
void ae_np_lan_host_close_room(void);
void ae_np_lan_host_forget_peers(void);
void ae_np_lan_host_forget(bool counters);

// Guest (lan_guest.cpp): its pass (socket, pulse), a remote guest's and a same-machine guest's
// handling of one datagram from its host (false: the guest left its role), leaving the room,
// and its memory reset (all: the last start order and the pulse's time too).
bool ae_np_lan_guest_pass(void);
bool ae_np_lan_guest_datagram(const char *text, size_t len);
bool ae_np_lan_same_machine_datagram(const char *text, size_t len);
void ae_np_lan_guest_leave_room(void);
void ae_np_lan_guest_forget(bool all);
// The guest's next pass announces it to its host.
void ae_np_lan_guest_pulse_due(void);

// The name a seat is shown and relayed under: "Player" for an empty one.
std::string ae_np_lan_seat_name(const AeLanLobbyState &room, int seat);

// The host's seats (lan_host.cpp): a datagram from the seat's recorded address; a text to one
// seat's guest (false without its address) or to every guest; the seats' guest records (address,
// token, last heard) exchanged.
bool ae_np_lan_host_from_seat(int seat, const sockaddr_in &from);
bool ae_np_lan_host_send_seat(int seat, const std::string &text);
void ae_np_lan_host_send_all(const std::string &text);
void ae_np_lan_host_swap_seat_records(int a, int b);
// A guest's text to its host (lan_guest.cpp); false without a socket or a host address.
bool ae_np_lan_send_to_host(const std::string &text);

// Chat and swaps, what the host and a guest hand them (lan_chat.cpp, lan_swap.cpp); a guest's
// datagrams come from its host's address only.
void ae_np_lan_chat_host_request(const char *text, size_t len, const sockaddr_in &from);
void ae_np_lan_chat_guest_line(const char *text, size_t len);
void ae_np_lan_swap_host_seatmove(const char *text, size_t len, const sockaddr_in &from);
void ae_np_lan_swap_host_answer(const char *text, size_t len, const sockaddr_in &from);
void ae_np_lan_swap_guest_question(const char *text, size_t len);
void ae_np_lan_swap_guest_result(const char *text, size_t len);
// Leaving, creating or joining a room: no question, no request, no pending question.
void ae_np_lan_swap_reset(void);
void ae_np_lan_swap_reset_counters_for_test(void);
