// What follows a verified episode: Live (committed at its tip at once) when the confirmed inputs
// already reach past the tip, an ownership chain when they reach well past it (seat 0 commits and
// replays the confirmed span in a new episode from the tip; the other seats commit and follow),
// else a hold at the tip. Also the step that raises a running replay's target towards the
// confirmed frontier. Main thread.
#include <cstdlib>

#include "netplay_rb_internal.h"
#include "netplay_sched.h"

namespace {

// Decides where play goes once an episode's digests have matched, and stretches a replay that is
// still running. rb_ownership_on_post_match compares the tip with the confirmed frontier and picks
// Live, a chained episode or a tip hold. Chains are bounded by hop and tick budgets and by a
// suppression period armed after most exits to Live; these counters are kept in s_own between
// episodes. psx_netplay_rb_ownership_step works earlier, during REPLAY, and moves the target on
// within one chunk so that fewer chains are needed.
const uint32_t kDefaultMinAhead = 6;
const uint32_t kSealChunk = 23;
const uint32_t kDefaultSuppressTicks = 48;
const uint32_t kDefaultSuppressMs = 800;

RbOwnership s_own;

// A setting read at each decision: 1 with its value when set and within lo..hi.
bool setting(const char *name, uint32_t lo, uint32_t hi, uint32_t *out) {
    // An unset or empty variable, trailing characters and a value out of range all count as not
    // set, and *out is then left untouched. "12x" is refused instead of being read as 12.
    const char *v = std::getenv(name);
    if (!v || !*v) return false;
    char *end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    if (*end || n < lo || n > hi) return false;
    *out = (uint32_t)n;
    return true;
}

uint32_t setting_or(const char *name, uint32_t lo, uint32_t hi, uint32_t fallback) {
    uint32_t v = 0;
    return setting(name, lo, hi, &v) ? v : fallback;
}

uint32_t min_ahead(void) {
    uint32_t v = 0;
    if (setting("PSX_RB_CHAIN_MIN_AHEAD", 1, 64, &v)) return v;
    const RbGlue &g = rb_glue();
    const int32_t delay = g.binding.input_delay ? *g.binding.input_delay : 0;
    // The threshold follows the input delay once delay - 1 exceeds the default: a delay of 10
    // gives 9, a delay of 7 still gives 6. The subtraction is signed, so a delay of 0 gives -1 and
    // falls to the default. The environment setting wins over both.
    return delay - 1 > (int32_t)kDefaultMinAhead ? (uint32_t)(delay - 1) : kDefaultMinAhead;
}

int seat_count(void) {
    const RbGlue &g = rb_glue();
    return g.binding.seats ? *g.binding.seats : 2;
}

// The seat whose inputs the replay catches up: the other seat of a two-seat match.
int other_seat(void) {
    if (seat_count() < 2) return rb_local_seat();
    return rb_local_seat() == 0 ? 1 : 0;
}

// Ends the chain's accounting, so the next chain starts with a new origin and a full budget. The
// suppression limits are left alone, because they must outlive the chain they follow.
void clear_chain(void) {
    s_own.replay_catchup_cap = 0;
    s_own.chain_hops = 0;
    s_own.chain_origin_tip = 0;
}

uint32_t episode_epoch(void) {
    const RbGlue &g = rb_glue();
    // kRbNone stands for no running episode, so a caller can pass the result on without testing
    // first.
    return g.rb && rb_episode_active() ? znet_rb_get_epoch_id(g.rb) : kRbNone;
}

// The episode's end recorded at tip without the core's hold.
void record_end(uint32_t tip) {
    RbGlue &g = rb_glue();
    g.episode_count++;
    g.agreed_valid = 1;
    g.agreed_span_lo = g.agreed_through = tip;
    if (ZNetHashConfirm *w = rb_window()) rb_prime_keeping_peer_commits(w, tip);
    rb_advertise_agreed_resolved(tip);
    psx_netplay_timesync_on_episode_boundary();
}

void arm_suppression(uint32_t tip) {
    const uint32_t ticks = setting_or("PSX_RB_CHAIN_SUPPRESS_TICKS", 0, 256, kDefaultSuppressTicks);
    const uint32_t ms = setting_or("PSX_RB_CHAIN_SUPPRESS_MS", 0, 5000, kDefaultSuppressMs);
    // Zero ticks or zero milliseconds switches off that half alone. By default a tip of 200 blocks
    // chains until tick 248 and for 800 ms.
    s_own.chain_suppress_until_tip = ticks ? tip + ticks : 0;
    if (ms) {
        const uint64_t until = rb_now_ms() + ms;
        // Zero means not armed, so a sum that comes out as 0 is stored as 1.
        s_own.chain_suppress_until_ms = until ? until : 1;
    } else {
        s_own.chain_suppress_until_ms = 0;
    }
    rb_log("psxzorvek: rb ownership chain suppress until tip=%u +%ums (from tip=%u)", s_own.chain_suppress_until_tip,
           ms, tip);
}

bool chain_suppressed(uint32_t tip) {
    // Either limit is enough to hold, so a chain needs both to have run out. A limit that has
    // passed is zeroed here, which means the question also changes state. A tip equal to the limit
    // is no longer held.
    bool held = false;
    if (s_own.chain_suppress_until_tip) {
        if (tip < s_own.chain_suppress_until_tip) held = true;
        else s_own.chain_suppress_until_tip = 0;
    }
    if (s_own.chain_suppress_until_ms) {
        if (rb_now_ms() < s_own.chain_suppress_until_ms) held = true;
        else s_own.chain_suppress_until_ms = 0;
    }
    return held;
}

// The chain's commit at tip: the episode ends agreed there, the peers are told, the tip is pinned
// for the next episode's load, and the episode's state starts afresh.
void chain_commit(uint32_t tip) {
    RbGlue &g = rb_glue();
    // Epoch and load are read first because znet_rb_session_reset below ends the episode they
    // belong to.
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb), load = znet_rb_get_load_tick(g.rb);
    g.episode_count++;
    g.agreed_valid = 1;
    g.agreed_through = tip;
    // The agreed span starts at the load, or at the tip if the load is not below it, so its low
    // end does not pass its high end.
    g.agreed_span_lo = load < tip ? load : tip;
    if (ZNetHashConfirm *w = rb_window()) rb_prime_keeping_peer_commits(w, tip);
    for (int seat = 0; seat < 8; ++seat)
        if (rb_peer_mask() >> seat & 1) rb_apply_peer_resolved((uint32_t)seat, tip);
    rb_advertise_agreed_resolved(tip);
    rb_set_last_commit_epoch(epoch);
    // Three copies go out in case some are lost. on_commit ignores a repeat with the same epoch
    // and a tick no higher than the one it has noted.
    if (ZNetSession *s = rb_session(); s && tip)
        for (int i = 0; i < 3; ++i) znet_session_send_rb_sync(s, epoch, 0, tip, 0, 0, 3, 0);
    uint32_t pin = 0;
    uint64_t size = 0;
    // A pin already standing at the tip with data in it is kept as the next load. Otherwise one is
    // taken from the machine now, while it still stands at the tip; if that fails, the chain goes
    // on without it.
    if (rb_pin_blob(&pin, &size) && pin == tip && size) {
        if (tip > g.auth_snap_through) g.auth_snap_through = tip;
        rb_log("psxzorvek: rb ownership chain keep verify pin tip=%u bytes=%zu", tip, (size_t)size);
    } else if (!rb_pin_baseline_from_cpu(tip)) {
        rb_log("psxzorvek: rb ownership chain tip=%u — CPU pin FAILED (skip-snap disabled)", tip);
    }
    // Everything tied to the finished episode is cleared after the commit has been sent and before
    // chain opens the next one, which would otherwise inherit its streaks, wire state and NACK
    // floor.
    znet_rb_session_reset(g.rb);
    rb_tip_state_clear();
    rb_replay().needs_advance = 0;
    g.episode_snap_applied = 0;
    g.empty_span_verify_pending = 0;
    rb_clear_episode_wire_state();
    rb_post_reset(0);
    rb_replay().bl_mismatch_streak = 0;
    rb_realign().fork_streak = rb_realign().fork_streak_tick = 0;
    g.bl_fork_cap = 0;
    g.peer_nack_floor = 0;
}

void chain(uint32_t tip, uint32_t frontier) {
    const int corrected = other_seat();
    chain_commit(tip);
    uint32_t pin = 0;
    const int pinned = rb_pin_blob(&pin, nullptr) && pin == tip ? 1 : 0;
    // Set at the first hop only, so that the tick budget measures the whole chain and not its last
    // link.
    if (!s_own.chain_origin_tip) s_own.chain_origin_tip = tip;
    s_own.chain_hops++;
    // Only seat 0 opens the chained episode, which keeps two sides from opening rival ones. The
    // others may already hold its begin message, so the stash is tried at once.
    if (rb_local_seat() != 0) {
        rb_log("psxzorvek: rb ownership chain tip=%u frontier=%u — wait FOLLOW (slot %d; skip-snap pin=%d hop=%u)", tip,
               frontier, rb_local_seat(), pinned, s_own.chain_hops);
        rb_apply_stashed_begin();
        return;
    }
    // These two fields are set just around the begin call, so that code running inside it can tell
    // a chained rewind from a fresh one. They are cleared whether or not it succeeds.
    s_own.chain = 1;
    s_own.chain_frontier = frontier;
    rb_log("psxzorvek: rb ownership chain tip=%u frontier=%u mismatch=%u (Replay owns catch-up — no TipHold; skip-snap "
           "pin=%d hop=%u)",
           tip, frontier, tip + 1, pinned, s_own.chain_hops);
    // The commit has already ended the old episode, so a refused begin falls back to a hold at the
    // tip and the chain's budget starts over.
    if (!psx_netplay_rb_begin_rewind(tip + 1, corrected)) {
        rb_log("psxzorvek: rb ownership chain FAILED tip=%u frontier=%u — tip-hold", tip, frontier);
        clear_chain();
        rb_enter_tip_hold(tip);
    }
    s_own.chain = 0;
    s_own.chain_frontier = 0;
}

}  // namespace

RbOwnership &rb_ownership(void) { return s_own; }
void rb_ownership_reset(void) { s_own = RbOwnership{}; }

// The window primed after the committed tick, keeping the peers' commits of later ticks: a peer
// that committed first plays on and sends each of them once, and a tick without its peer digest
// would hold the window's frontier for good.
void rb_prime_keeping_peer_commits(ZNetHashConfirm *w, uint32_t through) {
    // The copy must be taken before priming, which drops what the window had collected.
    const ZNetHashConfirm kept = *w;
    znet_hc_prime_after(w, through);
    const uint32_t mask = znet_hc_peer_mask(w) & 0xFF;
    for (uint32_t c = 0; c < ZNET_HC_CELLS; ++c) {
        // Without a peer mask the window has one peer digest per cell. With one, digests are kept
        // per seat, and each reported seat is put back separately, so a tick that has heard from
        // some seats keeps waiting for the others.
        if (!mask) {
            if (kept.peer_valid[c] && kept.peer_tick[c] > through)
                znet_hc_note_peer(w, kept.peer_tick[c], kept.peer_digest[c]);
            continue;
        }
        if (!kept.reported[c] || kept.collect_tick[c] <= through) continue;
        for (int seat = 0; seat < ZNET_HC_SEATS; ++seat)
            if (kept.reported[c] >> seat & 1)
                znet_hc_note_peer_from(w, seat, kept.collect_tick[c], kept.seat_digest[c][seat]);
    }
}

void rb_ownership_exit_to_live(uint32_t tip, uint32_t frontier, const char *reason, bool suppress) {
    rb_log("psxzorvek: rb ownership Live tip=%u frontier=%u (%s) — no TipHold", tip, frontier, reason);
    if (rb_post_fmv_heal_kf()) rb_post_fmv_heal_end(tip, "heal Live past platform keep", "post-FMV heal KF Live");
    // The epoch is looked up while the episode still runs; after the branches below it could no
    // longer be found.
    rb_drop_stashed_begin(episode_epoch());
    clear_chain();
    // A held tip is released, a running episode passes through the hold and is released at once,
    // and with no episode left the end is merely recorded.
    if (rb_tip_holding()) rb_finalize_tip_hold();
    else if (rb_episode_active()) {
        if (rb_enter_tip_hold(tip)) rb_finalize_tip_hold();
    } else {
        record_end(tip);
    }
    if (suppress) arm_suppression(tip);
}

// With the default lead of 6 and a tip of 100, a frontier of 107 or more asks for a chain, 101 to
// 106 goes Live, and 100 or less holds at the tip. Light and heal episodes go Live before that
// comparison and do not chain.
void rb_ownership_on_post_match(uint32_t tip) {
    RbGlue &g = rb_glue();
    const uint32_t frontier = psx_netplay_rb_confirmed_frontier(tip + 1);
    if (g.peer_ahead_light_episode) {
        rb_log("psxzorvek: rb peer-ahead light tip=%u frontier=%u → Live (no ownership chain)", tip, frontier);
        g.peer_ahead_light_episode = 0;
        rb_ownership_exit_to_live(tip, frontier, "peer-ahead light", true);
        return;
    }
    if (rb_post_fmv_heal_kf()) {
        rb_log("psxzorvek: rb post-FMV heal KF tip=%u frontier=%u → Live (no ownership chain)", tip, frontier);
        rb_ownership_exit_to_live(tip, frontier, "post-FMV heal KF", true);
        return;
    }
    const uint32_t ahead = min_ahead();
    if (tip + ahead < frontier) {
        const bool media = rb_media_active();
        const uint32_t max_hops = setting_or("PSX_RB_CHAIN_MAX_HOPS", 0, 64, media ? 1 : 2);
        const uint32_t max_ticks = setting_or("PSX_RB_CHAIN_MAX_TICKS", 1, 512, media ? 8 : 48);
        if (chain_suppressed(tip)) {
            rb_log("psxzorvek: rb ownership chain SUPPRESS tip=%u frontier=%u min_ahead=%u (until_tip=%u) → Live", tip,
                   frontier, ahead, s_own.chain_suppress_until_tip);
            // Suppression is not armed again on this path; doing so would push the limit on at
            // each episode and could keep chains blocked indefinitely.
            rb_ownership_exit_to_live(tip, frontier, "chain suppress", false);
            return;
        }
        const uint32_t origin = s_own.chain_origin_tip;
        const uint32_t span = origin && tip >= origin ? tip - origin : 0;
        // With the defaults outside media, a chain that starts at tip 100 has hops=1, one more at
        // 123 makes it 2, and a match at 146 then goes Live. A span of 48 ticks from the origin
        // stops it as well. Setting the hop limit to 0 removes that limit but leaves the tick one.
        if ((max_hops && s_own.chain_hops >= max_hops) || (origin && span >= max_ticks)) {
            rb_log("psxzorvek: rb ownership chain BUDGET tip=%u frontier=%u hops=%u span=%u (max_hops=%u max_ticks=%u) → "
                   "Live",
                   tip, frontier, s_own.chain_hops, span, max_hops, max_ticks);
            rb_ownership_exit_to_live(tip, frontier, "chain budget", true);
            return;
        }
        if (g.rb) {
            chain(tip, frontier);
            return;
        }
    }
    if (tip < frontier) {
        rb_log("psxzorvek: rb ownership final tip=%u frontier=%u min_ahead=%u → Live (confirmed ahead)", tip, frontier,
               ahead);
        rb_ownership_exit_to_live(tip, frontier, "final confirmed ahead", true);
        return;
    }
    rb_log("psxzorvek: rb ownership final tip=%u frontier=%u min_ahead=%u → tip-hold", tip, frontier, ahead);
    clear_chain();
    if (rb_post_fmv_heal_kf()) rb_post_fmv_heal_end(tip, "heal tip-hold past platform keep", "post-FMV heal KF tip-hold");
    rb_drop_stashed_begin(episode_epoch());
    rb_enter_tip_hold(tip);
}

extern "C" void psx_netplay_rb_ownership_step(void) {
    const RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!g.bound || !s || !g.rb || !rb_episode_active() || znet_rb_get_phase(g.rb) != ZNET_RB_REPLAY) return;
    const uint32_t sim = znet_session_sim_tick(s), target = znet_rb_get_target_tick(g.rb);
    const uint32_t frontier = psx_netplay_rb_confirmed_frontier(sim + 1);
    // Nothing to do while the replay or its target already reaches the confirmed frontier, because
    // sealing further would mean inputs that are not confirmed.
    if ((sim > target ? sim : target) >= frontier) return;
    const uint32_t chunk_end = znet_rb_get_seal_base_tick(g.rb) + kSealChunk;
    // The new end is the lowest of frontier, chunk end, catch-up cap (0 for none) and match end.
    // With seal base 100, target 110 and frontier 140 it is 123; with frontier 115 it is 115.
    uint32_t end = frontier < chunk_end ? frontier : chunk_end;
    if (s_own.replay_catchup_cap && s_own.replay_catchup_cap < end) end = s_own.replay_catchup_cap;
    end = rb_cap_at_match_end(end);
    if (target >= end) return;
    const int local = rb_local_seat();
    int seat = local;
    if (seat_count() >= 2) {
        seat = local == 0 ? 1 : 0;
        // Input rows for the added ticks are refreshed before the core is asked, for the corrected
        // seat and for this side's own, so that the longer span is built from current input.
        rb_host_prefresh_seal_range(seat, target + 1, end);
        if (local >= 0) rb_host_prefresh_seal_range(local, target + 1, end);
    } else if (local >= 0) {
        rb_host_prefresh_seal_range(local, target + 1, end);
    }
    if (znet_rb_can_extend_target(g.rb, end)) {
        rb_log("psxzorvek: rb ownership extend sim=%u target %u→%u frontier=%u", sim, target, end, frontier);
        rb_tip_extend(end, seat);
    } else {
        rb_log("psxzorvek: rb ownership extend blocked sim=%u target=%u want=%u frontier=%u (chunk Verify will chain)",
               sim, target, end, frontier);
    }
}
