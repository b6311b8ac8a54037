// The pump, the receive loop and the link handshake: HELLO, READY, START and BYE.
#include <stdio.h>

#include "znet_session_record.h"

namespace {

constexpr int kRecvLimit = 64;
constexpr int kRecvLimitTransfer = 512;
constexpr int kSenderPasses = 4;
constexpr uint64_t kHandshakeEveryMs = 99;
constexpr uint64_t kKeepAliveEveryMs = 249;
constexpr uint64_t kDelaySyncEveryMs = 50;

void send_hello(ZNetSession *s) {
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    znet_session_send_raw(s, buf,
                          znet_proto_encode_hello(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_slot,
                                                  s->cfg.seats, s->delay));
    s->hello_ms = znet_session_stamp(s);
}

void send_ready(ZNetSession *s) {
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    znet_session_send_raw(s, buf, znet_proto_encode_ready(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, s->wire_slot));
    s->ready_ms = znet_session_stamp(s);
    s->ready_sent = 1;
}

void send_start(ZNetSession *s) {
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    znet_session_send_raw(s, buf, znet_proto_encode_start(buf, sizeof buf, s->cfg.magic, s->cfg.session_id, 0));
}

void begin_running(ZNetSession *s, uint32_t start_tick) {
    s->sim_tick = start_tick;
    s->state = ZNET_LINK_RUNNING;
    znet_session_fill_delay_frames(s);
    znet_session_send_bundle(s);
}

bool all_ready(const ZNetSession *s) {
    for (int seat = 0; seat < s->cfg.seats; seat++)
        if (znet_session_seat_occupied(s, seat) && !s->ready[seat]) return false;
    return true;
}

void on_hello(ZNetSession *s, const ZNetMsg *m) {
    static bool s_mismatch_told = false;
    if (m->hello_seats != s->cfg.seats) return;
    if (m->hello_version != ZNET_PROTO_WIRE_VERSION) {
        if (s->peer_version == 0) {
            fprintf(stderr,
                    "zorvek-net: peer slot %u speaks wire version %u, this build %u — not linking (update both to "
                    "the same build)\n",
                    m->sender_slot, m->hello_version, ZNET_PROTO_WIRE_VERSION);
            s->peer_version = m->hello_version ? m->hello_version : 255;
        }
        return;
    }
    if (s->state == ZNET_LINK_UP) s->state = ZNET_LINK_HEARD;
    if (s->host || m->sender_slot != 0) return;
    const uint8_t d = m->hello_delay;
    if (d < 2 || d > 20 || d == s->delay) return;
    if (s->state != ZNET_LINK_RUNNING) {
        s->delay = s->cfg.input_delay = d;
        znet_session_fill_delay_frames(s);
    } else if (s->sim_tick == 0) {
        s->delay = s->cfg.input_delay = d;
    } else if (!s_mismatch_told) {
        s_mismatch_told = true;
        fprintf(stderr, "zorvek-net: HELLO delay mismatch local=%u peer=%u after RUNNING — not adopting\n", s->delay,
                d);
    }
}

void on_ready(ZNetSession *s, const ZNetMsg *m) {
    if (m->sender_slot >= s->cfg.seats) return;
    s->ready[m->sender_slot] = 1;
    if (s->host && s->start_sent && s->state == ZNET_LINK_RUNNING && znet_session_seat_occupied(s, m->sender_slot))
        send_start(s);
}

void handle(ZNetSession *s, const ZNetMsg *m) {
    switch (m->type) {
    case ZNET_MSG_HELLO: on_hello(s, m); break;
    case ZNET_MSG_READY: on_ready(s, m); break;
    case ZNET_MSG_START:
        if (s->state != ZNET_LINK_RUNNING) begin_running(s, m->start_tick);
        break;
    case ZNET_MSG_BYE:
        // Only a player's leaving ends the match: an observer, an empty seat or this side's own
        // echo through a hub changes nothing.
        if (m->sender_slot >= ZNET_SESSION_MAX_SEATS || !znet_session_other_seat(s, m->sender_slot)) break;
        s->bye = 1;
        s->bye_mask |= 1u << m->sender_slot;
        break;
    case ZNET_MSG_INPUT: znet_session_recv_input(s, m); break;
    case ZNET_MSG_INPUT_CONFIRM: znet_session_recv_confirm(s, m); break;
    case ZNET_MSG_DELAY_SYNC: znet_session_recv_delay_sync(s, m); break;
    default: znet_session_handle_services(s, m); break;
    }
}

// Whether a decoded datagram may be handled. START and DELAY_SYNC carry no seat, so they are
// taken only from a bound source (a peer still being learned is none), START never by the
// host; INPUT, INPUT_CONFIRM and the rollback messages only from the current epoch.
bool acceptable(ZNetSession *s, const ZNetMsg *m) {
    if (m->session_id != s->cfg.session_id) return false;
    const bool seatless = m->type == ZNET_MSG_START || m->type == ZNET_MSG_DELAY_SYNC;
    if (seatless && !znet_transport_source_bound(&s->transport)) return false;
    if (m->type == ZNET_MSG_START && s->host) return false;
    const bool epoch_tagged = m->type == ZNET_MSG_INPUT || m->type == ZNET_MSG_INPUT_CONFIRM ||
                              znet_proto_is_rb_control(m->type);
    return !epoch_tagged || m->epoch == s->epoch;
}

void receive_loop(ZNetSession *s) {
    const int limit = znet_session_transfer_active(s) ? kRecvLimitTransfer : kRecvLimit;
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    for (int i = 0; i < limit; i++) {
        const int n = znet_transport_recv(&s->transport, buf, sizeof buf);
        if (n <= 0) return;
        ZNetMsg *m = &s->msg;
        // A chunk next in order gets its data summed into the blob's checksum as it is checked.
        uint32_t seed = 0;
        s->xfer.rx_in_order = znet_session_xfer_chunk_seed(s, buf, n, &seed);
        uint32_t *chunk_sum = s->xfer.rx_in_order ? &s->xfer.rx_fnv : nullptr;
        if (znet_proto_decode_seeded(buf, n, s->cfg.magic, m, seed, chunk_sum) != 0 ||
            m->session_id != s->cfg.session_id) {
            s->rejected++;
            continue;
        }
        const bool seatless = m->type == ZNET_MSG_START || m->type == ZNET_MSG_DELAY_SYNC;
        if (!seatless) znet_transport_accept_pending_peer(&s->transport);
        if (!acceptable(s, m)) {
            s->rejected++;
            continue;
        }
        // A learned peer that runs (its inputs, confirmations, or the host's START) has linked.
        if (m->type == ZNET_MSG_INPUT || m->type == ZNET_MSG_INPUT_CONFIRM || m->type == ZNET_MSG_START)
            znet_transport_peer_linked(&s->transport);
        const uint64_t now = znet_session_stamp(s);
        s->last_rx_ms = now;
        s->datagrams_received++;
        const int sender = m->type == ZNET_MSG_START ? 0 : m->type == ZNET_MSG_DELAY_SYNC ? -1 : m->sender_slot;
        if (sender >= 0 && sender < ZNET_SESSION_MAX_SEATS && sender != s->wire_slot) s->seat_rx_ms[sender] = now;
        handle(s, m);
    }
}

}  // namespace

void znet_session_pump(ZNetSession *s) {
    if (!s) return;
    znet_session_pump_ice(s);
    receive_loop(s);
    const uint64_t now = znet_session_now(s);
    if (s->state == ZNET_LINK_UP && (s->hello_ms == 0 || now - s->hello_ms > kHandshakeEveryMs)) send_hello(s);
    if (s->state == ZNET_LINK_UP || s->state == ZNET_LINK_HEARD) {
        if (!s->ready_sent || now - s->ready_ms > kHandshakeEveryMs) send_ready(s);
        if (!s->observer) s->ready[s->cfg.local_slot] = 1;
        if (s->host && !s->start_sent && all_ready(s)) {
            send_start(s);
            s->start_sent = 1;
            begin_running(s, 0);
        }
    }
    znet_session_pump_profile(s);
    znet_session_pump_probe(s);
    znet_session_xfer_flush_acks(s);
    for (int pass = 0; pass < kSenderPasses && znet_session_transfer_active(s); pass++) {
        znet_session_xfer_drive(s);
        if (znet_session_xfer_all_complete(s)) break;
        receive_loop(s);
    }
    if (s->state == ZNET_LINK_RUNNING && (s->send_suppressed || znet_session_transfer_busy(s)) &&
        (s->hello_ms == 0 || now - s->hello_ms > kKeepAliveEveryMs))
        send_hello(s);
    znet_session_send_bundle(s);
    znet_session_resend_idle_confirms(s);
    if (s->pending_delay_set && s->state == ZNET_LINK_RUNNING && now - s->delay_sync_ms >= kDelaySyncEveryMs)
        znet_session_send_delay_sync(s);
}
