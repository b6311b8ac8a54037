// Hash confirmation: a caller-owned 128-tick window collecting the local and the peers' 32-bit
// state digests of each tick, advancing a resolved-through tick over the consecutive ticks on
// which all sides agree. Tick t lives in cell t mod 128. A null window is ignored (getters 0);
// nothing allocates. Main thread only.
#pragma once
#include <stdint.h>

#define ZNET_HC_CELLS 128
#define ZNET_HC_SEATS 8

struct ZNetHashConfirm {
    uint32_t local_tick[ZNET_HC_CELLS];
    uint32_t local_digest[ZNET_HC_CELLS];
    uint8_t local_valid[ZNET_HC_CELLS];
    uint32_t peer_tick[ZNET_HC_CELLS];
    uint32_t peer_digest[ZNET_HC_CELLS];
    uint8_t peer_valid[ZNET_HC_CELLS];
    uint32_t resolved_through;
    uint8_t resolved;            // any tick resolved yet
    uint32_t peer_mask;          // low 8 bits: seats awaited; 0: a single peer
    uint32_t collect_tick[ZNET_HC_CELLS];    // tick being collected from the seats
    uint8_t reported[ZNET_HC_CELLS];         // seats that reported it
    uint8_t mismatch[ZNET_HC_CELLS];         // the seats disagreed among themselves
    uint32_t seat_digest[ZNET_HC_CELLS][ZNET_HC_SEATS];
};

extern "C" {
// Both keep the peer mask; priming declares t resolved.
void znet_hc_reset(ZNetHashConfirm *w);
void znet_hc_prime_after(ZNetHashConfirm *w, uint32_t t);
void znet_hc_set_peer_mask(ZNetHashConfirm *w, uint32_t mask);
uint32_t znet_hc_peer_mask(const ZNetHashConfirm *w);
// Each note stores a digest and advances the frontier.
void znet_hc_note_local(ZNetHashConfirm *w, uint32_t t, uint32_t digest);
void znet_hc_note_peer(ZNetHashConfirm *w, uint32_t t, uint32_t digest);
// Per-seat collection: the tick's peer side is set once every masked seat has reported.
void znet_hc_note_peer_from(ZNetHashConfirm *w, int seat, uint32_t t, uint32_t digest);
uint32_t znet_hc_resolved_through(const ZNetHashConfirm *w);
int znet_hc_confirm_through(const ZNetHashConfirm *w, uint32_t t);
int znet_hc_local_digest(const ZNetHashConfirm *w, uint32_t t, uint32_t *out);
int znet_hc_peer_digest(const ZNetHashConfirm *w, uint32_t t, uint32_t *out);
// 1 when the next unresolved tick is held by both sides and they disagree (outputs may be null).
int znet_hc_peek_mismatch(const ZNetHashConfirm *w, uint32_t *tick, uint32_t *local, uint32_t *peer);
// 1 when the next unresolved tick misses a digest on either side and the first later tick both
// sides hold disagrees: the machines forked somewhere from that unresolved tick on, which is
// given as tick, with the digests of the disagreeing one (outputs may be null).
int znet_hc_peek_fork_past_gap(const ZNetHashConfirm *w, uint32_t *tick, uint32_t *local, uint32_t *peer);
// Jumps the frontier over ticks whose digests never arrived, to the latest tick both sides hold
// in agreement; 1 when it moved.
int znet_hc_heal_stale_gap(ZNetHashConfirm *w);
}
