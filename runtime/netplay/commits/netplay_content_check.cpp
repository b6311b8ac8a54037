// Content agreement: each machine announces its 256-bit content identity in four parts and
// collects the peers' announcements. Until every expected seat has matched all four parts and
// knows that all others did, the session does no barrier work and admits no tick; a mismatch is
// final for the session. A message whose seat byte is not its sender's is dropped. Main thread.
#include <cstdio>
#include <cstring>

#include "netplay_commits_link.h"
#include "psx_netplay.h"

namespace {

const uint32_t kResendMs = 100;
// Announcing goes on after agreement until this machine and the peers are past this tick.
const uint32_t kAnnounceThroughTick = 90;
const int kMaxSeat = 8;

NetplayContentCheck s_content;
// 0 means nothing has been sent yet, which makes the next send due at once.
uint32_t s_content_send_ms;
uint32_t s_content_forged;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes exactly 64 hex digits of either case, eight to a word with the highest digit first:
// "0000001f" becomes 31. On a bad digit the words already parsed stay in out, so the result counts
// only when true is returned.
bool parse_identity(const char *text, uint32_t out[8]) {
    if (!text || std::strlen(text) != 64) return false;
    for (int w = 0; w < 8; ++w) {
        uint32_t v = 0;
        for (int i = 0; i < 8; ++i) {
            const int d = hex_digit(text[w * 8 + i]);
            if (d < 0) return false;
            v = v << 4 | (uint32_t)d;
        }
        out[w] = v;
    }
    return true;
}

// A seat whose tip is not known yet counts as not past, which keeps the announcements going.
bool remote_tips_past(ZNetSession *session, uint32_t tick) {
    const NetplayContentCheck &c = s_content;
    for (int seat = 0; seat <= kMaxSeat; ++seat) {
        if (!(c.expected >> seat & 1) || seat == c.local_seat) continue;
        uint32_t tip = 0;
        if (!znet_session_remote_tip(session, seat, &tip) || tip <= tick) return false;
    }
    return true;
}

void announce(ZNetSession *session, uint32_t now_ms) {
    s_content_send_ms = now_ms;
    // The high bit of the index tells peers that this side found a mismatch; the low two bits name
    // the part. Part 2 carries words 4 and 5 and goes out as index 2, or 0x82 after a mismatch.
    const uint8_t seen = s_content.mismatch ? 0x80 : 0;
    for (uint8_t m = 0; m < 4; ++m)
        znet_session_send_rb_sync(session, NP_CONTENT_TAG, s_content.identity[2 * m], s_content.identity[2 * m + 1],
                                  s_content.matched, s_content.local_seat, NP_RB_SYNC_CONTENT, (uint8_t)(m | seen));
}

}  // namespace

void np_content_setup(const char *identity, uint32_t expected, int local_seat) {
    s_content = NetplayContentCheck{};
    s_content_send_ms = 0;
    s_content_forged = 0;
    // A null or malformed identity leaves enabled at 0: the gate then returns null and the pump
    // returns 1.
    if (!parse_identity(identity, s_content.identity)) return;
    s_content.enabled = 1;
    s_content.local_seat = (uint8_t)local_seat;
    // The own seat counts as matched from the start, because np_content_take ignores messages for
    // it. With expected 0b10 and local seat 0, expected becomes 0b11 and matched 0b01.
    s_content.matched = 1u << local_seat;
    s_content.expected = expected | 1u << local_seat;
}

const NetplayContentCheck &np_content_for_tests(void) { return s_content; }
uint32_t np_content_forged_for_tests(void) { return s_content_forged; }

int np_content_complete(void) {
    const NetplayContentCheck &c = s_content;
    const uint32_t remote = c.expected & ~(1u << c.local_seat);
    // Matching the others is not enough; each remote seat must also have reported that it matched
    // everyone. For seats 0 and 1 seen from seat 0, matched must be 0b11 and knows_all must hold
    // 0b10.
    return !c.mismatch && c.matched == c.expected && (c.knows_all & remote) == remote;
}

const char *np_content_gate(void) {
    if (!s_content.enabled) return nullptr;
    if (s_content.mismatch) return "content_mismatch";
    return np_content_complete() ? nullptr : "content_agreement";
}

int np_content_send_due(ZNetSession *session, uint32_t now_ms) {
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFF0 to 20 is 36 ms, so
    // not yet due.
    if (s_content_send_ms && now_ms - s_content_send_ms < kResendMs) return 0;
    // A mismatch never completes, so the flagged announcements keep going out and reach the peers.
    if (!np_content_complete()) return 1;
    // A peer that lost the last message would still be waiting, so completion alone does not stop
    // the sending.
    return !(znet_session_sim_tick(session) > kAnnounceThroughTick && remote_tips_past(session, kAnnounceThroughTick));
}

// Returns 0 when the message is not a content message or the check is off, and 1 when it was
// consumed, dropped ones included.
int np_content_take(uint32_t tag, uint32_t v1, uint32_t v2, uint32_t v3, uint8_t seat, uint8_t kind, uint8_t index,
                    int from_seat) {
    NetplayContentCheck &c = s_content;
    if (!c.enabled || kind != NP_RB_SYNC_CONTENT || tag != NP_CONTENT_TAG) return 0;
    if ((int)seat != from_seat) {
        s_content_forged++;
        return 1;
    }
    // The upper bound is tested first, which keeps the shift count below 32.
    if (seat > kMaxSeat || seat == c.local_seat || !(c.expected >> seat & 1)) return 1;
    const unsigned m = index & 3;
    // A flagged message counts as a mismatch even when its words are equal, so one side's finding
    // spreads to the others.
    if (!(index & 0x80) && v1 == c.identity[2 * m] && v2 == c.identity[2 * m + 1]) {
        c.part_bits[seat] |= (uint8_t)(1u << m);
        if ((c.part_bits[seat] & 0xF) == 0xF) c.matched |= 1u << seat;
        // v3 is the sender's matched mask. With expected 0b11, a v3 of 0b01 proves nothing yet,
        // while 0b11 marks the sender as knowing all.
        if ((v3 & c.expected) == c.expected) c.knows_all |= 1u << seat;
        return 1;
    }
    if (!c.mismatch)
        std::printf("psxzorvek: LAN content differs between peers; choose matching mods, options and media before "
                    "restarting.\n");
    std::fflush(stdout);
    c.mismatch = 1;
    return 1;
}

extern "C" int psx_netplay_content_note(uint32_t tag, uint32_t value1, uint32_t value2, uint32_t value3, uint8_t seat,
                                        uint8_t kind, uint8_t index) {
    ZNetSession *session = np_session_handle();
    // The sender is that of the last message taken, so this must run before the next take. Without
    // a session it is -1, which equals no seat.
    const int from = session ? znet_session_rb_last_take_from(session) : -1;
    return np_content_take(tag, value1, value2, value3, seat, kind, index, from);
}

int np_content_pump(ZNetSession *session, int rollback, uint32_t now_ms) {
    if (!s_content.enabled || !session || !znet_session_is_running(session)) return 1;
    // In rollback mode the queue is not drained here; messages then have to arrive through
    // psx_netplay_content_note.
    if (!rollback) {
        uint32_t w0, w1, w2, w3;
        uint8_t arg, op, flag;
        while (znet_session_take_rb_sync(session, &w0, &w1, &w2, &w3, &arg, &op, &flag))
            psx_netplay_content_note(w0, w1, w2, w3, arg, op, flag);
    }
    // Sent after the drain, so the announcement carries the matches just made.
    if (np_content_send_due(session, now_ms)) announce(session, now_ms);
    return np_content_complete();
}
