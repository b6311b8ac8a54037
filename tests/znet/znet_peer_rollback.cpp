// One seat of the toy game over a running session: the local script row goes out as the tick's
// input; a remote row that has not arrived asks the scheduler, which stalls or lets it be
// invented by holding the last one; when the real row arrives the contract judges it, and a
// misprediction runs an episode through the rollback core (begin, seal, this seat's rows to the
// peers as RB_SEAL_ROWS, the held peer rows applied, the ring's snapshot loaded, the span
// replayed from the sealed rows, verified, ended). Ticks whose rows are all real are final:
// their digests go out as RB_FRAME_COMMIT into a ZNetHashConfirm, and every confirmed tick must
// carry the digest of the reference run. Sim tick T plays wire tick T and its sample is stored
// at T + D; the first D ticks carry neutral rows (the session's delay prefix), and D stays as
// committed: automatic and adaptive delay are switched off before the scheduler reads its
// switches.
#include "znet_peer_rollback.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "rbe_snap_ring.h"
#include "znet_hash_confirm.h"
#include "znet_input_hist.h"
#include "znet_rollback.h"
#include "znet_sched.h"
#include "znet_toy_game.h"

namespace {

constexpr uint32_t kRingSnaps = 40;
constexpr int32_t kPrediction = 16;
constexpr uint32_t kSealChunk = 24;
constexpr uint64_t kDrainMs = 30000;
constexpr uint64_t kLingerMs = 2000;
constexpr uint32_t kSilentMs = 10000;
constexpr uint32_t kResendMs = 40;
constexpr uint32_t kResendTicks = 8;
constexpr uint32_t kWindowTicks = ZNET_HC_CELLS - 32;

// A seat's row of a wire tick: neutral below the delay, else the script's.
void seat_row(const ZNetPeerToyRun &run, int seat, uint32_t tick, ZNetInputRow *out) {
    znet_toy_script_row(run.seed, seat, tick, out);
    if (tick >= run.delay) return;
    out->buttons = 0xFFFF;
    out->stick_x = out->stick_y = 0;
}

std::vector<uint32_t> reference_digests(const ZNetPeerToyRun &run) {
    std::vector<uint32_t> out(run.ticks);
    auto game = std::make_unique<ZNetToyGame>();
    znet_toy_reset(game.get(), run.seed);
    ZNetInputRow rows[ZNET_IH_SLOTS];
    for (uint32_t t = 0; t < run.ticks; t++) {
        for (int s = 0; s < run.seats; s++) seat_row(run, s, t, &rows[s]);
        znet_toy_step(game.get(), t, rows, run.seats);
        out[t] = znet_toy_digest(game.get());
    }
    return out;
}

void row_to_frame(const ZNetInputRow &row, ZNetInputFrame *f) {
    f->payload_len = sizeof row;
    memcpy(f->payload, &row, sizeof row);
}

bool frame_to_row(const ZNetInputFrame &f, ZNetInputRow *row) {
    if (f.payload_len != sizeof *row) return false;
    memcpy(row, f.payload, sizeof *row);
    row->tick = f.tick;
    row->invented = 0;
    row->valid = 1;
    return true;
}

struct ToyPeer {
    ZNetPeerToyRun run;
    ZNetSession *session = nullptr;
    std::vector<uint32_t> reference, digest_of;
    std::unique_ptr<ZNetToyGame> game = std::make_unique<ZNetToyGame>();
    RbeSnapRing *ring = rbe_snap_ring_create(kRingSnaps);
    ZNetInputHistory hist;
    ZNetRollback *rb = nullptr;
    ZNetHashConfirm hc{};
    uint32_t sim = 0, committed = 0, confirmed = 0, epoch = 0, episodes = 0, resent_ms = 0;
    uint64_t next_tick = 0;   // the earliest time of the next tick
    uint32_t scan_from[ZNET_IH_SLOTS] = {}, peer_need[ZNET_IH_SLOTS] = {};
    int32_t delay = 0, prediction = kPrediction, slot_var = 0;
    bool failed = false;

    static int get_row(void *user, int seat, uint32_t tick, ZNetInputRow *out) {
        return znet_ih_get(&((ToyPeer *)user)->hist, seat, tick, out);
    }
    static int no_load(void *, uint32_t) { return 0; }
    static int no_advance(void *) { return 0; }
    static uint32_t now_ms(void *) { return (uint32_t)rbe_mono_ms(); }
    static void sample(uint32_t tick, ZNetInputFrame *out, void *user) {
        const ToyPeer *self = (const ToyPeer *)user;
        ZNetInputRow row;
        seat_row(self->run, self->run.slot, tick + self->run.delay, &row);
        row_to_frame(row, out);
    }

    static void publish(uint32_t, const ZNetInputFrame *, int, void *) {}

    explicit ToyPeer(const ZNetPeerToyRun &r) : run(r), reference(reference_digests(r)) {
        ZNetSessionConfig sc{};
        sc.seats = (uint8_t)r.seats;
        sc.local_slot = (uint8_t)r.slot;
        sc.input_delay = (uint8_t)r.delay;
        sc.extra_window_ticks = 3;
        sc.session_id = r.session_id;
        sc.magic = ZNET_PROTO_MAGIC;
        ZNetSessionCallbacks cb{};
        cb.sample_local = sample;
        cb.publish = publish;
        cb.user = this;
        session = znet_session_create(&sc, &cb);
        digest_of.assign(r.ticks + 1, 0);
        znet_toy_reset(game.get(), r.seed);
        znet_ih_reset(&hist, r.seats);
        ZNetRollbackConfig c{};
        c.local_seat = (uint32_t)r.slot;
        c.seats = (uint32_t)r.seats;
        c.tip_runway = 24;
        c.light_tip_max_depth = 24;
        ZNetRollbackHost h{};
        h.user = this;
        h.get_input_row = get_row;
        h.load_state = no_load;
        h.advance_sim = no_advance;
        rb = znet_rb_create(&c, &h);
        znet_hc_reset(&hc);
        // A guest of a hub hears the host only; the host and a two-seat guest hear every seat.
        uint32_t mask = 0;
        for (int seat = 0; seat < r.seats; seat++)
            if (seat != r.slot && (r.seats == 2 || r.slot == 0 || seat == 0)) mask |= 1u << seat;
        znet_hc_set_peer_mask(&hc, mask);
        slot_var = r.slot;
        ZNetSchedBinding b{};
        b.session_var = &session;
        b.delay_var = &delay;
        b.prediction_var = &prediction;
        b.local_slot_var = &slot_var;
        b.user = this;
        b.now_ms = now_ms;
        b.pre_admit_hold = window_hold;
        znet_sched_bind(&b);
    }
    ~ToyPeer() {
        znet_sched_bind(nullptr);
        znet_session_destroy(session);
        znet_rb_destroy(rb);
        rbe_snap_ring_destroy(ring);
    }

    bool fail(const char *what, uint32_t tick) {
        if (!failed) printf("znet_peer: rollback failed: %s at tick %u\n", what, tick);
        failed = true;
        return false;
    }

    bool step(uint32_t tick) {
        ZNetInputRow rows[ZNET_IH_SLOTS];
        for (int s = 0; s < run.seats; s++)
            if (!znet_ih_get(&hist, s, tick, &rows[s])) return fail("row missing", tick);
        if (rbe_snap_ring_capture(ring, tick, znet_toy_capture, game.get()) != 1) return fail("capture", tick);
        znet_toy_step(game.get(), tick, rows, run.seats);
        digest_of[tick] = znet_toy_digest(game.get());
        return true;
    }

    // A real row of another seat; the earliest played tick whose invented row it contradicts.
    void take_real(int seat, const ZNetInputRow &real, uint32_t *earliest) {
        ZNetInputRow stored;
        const bool held = znet_ih_get(&hist, seat, real.tick, &stored);
        if (held && !stored.invented) return;
        if (held && real.tick < sim) {
            ZNetContractFrame a, b;
            znet_ih_frame_to_contract(&stored, &a);
            znet_ih_frame_to_contract(&real, &b);
            if (znet_rb_decide_stick_replace(rb, &a, &b, 1) < ZNET_REPLACE_IDENTICAL && real.tick < *earliest)
                *earliest = real.tick;
            else
                znet_sched_note_remote_hit();
        }
        znet_ih_promote(&hist, seat, &real);
    }

    // Remote rows that arrived (inputs and sealed rows), and digests of the peers' final ticks.
    uint32_t absorb() {
        uint32_t earliest = UINT32_MAX;
        for (int seat = 0; seat < run.seats; seat++) {
            uint32_t tip = 0;
            if (seat == run.slot || !znet_session_remote_tip(session, seat, &tip)) continue;
            bool contiguous = true;
            for (uint32_t t = scan_from[seat]; t <= tip && t <= run.ticks; t++) {
                ZNetInputRow have;
                if (znet_ih_get(&hist, seat, t, &have) && !have.invented) {
                    if (contiguous) scan_from[seat] = t + 1;
                    continue;
                }
                ZNetInputFrame f;
                ZNetInputRow real;
                if (!znet_session_peek_remote_input(session, seat, t, &f) || !f.valid || !frame_to_row(f, &real)) {
                    contiguous = false;
                    continue;
                }
                take_real(seat, real, &earliest);
                if (contiguous) scan_from[seat] = t + 1;
            }
        }
        uint32_t w0, w1, w2, first;
        uint8_t seat;
        ZNetInputRow rows[kSealChunk];
        int count = 0;
        while (znet_session_take_rb_seal_rows(session, &w0, &w1, &w2, &seat, &first, rows, &count)) {
            for (int i = 0; i < count; i++) {
                if (seat >= run.seats || seat == run.slot || rows[i].invented) continue;
                rows[i].tick = first + (uint32_t)i;
                take_real(seat, rows[i], &earliest);
            }
        }
        uint32_t tick, digest;
        while (znet_session_take_rb_frame_commit(session, &tick, &digest))
            znet_hc_note_peer_from(&hc, znet_session_rb_last_take_from(session), tick, digest);
        while (znet_session_take_rb_resolved(session, &tick)) {
            const int from = znet_session_rb_last_take_from(session);
            if (from >= 0 && from < run.seats && tick > peer_need[from]) peer_need[from] = tick;
        }
        return earliest;
    }

    bool episode(uint32_t load) {
        const uint32_t target = sim - 1;
        znet_sched_note_mispredict(target - load + 1);
        ZNetRbEpisode ep{++epoch, load, load, target, -1, 0, 0};
        if (!znet_rb_begin_episode(rb, &ep)) return fail("episode refused", load);
        if (!znet_rb_seal_inputs(rb, load, target)) return fail("seal", load);
        // This seat's rows of the span, for the peers; the peers' rows held here, applied.
        for (uint32_t first = load; first <= target; first += kSealChunk) {
            ZNetInputRow rows[kSealChunk];
            const uint32_t n = std::min(kSealChunk, target - first + 1);
            for (uint32_t i = 0; i < n; i++) znet_ih_get(&hist, run.slot, first + i, &rows[i]);
            znet_session_send_rb_seal_rows(session, epoch, load, target, (uint8_t)run.slot, first, rows, (int)n);
            for (int seat = 0; seat < run.seats; seat++) {
                if (seat == run.slot) continue;
                for (uint32_t i = 0; i < n; i++) znet_ih_get(&hist, seat, first + i, &rows[i]);
                if (!znet_rb_apply_peer_seal_rows(rb, epoch, load, target, seat, first - load, rows, n))
                    return fail("peer rows refused", first);
            }
        }
        if (!znet_rb_all_peer_seal_rows_complete(rb)) return fail("peer rows incomplete", load);
        znet_rb_set_phase(rb, ZNET_RB_BASELINE);
        RbeSnapHooks hooks{game.get(), nullptr, znet_toy_load};
        if (rbe_snap_ring_load(ring, load, &hooks) != 1) return fail("no snapshot", load);
        znet_rb_set_phase(rb, ZNET_RB_REPLAY);
        for (uint32_t t = load; t <= target; t++) {
            for (int seat = 0; seat < run.seats; seat++) {
                ZNetInputRow sealed;
                if (seat != run.slot && znet_rb_get_sealed_frame(rb, seat, t, &sealed) && !sealed.invented)
                    znet_ih_promote(&hist, seat, &sealed);
            }
            if (!step(t)) return false;
        }
        znet_rb_set_phase(rb, ZNET_RB_VERIFY);
        if (!znet_rb_on_post_match(rb)) return fail("verify", target);
        znet_rb_session_reset(rb);
        znet_sched_note_episode_boundary();
        episodes++;
        return true;
    }

    // The first tick some peer has not confirmed (as far as it told).
    uint32_t peers_need() const {
        uint32_t need = committed;
        for (int seat = 0; seat < run.seats; seat++)
            if ((znet_hc_peer_mask(&hc) >> seat & 1) && peer_need[seat] < need) need = peer_need[seat];
        return need;
    }

    // Held while the window of unconfirmed digests (this side's or a peer's) is nearly full.
    static int window_hold(void *user, uint32_t, uint32_t, const char **reason) {
        const ToyPeer *self = (const ToyPeer *)user;
        const uint32_t behind = std::min(self->confirmed, self->peers_need());
        if (self->committed < behind + kWindowTicks) return 0;
        *reason = "hash_window";
        return 1;
    }

    // Final ticks go out; newly confirmed ticks must carry the reference digest.
    bool commit() {
        while (committed < sim && committed < run.ticks) {
            bool real = true;
            for (int seat = 0; seat < run.seats && real; seat++) {
                ZNetInputRow r;
                real = znet_ih_get(&hist, seat, committed, &r) && !r.invented;
            }
            if (!real) break;
            znet_hc_note_local(&hc, committed, digest_of[committed]);
            znet_session_send_rb_frame_commit(session, committed, digest_of[committed]);
            committed++;
        }
        // Each side tells how far it confirmed; a digest the peers still wait for is sent again.
        const uint32_t now = (uint32_t)rbe_mono_ms();
        if (now - resent_ms >= kResendMs) {
            resent_ms = now;
            znet_session_send_rb_resolved(session, confirmed);
            const uint32_t from = peers_need();
            for (uint32_t t = from; t < committed && t < from + kResendTicks; t++)
                znet_session_send_rb_frame_commit(session, t, digest_of[t]);
        }
        for (; confirmed < run.ticks && znet_hc_confirm_through(&hc, confirmed); confirmed++) {
            uint32_t d = 0;
            if (!znet_hc_local_digest(&hc, confirmed, &d) || d != reference[confirmed]) {
                printf("znet_peer: desync tick=%u local=%08x remote=%08x\n", confirmed, d, reference[confirmed]);
                failed = true;
                return false;
            }
        }
        uint32_t tick = 0, local = 0, peer = 0;
        if (znet_hc_peek_mismatch(&hc, &tick, &local, &peer)) {
            printf("znet_peer: desync tick=%u local=%08x remote=%08x\n", tick, local, peer);
            failed = true;
            return false;
        }
        return true;
    }

    // One pass: absorb, correct, and run the next tick when the scheduler lets it. True when it ran.
    bool pass() {
        znet_session_pump(session);
        const uint32_t wrong = absorb();
        if (wrong != UINT32_MAX && wrong < sim && !episode(wrong)) return false;
        if (!commit()) return false;
        if (sim >= run.ticks) return false;
        const uint64_t now = (uint64_t)rbe_mono_ms();
        if (now < next_tick) return false;
        ZNetSessionStats stats;
        znet_session_get_stats(session, &stats);
        if (znet_sched_pre_admit(sim, sim, &stats)) return false;
        znet_session_prepare_local_tip(session, sim);
        ZNetInputFrame f;
        ZNetInputRow mine;
        if (sim >= run.delay) {
            if (!znet_session_peek_input(session, run.slot, sim, &f) || !frame_to_row(f, &mine))
                return fail("local input", sim);
            znet_ih_put(&hist, run.slot, &mine);
        }
        for (int seat = 0; seat < run.seats; seat++) {
            ZNetInputRow have;
            if (seat == run.slot || znet_ih_get(&hist, seat, sim, &have)) continue;
            char why[64];
            if (znet_sched_on_remote_miss(seat, sim, sim, &stats, (uint32_t)prediction, why, sizeof why)) return false;
            znet_ih_invent_hold_last(&hist, seat, sim, nullptr);
        }
        if (!step(sim)) return false;
        sim++;
        znet_session_advance(session);
        znet_sched_post_admit(0);
        next_tick = now - next_tick > 100 ? now + run.tick_ms : next_tick + run.tick_ms;   // no burst after a stall
        return true;
    }

    bool silent() const {
        if (!znet_session_peer_disconnected(session, kSilentMs)) return false;
        printf("znet_peer: silent peer\n");
        return true;
    }

    int play() {
        if (!rb || !ring) {
            fail("no memory", 0);
            return 1;
        }
        while (!znet_session_is_running(session)) {
            znet_session_pump(session);
            znet_session_wait_recv(session, 1);
            if (silent()) return 3;
        }
        // The delay prefix: the session sends empty frames there, every seat plays neutral rows.
        for (uint32_t t = 0; t < run.delay && t < run.ticks; t++) {
            for (int seat = 0; seat < run.seats; seat++) {
                ZNetInputRow neutral;
                seat_row(run, seat, t, &neutral);
                znet_ih_put(&hist, seat, &neutral);
                scan_from[seat] = t + 1;
            }
        }
        delay = (int32_t)run.delay;
        next_tick = (uint64_t)rbe_mono_ms();
        while (sim < run.ticks) {
            if (!pass()) {
                if (failed) return 2;
                znet_session_wait_recv(session, 1);
            }
            if (silent()) return 3;
        }
        // The last rows and digests arrive; this side's keep going out until the peers confirmed
        // every tick, and a little longer in case their last word to the others was lost.
        const uint64_t drain_end = (uint64_t)rbe_mono_ms() + kDrainMs;
        uint64_t linger_end = 0, resend = 0;
        for (;;) {
            const uint64_t now = (uint64_t)rbe_mono_ms();
            if (!linger_end && confirmed >= run.ticks && peers_need() >= run.ticks) linger_end = now + kLingerMs;
            if ((linger_end && now >= linger_end) || now >= drain_end) break;
            pass();
            if (failed) return 2;
            if (now >= resend) {
                znet_session_prepare_local_tip(session, sim);
                resend = now + 50;
            }
            znet_session_wait_recv(session, 1);
        }
        if (confirmed < run.ticks) {
            printf("znet_peer: unconfirmed from tick %u (committed %u)\n", confirmed, committed);
            return 2;
        }
        printf("znet_peer: done ticks=%u digest=%08x episodes=%u resolved=%u\n", run.ticks, digest_of[run.ticks - 1],
               episodes, znet_hc_resolved_through(&hc));
        return 0;
    }
};

}  // namespace

int znet_peer_rollback_run(const ZNetPeerToyRun &run, const ZNetPeerLink &link) {
    setvbuf(stdout, nullptr, _IOLBF, 0);   // a driver may stop it
    // Before the scheduler's first read of its switches: the delay stays as committed.
    setenv("RBE_RB_AUTO_DELAY", "0", 1);
    setenv("RBE_RB_ADAPT_DELAY", "0", 1);
    auto peer = std::make_unique<ToyPeer>(run);
    if (!peer->session) {
        fprintf(stderr, "znet_peer: session refused\n");
        return 1;
    }
    const int started = link.hub ? znet_session_start_lan_hub(peer->session, link.bind)
                                 : znet_session_start_lan(peer->session, link.bind, link.peer);
    if (started != 0) {
        fprintf(stderr, "znet_peer: cannot start on %s\n", link.bind);
        return 1;
    }
    return peer->play();
}

int znet_peer_reference_run(const ZNetPeerToyRun &run) {
    const std::vector<uint32_t> d = reference_digests(run);
    printf("znet_peer: done ticks=%u digest=%08x episodes=%u resolved=%u\n", run.ticks, d[run.ticks - 1], 0u,
           run.ticks - 1);
    return 0;
}
