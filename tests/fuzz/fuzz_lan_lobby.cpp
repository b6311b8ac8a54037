// The LAN lobby's receive paths: any bytes as one datagram, to a host (from a seated guest's
// address or a stranger's, an open room or one with a password) or to a guest from its host,
// remote or seated through the room file of a host on this machine, as the low bits of the first
// byte choose. The room file is written without the flush
// to disk of a real publication, which would bound the pace of the run.
// With the top bit the bytes are a beacon heard by a browser instead. Checked on the way: the room read
// back keeps 2..8 seats with its host seat among them, a guest's own seat stays a seat or none,
// every text the room holds is one line, and so is every chat line; a beacon's room keeps its
// seats in 2..8 and its texts terminated.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lan_lobby.h"

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    return a;
}

uint64_t frozen_clock() { return 5000; }

bool plain_writer(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

void check_room() {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return;
    if (room.seat_count < 2 || room.seat_count > 8 || room.host_seat < 0 || room.host_seat >= room.seat_count)
        std::abort();
    if (room.session_id == 0) std::abort();
    for (int i = 0; i < 8; ++i)
        if (room.seat_names[i].find('\n') != std::string::npos || room.seat_ids[i].find('\n') != std::string::npos)
            std::abort();
    const int seat = ae_np_lan_my_slot();
    if (seat < -1 || seat > 7) std::abort();
    if (ae_np_lan_chat_count() > 64) std::abort();
    for (int i = 0; i < ae_np_lan_chat_count(); ++i) {
        const AeLanChatEntry &e = ae_np_lan_chat_line(i);
        if (std::memchr(e.text, 0, sizeof e.text) == nullptr || std::strchr(e.text, '\n')) std::abort();
    }
}

void check_beacon(const char *text, size_t len) {
    AeLanRoom room;
    if (!ae_np_lan_room_from_beacon(text, len, loopback(7777), &room)) return;
    if (room.max_seats < 2 || room.max_seats > 8 || !std::memchr(room.name, 0, sizeof room.name) ||
        !std::memchr(room.game, 0, sizeof room.game) || !std::memchr(room.key, 0, sizeof room.key))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static bool ready = false;
    if (!ready) {
        ready = true;
        ae_np_lan_set_clock_for_test(frozen_clock);
        const sockaddr_in sink = loopback(9);
        ae_np_lan_set_beacon_addr_for_test(&sink);
        ae_np_lan_set_file_writer_for_test(plain_writer);
    }
    const uint8_t mode = data[0];
    const char *text = (const char *)data + 1;
    const size_t len = size - 1;
    if (mode & 0x80) {
        check_beacon(text, len);
        return 0;
    }
    if (mode & 1) {
        if (mode & 8) {
            ae_np_lan_reset_for_test();
            AeLanLobbyState room;
            room.endpoint = "127.0.0.1:7";
            room.seat_names[0] = "Host";
            room.seat_ids[0] = "hostid";
            if (!ae_np_lan_write_state(room) || ae_np_lan_same_machine_join(room.endpoint, "", "Ann") != 0) return 0;
        } else {
            ae_np_lan_set_remote_guest_for_test("127.0.0.1:7", 1);
        }
        ae_np_lan_receive(text, len, loopback(7));
    } else {
        ae_np_lan_reset_for_test();
        AeLanHostOpen open;
        open.endpoint = "127.0.0.1:48998";
        open.password = mode & 2 ? "pw" : "";
        open.display_name = "Host";
        if (ae_np_lan_host_open(open) != 0) return 0;
        // A seated guest first, so that seat-addressed datagrams have a seat to name.
        static const char kJoin[] = "KVEL3 JOIN\ng1\nAnn\npw\nopenbios\n1\n0\n1\n1\n\n";
        ae_np_lan_receive(kJoin, sizeof kJoin - 1, loopback(9));
        ae_np_lan_receive(text, len, loopback(mode & 4 ? 9 : 10));
    }
    check_room();
    return 0;
}
