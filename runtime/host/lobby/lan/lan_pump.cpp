// The LAN lobby's pump: one pass of the host's or the guest's work, then every waiting datagram
// to the role's handlers; the roles' common exit and the state's questions.
//
// Call flow: ae_np_lan_udp_pump -> ae_np_lan_host_pass | ae_np_lan_guest_pass -> receive loop ->
// ae_np_lan_receive -> ae_np_lan_host_datagram | ae_np_lan_guest_datagram |
// ae_np_lan_same_machine_datagram.
#include <cstring>

#include "lan_link.h"

namespace {

AeLanLink &lk() { return ae_np_lan_link(); }

// Drains the socket in one go: it ends when no datagram is waiting, when the socket is no longer
// valid, or when ae_np_lan_receive returns false. Validity is tested again on each turn because
// the handlers run between two reads and may have closed the socket.
void receive_loop() {
    static char buf[AE_LAN_RECV_MAX + 1];
    sockaddr_in from{};
    for (;;) {
        if (!znet_os_socket_valid(lk().udp)) return;
        int would_block = 0;
        const int n = znet_os_recvfrom(lk().udp, buf, AE_LAN_RECV_MAX, &from, &would_block);
        if (n < 0) {
            if (would_block) return;
            continue;
        }
        if (!ae_np_lan_receive(buf, (size_t)n, from)) return;
    }
}

}  // namespace

// The conditional binds loosest here: a host runs its pass, anyone else needs joined and then a
// guest pass. Datagrams are read only if the chosen pass returned true.
void ae_np_lan_udp_pump(void) {
    if (ae_np_lan_hosting() ? ae_np_lan_host_pass() : lk().joined && ae_np_lan_guest_pass()) receive_loop();
}

// The host comes back on the port its endpoint already names, so the address its guests compare
// senders with stays right, and then sends them the room. A guest's endpoint is the host's, so it
// passes port 0 instead of that port.
void ae_np_lan_reopen_after_match(void) {
    if (ae_np_lan_hosting()) {
        if (lk().endpoint.empty()) return;
        ae_np_lan_udp_close();
        AeLanLobbyState room;
        if (ae_np_lan_udp_ensure(true, ae_np_lan_endpoint_port(lk().endpoint)) && ae_np_lan_read_state(&room))
            ae_np_lan_send_update_to_peers(room);
        return;
    }
    // A guest through the room file has nothing open here.
    if (!lk().joined || !ae_np_lan_remote()) return;
    ae_np_lan_udp_close();
    if (ae_np_lan_udp_ensure(false, 0)) ae_np_lan_guest_pulse_due();
}

// The result tells receive_loop whether to read on, not whether the datagram was used: an
// oversized one or one from a stranger is dropped with true, so the ones queued behind it are
// still read.
bool ae_np_lan_receive(const char *data, size_t size, const sockaddr_in &from) {
    static char text[AE_LAN_RECV_MAX + 1];
    if (size > AE_LAN_RECV_MAX) return true;
    std::memcpy(text, data, size);
    text[size] = 0;
    const size_t len = std::strlen(text);   // the text ends at its first zero byte
    ae_np_lan_trace("receive", text, len, from);
    if (ae_np_lan_hosting()) {
        ae_np_lan_host_datagram(text, len, from);
        return true;
    }
    if (!lk().joined) return false;
    sockaddr_in expected{};
    // A guest listens to its host alone: the sender must match the address in the endpoint.
    if (!ae_np_lan_endpoint_addr(lk().endpoint, &expected) || !ae_np_lan_same_addr(expected, from)) return true;
    return ae_np_lan_remote() ? ae_np_lan_guest_datagram(text, len) : ae_np_lan_same_machine_datagram(text, len);
}

// The role's own farewell comes first, while the socket, endpoint and seat still stand; everything
// after it clears them.
void ae_np_lan_leave(void) {
    if (ae_np_lan_hosting()) {
        ae_np_lan_host_close_room();
        ae_np_lan_set_hosting(false);
    } else if (lk().joined) {
        ae_np_lan_guest_leave_room();
    }
    ae_np_lan_udp_close();
    lk().joined = false;
    ae_np_lan_set_remote(false);
    ae_np_lan_remote_state() = AeLanLobbyState();
    lk().my_slot = -1;
    lk().endpoint.clear();
    ae_np_lan_guest_forget(false);
    ae_np_lan_host_forget(false);
    ae_np_lan_swap_reset();
}

AeLanRole ae_np_lan_role(void) {
    if (ae_np_lan_hosting()) return AE_LAN_HOST;
    if (!lk().joined) return AE_LAN_NONE;
    return ae_np_lan_remote() ? AE_LAN_REMOTE_GUEST : AE_LAN_SAME_MACHINE_GUEST;
}

int ae_np_lan_my_slot(void) { return lk().my_slot; }

// Leaving comes first because it clears the very fields set below.
void ae_np_lan_set_remote_guest_for_test(const std::string &endpoint, int seat) {
    ae_np_lan_leave();
    ae_np_lan_remote_state().endpoint = endpoint;
    ae_np_lan_set_remote(true);
    lk().joined = true;
    lk().endpoint = endpoint;
    lk().my_slot = seat;
}

// Leaving keeps the match settings, the offer and the display name, so they are cleared here.
void ae_np_lan_reset_for_test(void) {
    ae_np_lan_leave();
    ae_np_lan_rooms_reset_for_test();
    lk().settings = AeLanMatchSettings{};
    lk().offer = AeLanLocalOffer{};
    lk().display_name.clear();
    ae_np_lan_guest_forget(true);
    ae_np_lan_host_forget(true);
    ae_np_lan_chat_reset();
    ae_np_lan_swap_reset_counters_for_test();
}
