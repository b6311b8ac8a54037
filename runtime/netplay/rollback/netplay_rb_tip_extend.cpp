// The tip extension: a mismatch inside or just past a running episode raises its target or
// redoes part of it instead of opening another episode. In the tip hold a redo waits until the
// release step flushes it; elsewhere it is scheduled at once, from the live state when that is
// exactly the state to redo from (keep-live), else from a snapshot. A peer that committed below
// the extension ends it there. Main thread.
#include "cpu_state.h"
#include "netplay_commits_link.h"
#include "netplay_digests.h"
#include "netplay_rb_internal.h"
#include "netplay_rb_tip_hold.h"

namespace {

// The seal capacity counts from the seal base, so with base 100 the last tick that fits is 163.
const uint32_t kSealSpanCap = 64, kAbsorbMax = 24;

uint32_t max_u(uint32_t a, uint32_t b) { return a > b ? a : b; }
uint32_t min_u(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Gives LIVE without an active episode, so callers can compare phases without testing g.rb first.
uint32_t phase(void) { return rb_episode_active() ? znet_rb_get_phase(rb_glue().rb) : (uint32_t)ZNET_RB_LIVE; }

// The hold's end only moves forward. With a runway of 8, tick 200 sets it to 208, and a later call
// for tick 195 (203) changes nothing.
void raise_until(uint32_t tick) {
    RbTipHold &t = rb_tip();
    const uint32_t end = tick + znet_rb_get_tip_runway(rb_glue().rb);
    if (t.until < end) t.until = end;
}

// Bit 0 of the correction flags is carried over into each announcement; callers add 2 when the
// span is to be redone.
uint32_t light_bit(void) { return znet_rb_get_corr_flags(rb_glue().rb) & 1; }

// The owner tells the followers of the episode's new span (they follow a BEGIN of their epoch).
void announce(uint32_t first, uint32_t target, int seat, uint32_t flags) {
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    // A seat that entered the episode on a peer's notice stays silent, so followers do not echo
    // the span back.
    if (!s || znet_rb_is_from_peer_notify(g.rb)) return;
    znet_session_send_rb_sync(s, znet_rb_get_epoch_id(g.rb), first, znet_rb_get_load_tick(g.rb), target,
                              (uint8_t)(seat < 0 ? 0 : seat), 1, (uint8_t)flags);
}

// The newest snapshot at or below tick the ring holds (0: none).
uint32_t ring_at_or_below(uint32_t tick) {
    // Scans downward because the ring may have gaps. The break at 0 is needed: with oldest at 0
    // the unsigned test t >= oldest cannot fail, and --t would wrap.
    const RbeSnapRing *ring = rb_glue().snaps;
    if (!ring || !rbe_snap_ring_count(ring)) return 0;
    const uint32_t oldest = rbe_snap_ring_oldest_tick(ring);
    for (uint32_t t = min_u(tick, rbe_snap_ring_newest_tick(ring)); t >= oldest && t != kRbNone; --t) {
        if (rbe_snap_ring_has(ring, t)) return t;
        if (!t) break;
    }
    return 0;
}

// The tip hold's commit when an extension cannot grow it: a deferred redo is flushed instead.
void commit_hold(void) {
    if (!rb_flush_tip_hold_deferred_rereplay() && rb_tip_holding()) rb_finalize_tip_hold();
}

// The seat whose rows an absorbed frontier fills: the corrected one, else the other seat of a
// two-seat match.
int corrected_or_other(void) {
    const RbGlue &g = rb_glue();
    const int seat = znet_rb_get_corrected_slot(g.rb);
    if (seat >= 0) return seat;
    // With two seats and local seat 0 this gives seat 1. With more seats the answer is -1, and the
    // callers then sign no rows again.
    const int seats = g.bound && g.binding.seats ? *g.binding.seats : 2;
    return seats == 2 ? 1 - rb_local_seat() : -1;
}

// Refreshes the given seat and the local one, without doing the same seat twice. It has to run
// before rows are signed again, so that signing works from the newest inputs.
void refresh_rows(int seat, uint32_t first, uint32_t last) {
    const int local = rb_local_seat();
    if (seat >= 0) rb_host_prefresh_seal_range(seat, first, last);
    if (local >= 0 && local != seat) rb_host_prefresh_seal_range(local, first, last);
}

// Confirmed input past the target joins the episode before the redo, up to 24 ticks and the seal
// capacity.
void absorb_frontier(void) {
    // Nothing happens unless confirmed input reaches past the target. With target 100, frontier
    // 130 and seal base 80, the limits are 124 (24 more ticks) and 143 (capacity), so the new
    // target is 124 before the match-end cap. With base 50 the capacity limit of 113 wins.
    RbGlue &g = rb_glue();
    if (!rb_session()) return;
    const uint32_t o = znet_rb_get_target_tick(g.rb);
    const uint32_t f = psx_netplay_rb_confirmed_frontier(o + 1);
    if (f <= o) return;
    const uint32_t t = rb_cap_at_match_end(min_u(min_u(f, o + kAbsorbMax), znet_rb_get_seal_base_tick(g.rb) + kSealSpanCap - 1));
    if (t <= o || !znet_rb_can_extend_target(g.rb, t)) return;
    const int seat = corrected_or_other();
    refresh_rows(seat, o + 1, t);
    if (!znet_rb_extend_target(g.rb, t)) return;
    // Only the newly added ticks are signed again; the export after it then carries the new target
    // and rows.
    if (seat >= 0) znet_rb_resign_slot_range(g.rb, seat, o + 1, t);
    rb_export_local_seals();
    rb_log("psxzorvek: rb tip-hold absorb frontier %u→%u before flush (frontier=%u)", o, t, f);
    raise_until(t);
}

bool rows_differ(const ZNetInputRow &a, const ZNetInputRow &b) {
    // Only buttons and pad kind decide; rows that differ in another field, such as valid, count as
    // equal.
    return a.buttons != b.buttons || a.pad_kind != b.pad_kind;
}

// The first tick after d whose sealed row of a remote seat is missing or differs from d's.
uint32_t first_bad_tick(uint32_t d, uint32_t mm) {
    // Starts at mm and lets each remote seat pull the result earlier. With d 100 and mm 106, a
    // seat whose row changes at 104 gives 104, and the next seat is searched only over 101 to 103.
    // A missing row at d leaves nothing to compare with, so the answer is d + 1 at once.
    const RbGlue &g = rb_glue();
    uint32_t first = mm;
    for (int seat = 0; seat < 8; ++seat) {
        if (!(rb_peer_mask() >> seat & 1)) continue;
        ZNetInputRow at_d{};
        if (!znet_rb_get_sealed_frame(g.rb, seat, d, &at_d)) return d + 1;
        for (uint32_t t = d + 1; t < first; ++t) {
            ZNetInputRow row{};
            if (!znet_rb_get_sealed_frame(g.rb, seat, t, &row) || rows_differ(row, at_d)) {
                first = t;
                break;
            }
        }
    }
    return first;
}

void to_replay(void) {
    RbGlue &g = rb_glue();
    rb_post_reset(znet_rb_get_epoch_id(g.rb));
    znet_rb_set_phase(g.rb, ZNET_RB_REPLAY);
}

// Verify to replay without a snapshot: the machine already stands at the end of the old target.
void raise_only_replay(uint32_t epoch, uint32_t o, uint32_t t) {
    // Old target 100 raised to 110: the sim is set to 101 and the replay goes on from there.
    // Pending load and resume are cancelled, because either one would replace the live state this
    // path relies on.
    RbGlue &g = rb_glue();
    rb_tip().extend_from_tick = o;
    g.pending_load_valid = 0;
    rb_tip().extend_rereplay = 0;
    g.pending_resume_valid = 0;
    g.episode_snap_applied = 1;
    znet_rb_set_phase(g.rb, ZNET_RB_REPLAY);
    znet_session_set_sim_tick(rb_session(), o + 1);
    // If a seat's row is still missing, the tick is not armed and needs_advance is cleared, so the
    // sim stays at o + 1.
    if (rb_arm_rows_ready(o + 1)) rb_arm_replay_tick(o + 1);
    else rb_replay().needs_advance = 0;
    rb_log("psxzorvek: rb tip-extend Verify→Replay raise-only epoch=%u %u→%u first=%u (no snap)", epoch, o, t, o + 1);
}

// A redo of the running episode from mismatch m: in the tip hold deferred, else scheduled.
int take_rereplay(uint32_t epoch, uint32_t m, uint32_t o, uint32_t t, int seat) {
    // Always answers 1, since the mismatch has been taken over either way. In the hold, several
    // mismatches merge into one deferred redo, which rb_flush_tip_hold_deferred_rereplay later
    // carries out.
    RbTipHold &h = rb_tip();
    if (rb_tip_holding()) {
        // Only the first deferral sets the starting point: later ones may come after the target
        // was raised, and the redo must still begin at the earlier tip.
        if (!h.rereplay_pending) {
            h.rereplay_pending = 1;
            h.rereplay_from = o;
            h.extend_from_tick = o;
        }
        // Keeps the earliest mismatch; 0 means none. Mismatches 108, 105 and 110 leave 105.
        if (m && (!h.rereplay_mismatch || m < h.rereplay_mismatch)) h.rereplay_mismatch = m;
        raise_until(t);
        h.coalesce_n++;
        rb_log("psxzorvek: rb tip-extend rereplay DEFER epoch=%u mismatch=%u from=%u tip=%u slot=%d coalesce_n=%u", epoch,
               m, h.rereplay_from, t, seat, h.coalesce_n);
    } else {
        rb_schedule_episode_rereplay(m);
        raise_until(t);
        h.quiet_t0_ms = 0;
        rb_log("psxzorvek: rb tip-extend rereplay epoch=%u mismatch=%u prior_tip=%u slot=%d until=%u", epoch, m, o, seat,
               h.until);
    }
    h.block_quiet = 0;
    return 1;
}

// Inside the movie lockstep window no extension raises through media: -1 when outside it, else
// the extension's answer (a hold is committed instead).
int fmv_refusal(uint32_t m) {
    // Three answers: -1 lets the extension continue, 1 means a tip hold was committed instead, and
    // 0 means the extension is refused and the target stays.
    psx_netplay_rb_fmv_defer_rewind();
    if (!psx_netplay_rb_lockstep_no_invent()) return -1;
    RbTipHold &h = rb_tip();
    if (rb_tip_holding()) {
        rb_log("psxzorvek: rb tip-extend REFUSED mismatch=%u — FMV lockstep (tip-hold commit)", m);
        rb_finalize_tip_hold();
        return 1;
    }
    const uint32_t sim = rb_sim_tick();
    if (h.said_fmv_refuse != sim)
        rb_log("psxzorvek: rb tip-extend REFUSED mismatch=%u — FMV lockstep (keep target=%u; no raise through media)", m,
               znet_rb_get_target_tick(rb_glue().rb));
    h.said_fmv_refuse = sim;
    return 0;
}

}  // namespace

// Tries to fit mismatch m into the running episode. It works out a new target t, decides by phase
// whether ticks must be replayed, refreshes and signs the rows, tells the peers, and then raises,
// redoes or defers. 1 means the mismatch was dealt with here; 0 means this episode did not take
// it.
int rb_tip_extend(uint32_t m, int seat) {
    RbGlue &g = rb_glue();
    RbTipHold &h = rb_tip();
    if (!g.bound || !rb_session() || !g.rb || !rb_episode_active()) return 0;
    const uint32_t ph = phase();
    // The range test relies on the phase values being ordered, with seal lowest and commit highest
    // among those accepted.
    if (ph < ZNET_RB_SEAL || ph > ZNET_RB_COMMIT) return 0;
    if (const int refused = fmv_refusal(m); refused >= 0) return refused;
    const uint32_t o = znet_rb_get_target_tick(g.rb), l = znet_rb_get_load_tick(g.rb);
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb);
    const int corr = znet_rb_get_corrected_slot(g.rb);
    const bool holding = ph == ZNET_RB_COMMIT;
    // A tick before the episode's load cannot be replayed from it, and an episode correcting one
    // seat does not take a mismatch of another.
    if (m < l || (seat >= 0 && corr >= 0 && seat != corr)) return 0;
    const RbReplay &r = rb_replay();
    // The peer has already committed at or below the target, so raising it would extend an episode
    // that peer has left.
    if (r.peer_commit_epoch == (int32_t)epoch && r.peer_commit_tick >= 1 && r.peer_commit_tick <= o) {
        rb_log("psxzorvek: rb tip-extend REFUSED mismatch=%u — peer COMMIT epoch=%u tick=%u (tip=%u)", m, epoch,
               r.peer_commit_tick, o);
        if (holding) {
            // The mark gives rb_maybe_abandon_tip_extend an extension to end. Without it, a hold
            // whose peer committed below the target would return 0 there and go on holding.
            if (!h.rereplay_pending && !h.extend_from_tick) h.extend_from_tick = o;
        } else if (ph != ZNET_RB_REPLAY && ph != ZNET_RB_VERIFY) {
            return 0;
        }
        rb_maybe_abandon_tip_extend();
        return 1;
    }
    const uint32_t sim = rb_sim_tick();
    uint32_t t = max_u(max_u(m, o), sim);
    // Before the replay sim is the live tick, which may lie past what a peer has sampled.
    if (ph == ZNET_RB_SEAL || ph == ZNET_RB_BASELINE) t = rb_cap_at_remote_tips(max_u(m, o), t);
    // The match-end cap may pull t down, but not below the existing target. With m 120, o 110 and
    // sim 125 in replay, t is 125 unless the match ends sooner.
    t = max_u(rb_cap_at_match_end(t), o);
    const bool raise = t > o;
    bool redo = false;
    // A redo is needed only where the mismatch has already been simulated. With target 110 and m
    // 105, a replay at sim 103 will still reach it with the new row, while one at 107 has passed
    // it. During verify any m up to the target is a redo; in seal and baseline the replay has not
    // begun.
    if (holding) redo = o < max_u(m, sim);
    else if (ph == ZNET_RB_VERIFY) redo = o >= m;
    else if (ph == ZNET_RB_REPLAY) redo = m < sim;
    // This is tested before any row or post state is touched, so a 0 leaves the episode as it was.
    if (raise && !znet_rb_can_extend_target(g.rb, t)) {
        if (!holding) return 0;
        rb_log("psxzorvek: rb tip-extend SPAN CAP epoch=%u %u→%u (seal span would exceed %u) — tip-hold commit", epoch, o,
               t, kSealSpanCap);
        commit_hold();
        return 1;
    }
    if (ph == ZNET_RB_VERIFY || holding) rb_post_reset(epoch);
    // While a deferred redo is pending its starting tick is kept, since the abandon check measures
    // the peer's commit against where the extension began.
    if (raise) h.extend_from_tick = holding && h.rereplay_pending && h.rereplay_from ? h.rereplay_from : o;
    refresh_rows(seat, m, max_u(t, m));
    // Inside the old span only the mismatched tick is signed again; the ticks added by a raise
    // follow once the target has moved.
    if (seat >= 0) znet_rb_resign_slot_range(g.rb, seat, m, m);
    rb_export_local_seals();
    if (raise) {
        if (!znet_rb_extend_target(g.rb, t)) return 0;
        if (seat >= 0) znet_rb_resign_slot_range(g.rb, seat, o + 1, t);
        // A redo names m as its first tick, while a plain raise repeats the episode's original
        // mismatch tick, so followers do not rewind for it.
        announce(redo ? m : znet_rb_get_mismatch_tick(g.rb), t, seat, light_bit() | (redo ? 2u : 0u));
        // Exported a second time because the rows sent above still carried the old target and
        // lacked the added ticks.
        rb_export_local_seals();
        rb_log("psxzorvek: rb tip-extend epoch=%u %u→%u mismatch=%u slot=%d (light=%u rereplay=%d)", epoch, o, t, m, seat,
               light_bit(), redo ? 1 : 0);
        if (!redo) {
            // Verify has to go back to replay to run the added ticks; an episode still replaying
            // simply runs on to the higher target.
            if (ph == ZNET_RB_VERIFY) raise_only_replay(epoch, o, t);
            if (holding) {
                raise_until(t);
                h.coalesce_n++;
            }
            h.block_quiet = 0;
            return 1;
        }
        return take_rereplay(epoch, m, o, t, seat);
    }
    if (!redo) {
        if (ph == ZNET_RB_SEAL || ph == ZNET_RB_BASELINE)
            rb_log("psxzorvek: rb tip-extend defer-rereplay epoch=%u mismatch=%u target=%u (handshake phase=%d)", epoch, m,
                   o, (int)ph);
        if (holding) {
            raise_until(t);
            h.coalesce_n++;
        }
        h.block_quiet = 0;
        return 1;
    }
    znet_rb_extend_target(g.rb, o);
    // The target is unchanged, so flag 2 is what marks this announcement as a redo.
    announce(m, o, seat, 2u | light_bit());
    rb_export_local_seals();
    rb_log("psxzorvek: rb tip-extend same-target rereplay epoch=%u mismatch=%u tip=%u slot=%d", epoch, m, o, seat);
    return take_rereplay(epoch, m, o, t, seat);
}

// Ends an extension that a peer did not follow. It compares the peer's commit tick q with the
// extension's start x and target t, finds a snapshot s to fall back to, then either aborts and
// realigns or finalizes the hold. 0 means nothing was ended.
int rb_maybe_abandon_tip_extend(void) {
    RbGlue &g = rb_glue();
    RbTipHold &h = rb_tip();
    const RbReplay &r = rb_replay();
    const uint32_t ph = phase();
    if (ph != ZNET_RB_REPLAY && ph != ZNET_RB_VERIFY && ph != ZNET_RB_COMMIT) return 0;
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb), q = r.peer_commit_tick;
    if (r.peer_commit_epoch != (int32_t)epoch || !q) return 0;
    const bool holding = ph == ZNET_RB_COMMIT;
    const uint32_t t = znet_rb_get_target_tick(g.rb);
    uint32_t x = h.extend_from_tick;
    if (holding && !x && h.rereplay_pending) x = h.rereplay_from;
    if (!holding && !x) return 0;
    // In verify this waits until the local post is out, and acts only on a commit below the tick
    // that post covers.
    if (ph == ZNET_RB_VERIFY && (!r.local_post_sent || !r.post_target || q >= r.post_target)) return 0;
    if (holding && !x) {
        if (q < t) return 0;
        rb_log("psxzorvek: rb tip-hold peer COMMIT epoch=%u tick=%u — finalize (peer left episode)", epoch, q);
        rb_finalize_tip_hold();
        return 1;
    }
    // Outside the hold, with x 100 and t 112, commits at 100 and 105 end the extension, but 99 and
    // 112 do not. In the hold any commit up to 112 does.
    if (q > t || !((x < q && q < t) || q == x || holding)) return 0;
    uint32_t pin_tick = 0;
    const bool pin = rb_pin_blob(&pin_tick, nullptr) != nullptr;
    uint32_t s = 0;
    // Prefers the exact commit tick, then a pin at or below it, then the newest earlier snapshot.
    // Nothing later than q is used, because the peer did not commit that far. If all three fail,
    // the extension carries on.
    if (g.snaps && rbe_snap_ring_has(g.snaps, q)) s = q;
    else if (pin && pin_tick >= 1 && pin_tick <= q) s = pin_tick;
    else s = ring_at_or_below(q);
    if (!s) return 0;
    if (s != q) rb_log("psxzorvek: rb tip-extend abandon snap fallback commit=%u → snap=%u", q, s);
    if (!holding) {
        rb_log("psxzorvek: rb tip-extend ABANDON — peer COMMIT epoch=%u tick=%u (extend_from=%u post_target=%u) — commit "
               "there",
               epoch, q, x, r.post_target);
        // The agreed span shrinks to the single tick s before the abort, and the realign to s is
        // scheduled after it, once the episode is over.
        g.agreed_valid = 1;
        g.agreed_span_lo = g.agreed_through = s;
        if (ZNetHashConfirm *w = rb_window()) znet_hc_prime_after(w, s);
        rb_advertise_agreed_resolved(s);
        rb_replay().bl_mismatch_streak = 0;
        g.abort_wire_class = 0;
        g.abort_wire_realign_tick = s;
        rb_abort_episode("tip-extend abandon (peer committed below extension)");
        rb_schedule_live_realign(s, "tip-extend abandon");
        rb_clear_rewind_cooldown("tip-extend abandon");
        psx_netplay_hc_fork_recovery_restart();
        return 1;
    }
    rb_log("psxzorvek: rb tip-extend ABANDON (TipHold) — peer COMMIT epoch=%u tick=%u (extend_from=%u tip=%u) — finalize",
           epoch, q, x, t);
    // The hold is finalized with s as the start of its deferred redo, replacing whatever start was
    // recorded before.
    h.rereplay_pending = 1;
    h.rereplay_from = s;
    h.block_quiet = 0;
    rb_finalize_tip_hold();
    return 1;
}

// Redoes the episode from mismatch m by the cheapest way that works: keep the live state, carry on
// with the replay, or queue a snapshot load for rb_try_apply_pending_load.
void rb_schedule_episode_rereplay(uint32_t m) {
    RbGlue &g = rb_glue();
    if (!g.rb) return;
    const uint32_t load = znet_rb_get_load_tick(g.rb), target = znet_rb_get_target_tick(g.rb);
    // The state wanted is the one at the end of the tick before the mismatch: m 105 with load 100
    // gives 104. An m of 0 gives the load tick.
    const uint32_t prefer = max_u(load, m ? m - 1 : 0);
    if (rb_tip_extend_keep_live(prefer)) return;
    // The replay has not run past prefer yet, so it will meet the corrected rows by itself.
    if (phase() == ZNET_RB_REPLAY && g.episode_snap_applied && !g.pending_load_valid && prefer >= rb_sim_tick()) {
        rb_log("psxzorvek: rb tip-extend continue replay at sim=%u (prefer=%u target=%u, nothing to redo)", rb_sim_tick(),
               prefer, target);
        return;
    }
    uint32_t pin_tick = 0;
    const bool pin = rb_pin_blob(&pin_tick, nullptr) != nullptr;
    uint32_t x = load;
    const bool has_prefer = g.snaps && rbe_snap_ring_has(g.snaps, prefer);
    // The load tick wins whenever the pin or the ring holds it, even if prefer lies nearer;
    // replaying more ticks is the price of starting from the episode's baseline. Prefer and older
    // snapshots are tried only after that.
    if (pin && pin_tick == load) {
        x = load;
    } else if (!g.snaps || !rbe_snap_ring_count(g.snaps)) {
        if (pin) x = max_u(load, pin_tick);
    } else if (rbe_snap_ring_has(g.snaps, load)) {
        x = load;
    } else if (has_prefer) {
        x = prefer;
    } else if (const uint32_t n = ring_at_or_below(prefer); n > load) {
        x = n;
    } else if (pin) {
        x = max_u(load, pin_tick);
    }
    g.pending_load_tick = x;
    g.pending_load_valid = 1;
    rb_tip().extend_rereplay = 1;
    // A resume left over from an earlier load must not fire before the new load has been applied.
    g.pending_resume_valid = 0;
    g.episode_snap_applied = 0;
    to_replay();
    rb_log("psxzorvek: rb tip-extend rereplay load=%u prefer=%u target=%u has_prefer=%d", x, prefer, target,
           has_prefer ? 1 : 0);
}

// Reuses the running machine instead of loading tick. The last audit must be of that tick, its
// core digest must still match, and the sim must stand right at its end. Any doubt returns 0 with
// nothing changed, and the caller goes on to a snapshot.
int rb_tip_extend_keep_live(uint32_t tick) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    CPUState *cpu = rb_cpu();
    if (!g.rb || !cpu || !rb_session() || !r.audit_valid || r.audit_sim != tick) return 0;
    const uint32_t core = netplay_core_digest(cpu);
    const uint32_t sim = rb_sim_tick();
    // For tick 100 this accepts sim 101, or sim 100 with no advance outstanding.
    if (core != r.audit_core || !(sim == tick + 1 || (sim == tick && !r.needs_advance))) return 0;
    const uint32_t pc = rb_pick_snap_resume_pc(cpu, cpu->pc);
    if (pc && g.snaps && g.binding.bios_checksum && g.binding.entry_pc) {
        CPUState copy = *cpu;
        copy.pc = pc;
        // Stores the live state under this tick, so a later load of it gets the same state. A
        // failed save does not stop the keep-live path.
        if (netplay_snap_ring_save(g.snaps, tick, &copy, *g.binding.bios_checksum, *g.binding.entry_pc)) {
            rb_note_good_bb_pc(pc);
            if (g.auth_snap_through < tick) g.auth_snap_through = tick;
        }
    }
    // With load and resume both cancelled, the arming call at the end sees no pending resume and
    // can verify an empty span at once.
    g.pending_load_valid = 0;
    rb_tip().extend_rereplay = 0;
    g.pending_resume_valid = 0;
    g.episode_snap_applied = 1;
    to_replay();
    rb_log("psxzorvek: rb tip-extend KEEP-LIVE tick=%u core=%08x target=%u (skip stale ring reload)", tick, core,
           znet_rb_get_target_tick(g.rb));
    rb_arm_rereplay_after_load(tick);
    return 1;
}

// Turns the mismatches gathered during the hold into one redo. Returns 0 if none was pending,
// which lets commit_hold finalize instead.
int rb_flush_tip_hold_deferred_rereplay(void) {
    RbGlue &g = rb_glue();
    RbTipHold &h = rb_tip();
    if (!h.rereplay_pending || !g.rb) return 0;
    // Done before the target is read, so that the redo also covers the newly absorbed ticks.
    absorb_frontier();
    const uint32_t target = znet_rb_get_target_tick(g.rb);
    const uint32_t d = h.rereplay_from ? h.rereplay_from : target;
    const uint32_t mm = h.rereplay_mismatch;
    const uint32_t first_bad = mm > d && mm <= target ? first_bad_tick(d, mm) : d + 1;
    const RbReplay &r = rb_replay();
    const bool parked = r.audit_valid && r.audit_sim == d;
    // Take d 100, target 112, mismatch 106 and sim 113. Parked at 100, the redo starts at 101, and
    // the scheduler's prefer becomes 100, the audited tick that keep-live can accept. Not parked,
    // it starts at the first differing row, at most 106.
    const uint32_t e = rb_sim_tick() <= d || parked ? d + 1 : first_bad;
    rb_log("psxzorvek: rb tip-hold deferred rereplay flush from=%u first_bad=%u tip=%u coalesce_n=%u parked=%d "
           "prefer_plus=%u",
           d, first_bad, target, h.coalesce_n, parked ? 1 : 0, e);
    // The deferral is copied into locals and cleared before scheduling, so a second flush does not
    // repeat the redo.
    h.rereplay_pending = 0;
    h.rereplay_from = h.rereplay_mismatch = 0;
    h.extend_from_tick = d;
    announce(e, target, znet_rb_get_corrected_slot(g.rb), 2u | light_bit());
    rb_schedule_episode_rereplay(e);
    raise_until(target);
    h.quiet_t0_ms = 0;
    return 1;
}

// Sets the sim and the replay after a load or a keep-live. With tick 100 and target 110, tick 101
// is next; with target 100 the span is empty and goes to verify.
void rb_arm_rereplay_after_load(uint32_t tick) {
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!s || !g.rb) return;
    // The audit described the state before this redo; dropping it keeps rb_tip_extend_keep_live
    // from matching it again.
    rb_replay().audit_valid = 0;
    const uint32_t target = znet_rb_get_target_tick(g.rb);
    if (ZNetHashConfirm *w = rb_window()) znet_hc_prime_after(w, tick);
    g.episode_snap_applied = 1;
    g.pending_load_valid = 0;
    if (target < tick + 1) {
        znet_session_set_sim_tick(s, tick);
        rb_replay().needs_advance = 0;
        if (g.pending_resume_valid) {
            // The restored guest has not continued yet, so psx_netplay_rb_flush_resume enters
            // verify just before its jump.
            g.empty_span_verify_pending = 1;
            rb_log("psxzorvek: rb rereplay empty span load=target=%u (defer verify; resume_pending=1)", tick);
        } else {
            rb_enter_verify_at_tip(tick);
        }
        return;
    }
    znet_session_set_sim_tick(s, tick + 1);
    // If a row is missing the sim already stands at tick + 1, but the tick is left unarmed until
    // its rows arrive.
    if (rb_arm_rows_ready(tick + 1)) rb_arm_replay_tick(tick + 1);
}
