// The LAN room's chat: a ring of the last 64 lines with stable numbers, the host as the hub
// (a guest's CHATREQ cleaned, kept and relayed as CHAT to every guest; its own lines and the
// join, leave and kick announcements sent alike) and a guest's CHAT from its host. Every
// receiver masks the words of its own chat filter in the lines it keeps.
#include <cstdio>
#include <cstring>

#include "lan_link.h"
#include "znet_chat_filter.h"

namespace {

constexpr int kRing = 64;

AeLanChatEntry g_lnch_lan_chat[kRing];
int g_lnch_lan_chat_head = 0;
int g_lnch_lan_chat_count = 0;
uint64_t g_lnch_lan_chat_seq = 0;
uint64_t g_lnch_lan_chat_seq_base = 0;

void copy_cut(char *dst, size_t size, const char *src) { std::snprintf(dst, size, "%s", src ? src : ""); }

void send_chat(const char *id, const char *name, const char *text) {
    char buf[448];
    std::snprintf(buf, sizeof buf, "KVEL5 CHAT\n%s\n%s\n%s\n", id, name, text);
    ae_np_lan_host_send_all(buf);
}

// The next line of [*p, end): true with the line when it ends with "\n" (or, with last, at
// the end); *p moves past it.
bool take_line(const char **p, const char *end, bool last, std::string *out) {
    const char *nl = (const char *)std::memchr(*p, '\n', (size_t)(end - *p));
    if (!nl && !last) return false;
    const char *stop = nl ? nl : end;
    out->assign(*p, (size_t)(stop - *p));
    *p = nl ? nl + 1 : end;
    return true;
}

}  // namespace

void ae_np_lan_chat_push(const char *sender_id, const char *sender_name, const char *text, bool system) {
    int at;
    if (g_lnch_lan_chat_count == kRing) {
        at = g_lnch_lan_chat_head;
        g_lnch_lan_chat_head = (g_lnch_lan_chat_head + 1) % kRing;
        ++g_lnch_lan_chat_seq_base;
    } else {
        at = (g_lnch_lan_chat_head + g_lnch_lan_chat_count) % kRing;
        ++g_lnch_lan_chat_count;
    }
    AeLanChatEntry &e = g_lnch_lan_chat[at];
    e = AeLanChatEntry{};
    copy_cut(e.sender_id, sizeof e.sender_id, sender_id);
    copy_cut(e.sender_name, sizeof e.sender_name, sender_name);
    copy_cut(e.text, sizeof e.text, text);
    if (!system) znet_chat_filter_apply(e.text, sizeof e.text);
    e.system = system ? 1 : 0;
    ++g_lnch_lan_chat_seq;
}

int ae_np_lan_chat_count(void) { return g_lnch_lan_chat_count; }

const AeLanChatEntry &ae_np_lan_chat_line(int i) {
    return g_lnch_lan_chat[(g_lnch_lan_chat_head + (i < 0 ? 0 : i)) % kRing];
}

uint64_t ae_np_lan_chat_number(int i) { return (uint64_t)i + g_lnch_lan_chat_seq_base; }
uint64_t ae_np_lan_chat_seq(void) { return g_lnch_lan_chat_seq; }

void ae_np_lan_chat_empty(void) {
    g_lnch_lan_chat_head = 0;
    g_lnch_lan_chat_count = 0;
    g_lnch_lan_chat_seq_base = g_lnch_lan_chat_seq + 1;
}

void ae_np_lan_chat_reset(void) {
    g_lnch_lan_chat_head = 0;
    g_lnch_lan_chat_count = 0;
    g_lnch_lan_chat_seq = 0;
    g_lnch_lan_chat_seq_base = 0;
}

std::string ae_np_lan_chat_clean(const char *text, size_t len) {
    std::string out;
    for (size_t i = 0; i < len && out.size() < 255; ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c == '\r' || c == '\n') out += ' ';
        else if (c >= 0x20) out += (char)c;
    }
    return out;
}

void ae_np_lan_chat_announce(const char *name, const char *what) {
    char text[224];
    std::snprintf(text, sizeof text, "%s %s", name ? name : "", what ? what : "");
    if (!text[0]) return;
    ae_np_lan_chat_push("", "", text, true);
    send_chat("", "", text);
}

bool ae_np_lan_chat_send(const char *text) {
    const std::string clean = ae_np_lan_chat_clean(text ? text : "", text ? std::strlen(text) : 0);
    if (clean.empty()) return false;
    const char *id = ae_np_lan_local_player_id();
    if (ae_np_lan_hosting()) {
        AeLanLobbyState room;
        if (!ae_np_lan_read_state(&room)) return false;
        const std::string name = ae_np_lan_seat_name(room, room.host_seat);
        ae_np_lan_chat_push(id, name.c_str(), clean.c_str(), false);
        send_chat(id, name.c_str(), clean.c_str());
        return true;
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "KVEL5 CHATREQ\n%s\n%s\n", id, clean.c_str());
    return ae_np_lan_send_to_host(buf);
}

void ae_np_lan_chat_host_request(const char *text, size_t len, const sockaddr_in &from) {
    const char *p = text + std::strlen("KVEL5 CHATREQ\n");
    const char *end = text + len;
    std::string id, raw;
    if (!take_line(&p, end, false, &id) || !take_line(&p, end, true, &raw)) return;
    const std::string clean = ae_np_lan_chat_clean(raw.data(), raw.size());
    AeLanLobbyState room;
    if (clean.empty() || id.empty() || !ae_np_lan_read_state(&room)) return;
    const int seat = ae_np_lan_find_slot_by_id(room, id.c_str());
    if (seat < 0 || seat >= AE_LAN_MAX_SEATS || !ae_np_lan_host_from_seat(seat, from)) return;
    // Relayed under the seat's name, never an empty one: an empty name is the host's announcement.
    const std::string name = ae_np_lan_seat_name(room, seat);
    ae_np_lan_chat_push(id.c_str(), name.c_str(), clean.c_str(), false);
    send_chat(id.c_str(), name.c_str(), clean.c_str());
}

void ae_np_lan_chat_guest_line(const char *text, size_t len) {
    const char *p = text + std::strlen("KVEL5 CHAT\n");
    const char *end = text + len;
    std::string id, name, line;
    if (!take_line(&p, end, false, &id) || !take_line(&p, end, false, &name) || !take_line(&p, end, true, &line))
        return;
    if (!line.empty()) ae_np_lan_chat_push(id.c_str(), name.c_str(), line.c_str(), name.empty());
}
