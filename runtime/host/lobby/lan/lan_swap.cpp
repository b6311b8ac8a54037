// Seat moves and swaps in a LAN room. A move to a free seat is made at once; a wanted seat that
// is taken is asked for: the host asks the occupant (SWAPASK), the occupant's answer (SWAPANS)
// swaps the two seats and the asker is told (SWAPRES). The host counts an answer only from the
// guest it asked, about a question it asked in the last 10 s; a request left unanswered ends
// as refused after 10 s, so that its player may ask again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lan_link.h"

namespace {

constexpr uint32_t kQuestionLifeMs = 10000;
constexpr int kQuestions = 8;

// A question the host sent to the guest of a seat on a requester's behalf.
struct Question {
    std::string requester;   // empty: free
    int asked_seat;
    uint32_t asked_ms;
};

AeLanSwapState g_lnch_lan_swap = {false, "", "", -1, 0};
uint32_t s_outgoing_ms = 0;
Question s_questions[kQuestions];
uint64_t s_dropped_answers = 0;

AeLanLink &lk() { return ae_np_lan_link(); }

void copy_cut(char *dst, size_t size, const std::string &src) { std::snprintf(dst, size, "%s", src.c_str()); }

void set_outgoing(int32_t value) {
    g_lnch_lan_swap.outgoing = value;
    if (value == 1) s_outgoing_ms = ae_np_lan_now_ms();
}

void raise_incoming(const std::string &id, const std::string &name, int seat) {
    g_lnch_lan_swap.incoming = true;
    copy_cut(g_lnch_lan_swap.from_id, sizeof g_lnch_lan_swap.from_id, id);
    copy_cut(g_lnch_lan_swap.from_name, sizeof g_lnch_lan_swap.from_name, name);
    g_lnch_lan_swap.from_seat = seat;
}

bool live(const Question &q, uint32_t now) { return !q.requester.empty() && now - q.asked_ms <= kQuestionLifeMs; }

// One question per requester: a new one replaces its last, else a free or stale entry, else the
// oldest.
void remember_question(const std::string &requester, int seat) {
    const uint32_t now = ae_np_lan_now_ms();
    Question *slot = nullptr;
    for (Question &q : s_questions)
        if (q.requester == requester) slot = &q;
    for (Question &q : s_questions)
        if (!slot && !live(q, now)) slot = &q;
    if (!slot) {
        slot = &s_questions[0];
        for (Question &q : s_questions)
            if (now - q.asked_ms > now - slot->asked_ms) slot = &q;
    }
    *slot = Question{requester, seat, now};
}

// The host asks the guest of seat `asked` for it on behalf of requester (seated in from_seat).
bool send_question(const AeLanLobbyState &room, int asked, const std::string &requester, int from_seat) {
    char buf[224];
    std::snprintf(buf, sizeof buf, "KVEL5 SWAPASK\n%s\n%s\n%d\n", requester.c_str(),
                  ae_np_lan_seat_name(room, from_seat).c_str(), from_seat);
    if (!ae_np_lan_host_send_seat(asked, buf)) return false;
    remember_question(requester, asked);
    return true;
}

bool number_line(const std::string &s, long *out) {
    if (s.empty()) return false;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end) return false;
    *out = v;
    return true;
}

// The lines after the verb: each but the last must end with "\n"; the last may end the datagram.
bool lines(const char *text, size_t len, size_t verb, std::string *out, int n) {
    const char *p = text + verb;
    const char *end = text + len;
    for (int k = 0; k < n; ++k) {
        const char *nl = (const char *)std::memchr(p, '\n', (size_t)(end - p));
        if (!nl && k < n - 1) return false;
        out[k].assign(p, nl ? (size_t)(nl - p) : (size_t)(end - p));
        p = nl ? nl + 1 : end;
    }
    return true;
}

bool occupied(const AeLanLobbyState &room, int seat) {
    return !room.seat_names[seat].empty() || !room.seat_ids[seat].empty();
}

}  // namespace

const AeLanSwapState &ae_np_lan_swap_state(void) {
    ae_np_lan_swap_tick();
    return g_lnch_lan_swap;
}

void ae_np_lan_swap_tick(void) {
    if (g_lnch_lan_swap.outgoing == 1 && ae_np_lan_now_ms() - s_outgoing_ms > kQuestionLifeMs) set_outgoing(-1);
}

void ae_np_lan_swap_clear_answered(void) {
    if (g_lnch_lan_swap.outgoing == 2 || g_lnch_lan_swap.outgoing == -1) g_lnch_lan_swap.outgoing = 0;
}

void ae_np_lan_swap_reset(void) {
    g_lnch_lan_swap = AeLanSwapState{false, "", "", -1, 0};
    for (Question &q : s_questions) q = Question{};
}

uint64_t ae_np_lan_dropped_swap_answers(void) { return s_dropped_answers; }

void ae_np_lan_swap_reset_counters_for_test(void) { s_dropped_answers = 0; }

bool ae_np_lan_swap_seats(int a, int b) {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room) || a < 0 || b < 0 || a >= room.seat_count || b >= room.seat_count || a == b)
        return false;
    std::swap(room.seat_names[a], room.seat_names[b]);
    std::swap(room.seat_ids[a], room.seat_ids[b]);
    if (room.host_seat == a) room.host_seat = b;
    else if (room.host_seat == b) room.host_seat = a;
    if (a < AE_LAN_MAX_SEATS && b < AE_LAN_MAX_SEATS) {
        ae_np_lan_host_swap_seat_records(a, b);
        std::swap(lk().slot_bios[a], lk().slot_bios[b]);
        std::swap(lk().slot_memcard[a], lk().slot_memcard[b]);
    }
    room.started = false;
    ae_np_lan_sync_legacy_names(room);
    if (!ae_np_lan_write_state(room)) return false;
    lk().my_slot = room.host_seat;
    ae_np_lan_send_update_to_peers(room);
    return true;
}

void ae_np_lan_host_seat_answer(const char *answerer_id, const char *requester_id, bool accept) {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return;
    const int answerer = ae_np_lan_find_slot_by_id(room, answerer_id);
    const int requester = ae_np_lan_find_slot_by_id(room, requester_id);
    const bool swapped = accept && answerer >= 0 && requester >= 0 && ae_np_lan_swap_seats(answerer, requester);
    if (requester_id && !std::strcmp(requester_id, ae_np_lan_local_player_id())) {
        set_outgoing(swapped ? 2 : -1);
        return;
    }
    if (!ae_np_lan_read_state(&room)) return;
    const int now_at = ae_np_lan_find_slot_by_id(room, requester_id);
    if (now_at < 0 || now_at >= AE_LAN_MAX_SEATS) return;
    ae_np_lan_host_send_seat(now_at, swapped ? "KVEL5 SWAPRES\n1\n" : "KVEL5 SWAPRES\n0\n");
}

int ae_np_lan_seat_move_self(int seat) {
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return -1;
    if (ae_np_lan_hosting()) {
        if (seat < 0 || seat >= room.seat_count || seat == room.host_seat || occupied(room, seat)) return -1;
        return ae_np_lan_swap_seats(room.host_seat, seat) ? 0 : -1;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "KVEL5 SEATMOVE\n%s\n%d\n", ae_np_lan_local_player_id(), seat);
    return ae_np_lan_send_to_host(buf) ? 0 : -1;
}

int ae_np_lan_swap_request(int seat) {
    ae_np_lan_swap_tick();
    if (g_lnch_lan_swap.outgoing == 1) return -1;
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return -1;
    const char *id = ae_np_lan_local_player_id();
    if (ae_np_lan_hosting()) {
        if (seat < 0 || seat >= room.seat_count || seat == room.host_seat || seat >= AE_LAN_MAX_SEATS ||
            !occupied(room, seat) || !send_question(room, seat, id, room.host_seat))
            return -1;
        set_outgoing(1);
        return 0;
    }
    if (ae_np_lan_seat_move_self(seat) != 0) return -1;
    // A seat free in this guest's copy is a plain move: no answer comes for it.
    if (seat < 0 || seat >= room.seat_count || occupied(room, seat)) set_outgoing(1);
    return 0;
}

int ae_np_lan_swap_answer(bool accept) {
    if (!g_lnch_lan_swap.incoming) return -1;
    g_lnch_lan_swap.incoming = false;
    const char *id = ae_np_lan_local_player_id();
    if (ae_np_lan_hosting()) {
        ae_np_lan_host_seat_answer(id, g_lnch_lan_swap.from_id, accept);
        return 0;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "KVEL5 SWAPANS\n%s\n%s\n%d\n", id, g_lnch_lan_swap.from_id, accept ? 1 : 0);
    return ae_np_lan_send_to_host(buf) ? 0 : -1;
}

void ae_np_lan_swap_host_seatmove(const char *text, size_t len, const sockaddr_in &from) {
    std::string l[2];
    long target = 0;
    if (!lines(text, len, std::strlen("KVEL5 SEATMOVE\n"), l, 2) || l[0].empty() || !number_line(l[1], &target))
        return;
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return;
    const int d = ae_np_lan_find_slot_by_id(room, l[0].c_str());
    if (d < 0 || d == room.host_seat || !ae_np_lan_host_from_seat(d, from)) return;
    if (target < 0 || target >= room.seat_count || target == d) return;
    const int t = (int)target;
    if (!occupied(room, t)) {
        ae_np_lan_swap_seats(d, t);
    } else if (t == room.host_seat) {
        raise_incoming(l[0], ae_np_lan_seat_name(room, d), d);
    } else if (t < AE_LAN_MAX_SEATS) {
        send_question(room, t, l[0], d);
    }
}

void ae_np_lan_swap_host_answer(const char *text, size_t len, const sockaddr_in &from) {
    std::string l[3];
    long accept = 0;
    if (!lines(text, len, std::strlen("KVEL5 SWAPANS\n"), l, 3) || !number_line(l[2], &accept)) return;
    AeLanLobbyState room;
    if (!ae_np_lan_read_state(&room)) return;
    const uint32_t now = ae_np_lan_now_ms();
    const int answerer = l[0].empty() ? -1 : ae_np_lan_find_slot_by_id(room, l[0].c_str());
    Question *asked = nullptr;
    for (Question &q : s_questions)
        if (live(q, now) && q.requester == l[1] && q.asked_seat == answerer) asked = &q;
    if (!asked || answerer == room.host_seat || !ae_np_lan_host_from_seat(answerer, from)) {
        ++s_dropped_answers;
        return;
    }
    *asked = Question{};
    ae_np_lan_host_seat_answer(l[0].c_str(), l[1].c_str(), accept != 0);
}

void ae_np_lan_swap_guest_question(const char *text, size_t len) {
    std::string l[3];
    long seat = 0;
    if (!lines(text, len, std::strlen("KVEL5 SWAPASK\n"), l, 3) || !number_line(l[2], &seat)) return;
    raise_incoming(l[0], l[1], (int)seat);
}

void ae_np_lan_swap_guest_result(const char *text, size_t len) {
    std::string l[1];
    long value = 0;
    if (!lines(text, len, std::strlen("KVEL5 SWAPRES\n"), l, 1) || !number_line(l[0], &value)) return;
    // A result nobody here waits for (a request already ended) changes nothing.
    if (g_lnch_lan_swap.outgoing == 1) set_outgoing(value != 0 ? 2 : -1);
}
