// Tick admission: sampling the local input, the confirmation window, the decision of each
// tick with its stall accounting, delay changes, the hard resynchronisation and the peeks.
#include <string.h>

#include "znet_session_record.h"

namespace {

constexpr uint64_t kConfirmHoldMs = 4;
constexpr uint64_t kConfirmResendMs = 3;
constexpr uint64_t kIdleWindowMs = 16;   // admission unpolled this long: the pump re-sends


void send_confirm(ZNetSession *s, ZNetOwnConfirm &cell) {
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    znet_session_send_raw(s, buf,
                          znet_proto_encode_input_confirm(buf, sizeof buf, s->cfg.magic, s->cfg.session_id,
                                                          s->wire_slot, s->epoch, cell.tick, cell.digest));
    cell.sent_ms = znet_session_stamp(s);
}

void set_desync(ZNetSession *s, uint32_t tick, uint32_t local, uint32_t remote) {
    s->desync = 1;
    s->desync_tick = tick;
    s->desync_local = local;
    s->desync_remote = remote;
}

// Every occupied seat's frame of tick t into s->tick_frames; false when one is missing.
bool gather(ZNetSession *s, uint32_t t) {
    for (int seat = 0; seat < s->cfg.seats; seat++) {
        ZNetInputFrame &f = s->tick_frames[seat];
        if (!znet_session_seat_occupied(s, seat)) {
            memset(&f, 0, sizeof f);
            f.valid = 1;
        } else {
            const ZNetTickRing *ring = !s->observer && seat == s->cfg.local_slot ? &s->local_ring : &s->rings[seat];
            if (!znet_ring_get(ring, t, &f)) return false;
        }
        f.tick = t;
    }
    return true;
}

// Records this side's digest of tick t: 1 when recorded (and sent, at most every 4 ms).
int record_own(ZNetSession *s, uint32_t t) {
    if (!gather(s, t)) return 0;
    const uint32_t digest = znet_input_digest(t, s->tick_frames, s->cfg.seats, s->cfg.seat_mask);
    ZNetOwnConfirm &cell = s->own[t % ZNET_RING_CELLS];
    if (!cell.valid || cell.tick != t) cell.sent_ms = 0;
    cell.tick = t;
    cell.digest = digest;
    cell.valid = 1;
    for (int seat = 0; seat < s->cfg.seats; seat++) {
        const ZNetPeerConfirm &p = s->peer[t % ZNET_RING_CELLS][seat];
        if (!znet_session_other_seat(s, seat) || !p.valid || p.tick != t || p.digest == digest) continue;
        set_desync(s, t, digest, p.digest);
        return 0;
    }
    const uint64_t now = znet_session_now(s);
    if (cell.sent_ms && now - cell.sent_ms < kConfirmHoldMs) return 1;
    send_confirm(s, cell);
    return 1;
}

uint32_t window_first(const ZNetSession *s, uint32_t t) {
    uint32_t w = (uint32_t)s->delay + s->cfg.extra_window_ticks + 8;
    if (w < 16) w = 16;
    if (w > 64) w = 64;
    return t > w ? t - w : 0;
}

void confirm_window(ZNetSession *s, uint32_t t, uint32_t local_tick) {
    const uint32_t first = window_first(s, t);
    const uint32_t last = local_tick > first ? local_tick : first;
    const uint64_t now = znet_session_now(s);
    s->window_ms = znet_session_stamp(s);
    for (uint32_t i = first; i <= last; i++) {
        ZNetOwnConfirm &cell = s->own[i % ZNET_RING_CELLS];
        if (cell.valid && cell.tick == i) {
            if (!cell.sent_ms || now - cell.sent_ms > kConfirmResendMs) send_confirm(s, cell);
        } else {
            record_own(s, i);
        }
    }
}

uint32_t decide(ZNetSession *s, uint32_t t) {
    if (s->state != ZNET_LINK_RUNNING || znet_session_profile_blocks(s)) return ZNET_ADMIT_NOT_RUNNING;
    if (znet_session_transfer_busy(s)) return ZNET_ADMIT_STATE_XFER;
    if (t != s->sim_tick) return ZNET_ADMIT_SIM_MISMATCH;
    if (s->desync) return ZNET_ADMIT_DESYNC;
    const uint32_t local_tick = t + s->delay;
    if (!s->observer) {
        if (!znet_ring_get(&s->local_ring, local_tick, nullptr)) {
            ZNetInputFrame f{};
            s->cb.sample_local(t, &f, s->cb.user);
            f.tick = local_tick;
            f.valid = 1;
            if (f.payload_len > ZNET_PROTO_FRAME_PAYLOAD) f.payload_len = ZNET_PROTO_FRAME_PAYLOAD;
            znet_ring_store(&s->local_ring, &f);
        }
        znet_session_send_bundle(s);
    }
    confirm_window(s, t, local_tick);
    if (!s->observer && !znet_ring_get(&s->local_ring, t, nullptr)) return ZNET_ADMIT_WAIT_LOCAL_INPUT;
    for (int seat = 0; seat < s->cfg.seats; seat++)
        if (znet_session_other_seat(s, seat) && !znet_ring_get(&s->rings[seat], t, nullptr)) return ZNET_ADMIT_WAIT_REMOTE_INPUT;
    if (!gather(s, t)) return ZNET_ADMIT_WAIT_REMOTE_INPUT;
    const uint32_t digest = znet_input_digest(t, s->tick_frames, s->cfg.seats, s->cfg.seat_mask);
    if (!record_own(s, t)) return s->desync ? ZNET_ADMIT_DESYNC : ZNET_ADMIT_WAIT_CONFIRM;
    const ZNetOwnConfirm &own = s->own[t % ZNET_RING_CELLS];
    if (s->desync) return ZNET_ADMIT_DESYNC;
    if (digest != own.digest) {
        set_desync(s, t, digest, own.digest);
        return ZNET_ADMIT_DESYNC;
    }
    for (int seat = 0; seat < s->cfg.seats; seat++) {
        const ZNetPeerConfirm &p = s->peer[t % ZNET_RING_CELLS][seat];
        if (!znet_session_other_seat(s, seat) || (p.valid && p.tick == t && p.digest == digest)) continue;
        record_own(s, t);
        znet_session_send_bundle(s);
        return ZNET_ADMIT_WAIT_CONFIRM;
    }
    gather(s, t);
    s->cb.publish(t, s->tick_frames, s->cfg.seats, s->cb.user);
    return ZNET_ADMIT_OK;
}

void apply_pending_delay(ZNetSession *s) {
    if (!s->pending_delay_set || s->sim_tick < s->pending_apply) return;
    s->delay = s->cfg.input_delay = s->pending_delay;
    s->pending_delay_set = 0;
}

}  // namespace

void znet_session_resend_idle_confirms(ZNetSession *s) {
    if (s->state != ZNET_LINK_RUNNING || !s->window_ms) return;
    const uint64_t now = znet_session_now(s);
    if (now - s->window_ms < kIdleWindowMs) return;
    const uint32_t t = s->sim_tick;
    for (uint32_t i = window_first(s, t); i < t; i++) {
        ZNetOwnConfirm &cell = s->own[i % ZNET_RING_CELLS];
        if (cell.valid && cell.tick == i && now - cell.sent_ms >= kIdleWindowMs) send_confirm(s, cell);
    }
}

int znet_session_try_admit(ZNetSession *s, uint32_t tick) {
    if (!s) return 0;
    const uint32_t code = decide(s, tick);
    const uint64_t now = znet_session_stamp(s);
    if (code == ZNET_ADMIT_OK) {
        if (s->stall_start_ms) {
            s->last_stall_ms = (uint32_t)(now - s->stall_start_ms);
            if (s->last_stall_ms > s->longest_stall_ms) s->longest_stall_ms = s->last_stall_ms;
            s->stall_start_ms = 0;
        } else {
            s->last_stall_ms = 0;
        }
        s->admitted_ticks++;
        s->last_admit_code = ZNET_ADMIT_OK;
        s->consecutive_stalls = 0;
        return 1;
    }
    s->last_admit_code = code;
    if (s->consecutive_stalls == 0) s->stall_episodes++;
    s->consecutive_stalls++;
    if (!s->stall_start_ms) s->stall_start_ms = now;
    s->last_stall_ms = (uint32_t)(now - s->stall_start_ms);
    if (s->last_stall_ms > s->longest_stall_ms) s->longest_stall_ms = s->last_stall_ms;
    return 0;
}

uint32_t znet_session_last_admit_code(const ZNetSession *s) { return s ? s->last_admit_code : 0; }

void znet_session_advance(ZNetSession *s) {
    if (!s) return;
    s->sim_tick++;
    apply_pending_delay(s);
}

void znet_session_set_sim_tick(ZNetSession *s, uint32_t tick) {
    if (!s) return;
    s->sim_tick = tick;
    apply_pending_delay(s);
}

uint32_t znet_session_sim_tick(const ZNetSession *s) { return s ? s->sim_tick : 0; }

uint8_t znet_session_committed_delay(const ZNetSession *s) { return s ? s->delay : 0; }

int znet_session_request_delay_change(ZNetSession *s, int delay) {
    if (!s || s->state != ZNET_LINK_RUNNING) return 0;
    const uint8_t d = (uint8_t)(delay < 2 ? 2 : delay > 20 ? 20 : delay);
    if (d == s->delay && !s->pending_delay_set) return 0;
    const bool same_ahead = s->pending_delay_set && s->pending_delay == d && s->pending_apply > s->sim_tick;
    if (!same_ahead) {
        s->pending_delay_set = 1;
        s->pending_delay = d;
        s->pending_apply = s->sim_tick + 2u * s->delay + 8u;
    }
    znet_session_send_delay_sync(s);
    return 1;
}

int znet_session_prepare_local_tip(ZNetSession *s, uint32_t tick) {
    if (!s || s->state != ZNET_LINK_RUNNING || tick != s->sim_tick || s->observer) return 0;
    ZNetInputFrame f{};
    bool sampled = false;
    for (uint32_t t = tick; t <= tick + s->delay; t++) {
        if (znet_ring_get(&s->local_ring, t, nullptr)) continue;
        if (!sampled) {
            s->cb.sample_local(tick, &f, s->cb.user);
            if (f.payload_len > ZNET_PROTO_FRAME_PAYLOAD) f.payload_len = ZNET_PROTO_FRAME_PAYLOAD;
            sampled = true;
        }
        f.tick = t;
        f.valid = 1;
        znet_ring_store(&s->local_ring, &f);
    }
    znet_session_send_bundle(s);
    return 1;
}

int znet_session_prime_delay_inputs(ZNetSession *s, const uint8_t *payload, int length) {
    if (!s || s->state != ZNET_LINK_RUNNING || !payload || length < 1 || length > ZNET_PROTO_FRAME_PAYLOAD) return 0;
    for (uint32_t t = s->sim_tick; t < s->sim_tick + s->delay; t++) {
        ZNetInputFrame f{};
        f.tick = t;
        f.valid = 1;
        f.payload_len = (uint16_t)length;
        memcpy(f.payload, payload, (size_t)length);
        znet_ring_store(&s->local_ring, &f);
    }
    s->bundle_sent = 0;
    s->send_suppressed = 0;
    znet_session_send_bundle(s, true);
    return 1;
}

int znet_session_peek_input(const ZNetSession *s, int seat, uint32_t tick, ZNetInputFrame *out) {
    if (!s || seat < 0 || seat >= s->cfg.seats) return 0;
    const ZNetTickRing *ring = !s->observer && seat == s->cfg.local_slot ? &s->local_ring : &s->rings[seat];
    return znet_ring_get(ring, tick, out);
}

int znet_session_peek_remote_input(const ZNetSession *s, int seat, uint32_t tick, ZNetInputFrame *out) {
    if (!s || seat < 0 || seat >= s->cfg.seats || (!s->observer && seat == s->cfg.local_slot)) return 0;
    if (!znet_session_seat_occupied(s, seat)) {
        if (out) {
            memset(out, 0, sizeof *out);
            out->tick = tick;
            out->valid = 1;
        }
        return 1;
    }
    return znet_ring_get(&s->rings[seat], tick, out);
}

int znet_session_remote_tip(const ZNetSession *s, int seat, uint32_t *tick) {
    if (!s || !tick || seat < 0 || seat >= ZNET_SESSION_MAX_SEATS || !znet_session_other_seat(s, seat)) return 0;
    *tick = znet_ring_highest_valid(&s->rings[seat]);
    return 1;
}

int64_t znet_session_remote_arrival_age_ms(const ZNetSession *s, int seat, uint32_t tick) {
    if (!s || seat < 0 || seat >= s->cfg.seats || (!s->observer && seat == s->cfg.local_slot)) return -1;
    const uint32_t cell = tick % ZNET_RING_CELLS;
    if (!s->arrival_ms[seat][cell] || s->arrival_tick[seat][cell] != tick) return -1;
    const uint64_t now = znet_session_now(s);
    return now >= s->arrival_ms[seat][cell] ? (int64_t)(now - s->arrival_ms[seat][cell]) : 0;
}

void znet_session_clear_remote_inputs(ZNetSession *s) {
    if (!s) return;
    for (int seat = 0; seat < ZNET_SESSION_MAX_SEATS; seat++) {
        if (!s->observer && seat == s->cfg.local_slot) continue;
        znet_ring_clear(&s->rings[seat]);
        s->ack_known[seat] = 0;
        s->contiguous_tip[seat] = -1;
    }
    s->ack_two_seat = 0;
}

int znet_session_input_desync(const ZNetSession *s, uint32_t *tick, uint32_t *local_digest, uint32_t *remote_digest) {
    if (!s || !s->desync) return 0;
    if (tick) *tick = s->desync_tick;
    if (local_digest) *local_digest = s->desync_local;
    if (remote_digest) *remote_digest = s->desync_remote;
    return 1;
}

void znet_session_hard_resync(ZNetSession *s) {
    if (!s) return;
    znet_ring_clear(&s->local_ring);
    for (int seat = 0; seat < ZNET_SESSION_MAX_SEATS; seat++) {
        znet_ring_clear(&s->rings[seat]);
        s->contiguous_tip[seat] = -1;
        s->ack_known[seat] = 0;
    }
    memset(s->own, 0, sizeof s->own);
    memset(s->peer, 0, sizeof s->peer);
    s->epoch++;
    s->desync = 0;
    s->bundle_sent = 0;
    s->bundle_tip = 0;
    s->bundle_ms = 0;
    s->sim_tick = 0;
    s->ack_two_seat = 0;
    znet_session_clear_rb_queues(s);
    s->send_suppressed = 1;
    s->pending_delay_set = 0;
}

void znet_session_set_input_send_suppress(ZNetSession *s, int flag) {
    if (s) s->send_suppressed = flag != 0;
}

uint16_t znet_session_epoch(const ZNetSession *s) { return s ? s->epoch : 0; }

const char *znet_admit_stall_name(uint32_t code) {
    static const char *const names[] = {"ok",     "not_running",      "state_xfer",        "sim_mismatch",
                                        "desync", "wait_local_input", "wait_remote_input", "wait_confirm"};
    return code < sizeof names / sizeof names[0] ? names[code] : "unknown";
}
