// The hash-confirmation window: notes, per-seat collection, the advancing frontier, the mismatch
// peek and the healing of gaps left by digests that never arrived.
#include "znet_hash_confirm.h"

#include <string.h>

namespace {

uint32_t cell_of(uint32_t t) { return t % ZNET_HC_CELLS; }

bool local_has(const ZNetHashConfirm *w, uint32_t t) {
    uint32_t c = cell_of(t);
    return w->local_valid[c] && w->local_tick[c] == t;
}

bool peer_has(const ZNetHashConfirm *w, uint32_t t) {
    uint32_t c = cell_of(t);
    return w->peer_valid[c] && w->peer_tick[c] == t;
}

// The first tick not yet resolved; false when the frontier is the last tick there is.
bool next_unresolved(const ZNetHashConfirm *w, uint32_t *t) {
    if (!w->resolved) {
        *t = 0;
        return true;
    }
    if (w->resolved_through == UINT32_MAX) return false;
    *t = w->resolved_through + 1;
    return true;
}

void advance(ZNetHashConfirm *w) {
    uint32_t t;
    if (!next_unresolved(w, &t)) return;
    for (int steps = 0; steps < ZNET_HC_CELLS; steps++) {
        uint32_t c = cell_of(t);
        if (!local_has(w, t) || !peer_has(w, t)) return;
        if (w->local_digest[c] != w->peer_digest[c] || w->mismatch[c]) return;
        w->resolved_through = t;
        w->resolved = 1;
        if (t == UINT32_MAX) return;
        t++;
    }
}

void clear_keeping_mask(ZNetHashConfirm *w) {
    uint32_t mask = w->peer_mask;
    memset(w, 0, sizeof *w);
    w->peer_mask = mask;
}

}  // namespace

void znet_hc_reset(ZNetHashConfirm *w) {
    if (w) clear_keeping_mask(w);
}

void znet_hc_prime_after(ZNetHashConfirm *w, uint32_t t) {
    if (!w) return;
    clear_keeping_mask(w);
    w->resolved_through = t;
    w->resolved = 1;
}

void znet_hc_set_peer_mask(ZNetHashConfirm *w, uint32_t mask) {
    if (w) w->peer_mask = mask & 0xFF;
}

uint32_t znet_hc_peer_mask(const ZNetHashConfirm *w) { return w ? w->peer_mask : 0; }

void znet_hc_note_local(ZNetHashConfirm *w, uint32_t t, uint32_t digest) {
    if (!w) return;
    uint32_t c = cell_of(t);
    w->local_tick[c] = t;
    w->local_digest[c] = digest;
    w->local_valid[c] = 1;
    advance(w);
}

void znet_hc_note_peer(ZNetHashConfirm *w, uint32_t t, uint32_t digest) {
    if (!w) return;
    uint32_t c = cell_of(t);
    w->peer_tick[c] = t;
    w->peer_digest[c] = digest;
    w->mismatch[c] = 0;
    w->peer_valid[c] = 1;
    advance(w);
}

void znet_hc_note_peer_from(ZNetHashConfirm *w, int seat, uint32_t t, uint32_t digest) {
    if (!w) return;
    uint32_t mask = w->peer_mask & 0xFF;
    if (mask == 0) {
        znet_hc_note_peer(w, t, digest);
        return;
    }
    if (seat < 0 || seat >= ZNET_HC_SEATS || !(mask & (1u << seat))) return;
    uint32_t c = cell_of(t);
    if (w->collect_tick[c] != t || w->reported[c] == 0) {
        w->collect_tick[c] = t;
        w->reported[c] = 0;
        if (w->peer_tick[c] != t) w->peer_valid[c] = 0;
    }
    w->seat_digest[c][seat] = digest;
    w->reported[c] |= (uint8_t)(1u << seat);
    if ((w->reported[c] & mask) != mask) return;
    int lowest = __builtin_ctz(mask);
    uint32_t first = w->seat_digest[c][lowest];
    uint8_t differ = 0;
    for (int s = lowest + 1; s < ZNET_HC_SEATS; s++)
        if ((mask & (1u << s)) && w->seat_digest[c][s] != first) differ = 1;
    w->peer_digest[c] = first;
    w->mismatch[c] = differ;
    w->peer_tick[c] = t;
    w->peer_valid[c] = 1;
    advance(w);
}

uint32_t znet_hc_resolved_through(const ZNetHashConfirm *w) { return w && w->resolved ? w->resolved_through : 0; }

int znet_hc_confirm_through(const ZNetHashConfirm *w, uint32_t t) { return w && w->resolved && w->resolved_through >= t; }

int znet_hc_local_digest(const ZNetHashConfirm *w, uint32_t t, uint32_t *out) {
    if (!w || !local_has(w, t)) return 0;
    if (out) *out = w->local_digest[cell_of(t)];
    return 1;
}

int znet_hc_peer_digest(const ZNetHashConfirm *w, uint32_t t, uint32_t *out) {
    if (!w || !peer_has(w, t)) return 0;
    if (out) *out = w->peer_digest[cell_of(t)];
    return 1;
}

int znet_hc_peek_mismatch(const ZNetHashConfirm *w, uint32_t *tick, uint32_t *local, uint32_t *peer) {
    uint32_t t;
    if (!w || !next_unresolved(w, &t) || !local_has(w, t) || !peer_has(w, t)) return 0;
    uint32_t c = cell_of(t);
    uint32_t mine = w->local_digest[c];
    if (mine == w->peer_digest[c] && !w->mismatch[c]) return 0;
    uint32_t theirs = w->peer_digest[c];
    if (w->mismatch[c]) {
        for (int s = 0; s < ZNET_HC_SEATS; s++) {
            if ((w->peer_mask & (1u << s)) && w->seat_digest[c][s] != mine) {
                theirs = w->seat_digest[c][s];
                break;
            }
        }
    }
    if (tick) *tick = t;
    if (local) *local = mine;
    if (peer) *peer = theirs;
    return 1;
}

int znet_hc_peek_fork_past_gap(const ZNetHashConfirm *w, uint32_t *tick, uint32_t *local, uint32_t *peer) {
    uint32_t t;
    if (!w || !next_unresolved(w, &t) || (local_has(w, t) && peer_has(w, t))) return 0;
    for (uint32_t i = 1; i < ZNET_HC_CELLS && t + i > t; i++) {
        const uint32_t u = t + i, c = cell_of(u);
        if (!local_has(w, u) || !peer_has(w, u)) continue;
        if (w->local_digest[c] == w->peer_digest[c] && !w->mismatch[c]) return 0;
        if (tick) *tick = t;
        if (local) *local = w->local_digest[c];
        if (peer) *peer = w->peer_digest[c];
        return 1;
    }
    return 0;
}

int znet_hc_heal_stale_gap(ZNetHashConfirm *w) {
    if (!w || !w->resolved || w->resolved_through == UINT32_MAX) return 0;
    // A tick held on both sides is no gap: it resolves, or it is a fork. One held on one side only
    // is a digest that never came (a lost commit, or a tick whose commit was not made).
    uint32_t next = w->resolved_through + 1;
    if (local_has(w, next) && peer_has(w, next)) return 0;
    bool found = false;
    uint32_t latest = 0;
    for (uint32_t c = 0; c < ZNET_HC_CELLS; c++) {
        if (!w->local_valid[c] || !w->peer_valid[c] || w->local_tick[c] != w->peer_tick[c]) continue;
        uint32_t t = w->local_tick[c];
        if (t <= w->resolved_through) continue;
        if (w->local_digest[c] != w->peer_digest[c] || w->mismatch[c]) return 0;
        if (!found || t > latest) latest = t;
        found = true;
    }
    if (!found) return 0;
    w->resolved_through = latest;
    return 1;
}
