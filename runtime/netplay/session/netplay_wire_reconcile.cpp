// The rollback wire reconciliation: invented rows of the last 65 ticks against the real inputs on
// the wire, each difference absorbed (promoted into the history), deferred past a cooldown, or
// handed to the glue as an episode. A release-only correction scrubs the invented rows ahead of
// it so that released buttons do not stay pressed. Main thread, inside the pump.
#include "netplay_wire_reconcile.h"

#include <cstdio>
#include <cstdlib>

#include "netplay_pads_link.h"
#include "netplay_sched.h"
#include "netplay_session_internal.h"
#include "psx_netplay_rb.h"
#include "znet_input_contract.h"

namespace {

// Both ends of the window are scanned, so sim 100 covers ticks 36 to 100. A pass first retries the
// deferred tick, then takes each remote seat from the oldest tick up, and logs at the end. The
// variables below carry the deferral and the log state from one pass to the next, and
// np_wire_reconcile_reset clears them when a session starts.
const uint32_t kWindowTicks = 64;
const uint32_t kScrubAhead = 9;

struct PromoteGate {
    const ZNetHashConfirm *window;
    uint32_t tick;
};

// The first pair a count counted.
struct FirstPair {
    uint32_t tick;
    int seat;
    uint16_t pub, wire;
};

struct Count {
    uint32_t n;
    FirstPair first;
};

// rewind counts each request once, and each is then either opened or refused. reason is a single
// text for the whole pass: the last case to set one wins.
struct PassCounts {
    Count hc_silent, no_resim, soft, rewind, contract;
    uint32_t opened, refused;
    const char *reason;
};

// The flag decides whether something is deferred, because tick 0 is a real tick; the seat is -1
// while nothing is.
int s_deferred_valid;
uint32_t s_deferred_tick;
int s_deferred_seat = -1;
int s_deferred_logged;
int s_logged_valid;
uint32_t s_logged_sim;
uint32_t s_suppressed_passes;

// The contract's invented-accept hook: whether the digests agree through the tick.
int promote_gate(void *user) {
    const PromoteGate *g = (const PromoteGate *)user;
    return g && g->window ? znet_hc_confirm_through(g->window, g->tick) : 0;
}

// Pad kind and right stick are compared apart from the buttons and the other stick, since normal
// accepts a difference here without a rewind only at the current tick.
bool ext_equal(const ZNetInputRow &p, const ZNetInputRow &r) {
    return p.pad_kind == r.pad_kind && p.right_x == r.right_x && p.right_y == r.right_y;
}
bool sticks_equal(const ZNetInputRow &p, const ZNetInputRow &r) {
    return p.stick_x == r.stick_x && p.stick_y == r.stick_y;
}
bool core_equal(const ZNetInputRow &p, const ZNetInputRow &r) { return p.buttons == r.buttons && sticks_equal(p, r); }
// A clear bit is a pressed button. Predicted 0xFFFF against real 0xBFFF leaves 0x4000, a press the
// prediction missed; predicted 0xBFFF against real 0xFFFF leaves 0, a release.
bool no_new_press(const ZNetInputRow &p, const ZNetInputRow &r) { return (p.buttons & ~r.buttons & 0xFFFF) == 0; }
bool release_only(const ZNetInputRow &p, const ZNetInputRow &r) {
    return p.buttons != r.buttons && no_new_press(p, r) && (r.buttons & ~p.buttons & 0xFFFF) != 0;
}
bool rows_differ(const ZNetInputRow &a, const ZNetInputRow &b) { return !core_equal(a, b) || !ext_equal(a, b); }

bool hc_reached(const NpWireReconcile *io, uint32_t t) { return io->window && znet_hc_confirm_through(io->window, t); }

void count(Count &c, uint32_t t, int seat, const ZNetInputRow &p, const ZNetInputRow &r) {
    if (c.n++ == 0) c.first = {t, seat, p.buttons, r.buttons};
}

// The contract rule with default parameters and the promote gate as its only hook.
bool contract_accepts(const NpWireReconcile *io, const ZNetInputRow &p, const ZNetInputRow &r, int mode) {
    // The parameters are filled in once and kept for later calls. The gate is built anew each time
    // with the real row's tick, so the hook asks about the digests through exactly that tick.
    static ZNetInputContractParams params;
    static bool params_ready;
    if (!params_ready) {
        znet_input_contract_params_init_defaults(&params);
        params_ready = true;
    }
    ZNetContractFrame pc, rc;
    znet_ih_frame_to_contract(&p, &pc);
    znet_ih_frame_to_contract(&r, &rc);
    PromoteGate gate = {io->window, r.tick};
    ZNetContractHooks hooks = {};
    hooks.user = &gate;
    hooks.invented_accept_hook = promote_gate;
    return znet_input_contract_stick_replace_decide(&pc, &rc, mode, &params, &hooks) >= ZNET_REPLACE_IDENTICAL;
}

// Keeps the earliest past tick, since a rewind to it runs the later ones again: after 100, a 103
// is ignored and a 97 takes its place with a fresh log line. The current tick is not noted, as it
// has no finished run to repair.
void note_deferred(const NpWireReconcile *io, uint32_t t, int seat) {
    if (t >= io->sim) return;
    if (s_deferred_valid && t >= s_deferred_tick) return;
    s_deferred_valid = 1;
    s_deferred_tick = t;
    s_deferred_seat = seat;
    s_deferred_logged = 0;
}

void drop_deferred(void) {
    s_deferred_valid = 0;
    s_deferred_tick = 0;
    s_deferred_seat = -1;
    s_deferred_logged = 0;
}

void promote(const NpWireReconcile *io, int seat, const ZNetInputRow &r) { znet_ih_promote(io->history, seat, &r); }

// A promote that scrubs ahead when the correction only releases buttons.
void promote_scrub(const NpWireReconcile *io, int seat, uint32_t t, const ZNetInputRow &p, const ZNetInputRow &r) {
    promote(io, seat, r);
    if (sticks_equal(p, r) && release_only(p, r)) np_scrub_ahead_predicted(io, seat, t, &r);
}

// Puts the real row into the history before asking for the rewind, so that a re-run can read the
// corrected input. Returns 1 only when the glue opened an episode; with no hook the request counts
// as refused.
int rewind_request(const NpWireReconcile *io, PassCounts &c, int seat, uint32_t t, const ZNetInputRow &p,
                   const ZNetInputRow &r) {
    promote_scrub(io, seat, t, p, r);
    count(c.rewind, t, seat, p, r);
    if (io->begin_rewind && io->begin_rewind(io->user, t, seat)) {
        c.opened++;
        return 1;
    }
    c.refused++;
    // The promoted row is no longer invented: a past tick refused now (a deferral, a gate) is
    // begun again once the glue allows, or dropped when the digests agree through it.
    note_deferred(io, t, seat);
    if (io->tip_holding) psx_netplay_rb_tip_hold_block_quiet(1);
    return 0;
}

// Handles differences while a sweep, a cooldown or lockstep rules out rewinds. Nothing here opens
// an episode: a correction not covered by the digests goes into the history and its tick is
// deferred, so run_deferred can ask for the rewind once normal passes return.
void restricted(const NpWireReconcile *io, PassCounts &c, int seat, uint32_t t, const ZNetInputRow &p,
                const ZNetInputRow &r) {
    const uint32_t age = io->sim - t;
    if (ext_equal(p, r) && core_equal(p, r)) {
        promote(io, seat, r);
        return;
    }
    if (ext_equal(p, r) && t < io->sim && p.buttons != r.buttons && io->hc_silent && hc_reached(io, t)) {
        promote_scrub(io, seat, t, p, r);
        count(c.hc_silent, t, seat, p, r);
        return;
    }
    np_sched_note_mispredict(age);
    promote(io, seat, r);
    note_deferred(io, t, seat);
    count(c.no_resim, t, seat, p, r);
}

// Tries the answers that need no rewind first: the digests, then the contract, then the promotes
// for FMV and the grace period. A difference in pad kind or right stick has only the contract to
// save it, and only at the current tick. Returns 1 only for an opened episode.
int normal(const NpWireReconcile *io, PassCounts &c, int seat, uint32_t t, const ZNetInputRow &p,
           const ZNetInputRow &r) {
    const uint32_t age = io->sim - t;
    const int mode = t < io->sim ? 1 : 0;
    if (!ext_equal(p, r)) {
        np_sched_note_mispredict(age);
        if (t == io->sim && contract_accepts(io, p, r, 0)) {
            promote_scrub(io, seat, t, p, r);
            count(c.contract, t, seat, p, r);
            return 0;
        }
        return rewind_request(io, c, seat, t, p, r);
    }
    if (core_equal(p, r)) {
        promote(io, seat, r);
        return 0;
    }
    // When the digests agree through the tick, the wrong buttons made no difference there, so
    // correcting the history is enough. The test comes before the mispredict note, so such a row
    // is not reported to the scheduler.
    if (t < io->sim && p.buttons != r.buttons && io->hc_silent && hc_reached(io, t)) {
        promote_scrub(io, seat, t, p, r);
        count(c.hc_silent, t, seat, p, r);
        return 0;
    }
    np_sched_note_mispredict(age);
    if (contract_accepts(io, p, r, mode)) {
        promote_scrub(io, seat, t, p, r);
        count(c.contract, t, seat, p, r);
        return 0;
    }
    const bool soft = sticks_equal(p, r) && release_only(p, r);
    // While FMV defers rewinds, a new press that the contract did not accept still asks for one. A
    // pure release is scrubbed ahead, and other changes without a press, such as a moved stick, go
    // into the history only.
    if (io->fmv_defer) {
        if (soft) {
            promote(io, seat, r);
            np_scrub_ahead_predicted(io, seat, t, &r);
            count(c.soft, t, seat, p, r);
            return 0;
        }
        if (no_new_press(p, r)) {
            promote(io, seat, r);
            count(c.no_resim, t, seat, p, r);
            c.reason = "fmv-nopress";
            return 0;
        }
        return rewind_request(io, c, seat, t, p, r);
    }
    if (soft && io->unlock_grace) {
        promote(io, seat, r);
        np_scrub_ahead_predicted(io, seat, t, &r);
        count(c.soft, t, seat, p, r);
        c.reason = "unlock-grace-release";
        return 0;
    }
    return rewind_request(io, c, seat, t, p, r);
}

// The deferral survives a restricted pass, an FMV deferral, a running episode and a refused
// rewind, and is tried again on a later pass. It is dropped once an episode opens for it or
// nothing is left to repair.
int run_deferred(const NpWireReconcile *io, bool restricted_pass) {
    if (!s_deferred_valid || restricted_pass || io->fmv_defer) return 0;
    // A tick the run went back behind (an episode ended below it) is admitted again on the real
    // input: nothing is left to repair there.
    if (hc_reached(io, s_deferred_tick) || s_deferred_tick >= io->sim) {
        drop_deferred();
        return 0;
    }
    if (io->episode_active || io->tip_holding || io->load_pending) return 0;
    if (!s_deferred_logged) {
        s_deferred_logged = 1;
        std::fprintf(stderr,
                     "psxzorvek: rb deferred rewind t=%u slot=%d (completed-tick correction was promote-only in "
                     "cooldown)\n",
                     s_deferred_tick, s_deferred_seat);
    }
    if (!io->begin_rewind || !io->begin_rewind(io->user, s_deferred_tick, s_deferred_seat)) return 0;
    drop_deferred();
    return 1;
}

void log_pass(const NpWireReconcile *io, const PassCounts &c) {
    // Contract accepts alone print nothing; their number shows only beside a rewind request of the
    // same pass.
    if (!c.hc_silent.n && !c.no_resim.n && !c.soft.n && !c.opened && !c.refused) return;
    // Several pumps can run at one tick. A repeat at the tick last logged is only counted, unless
    // it opened an episode or made a silent promote; the next pass that prints reports the count.
    if (s_logged_valid && s_logged_sim == io->sim && !c.opened && !c.hc_silent.n) {
        s_suppressed_passes++;
        return;
    }
    if (s_suppressed_passes) {
        std::fprintf(stderr, "psxzorvek: rb wire diag (+%u similar pumps suppressed)\n", s_suppressed_passes);
        s_suppressed_passes = 0;
    }
    s_logged_valid = 1;
    s_logged_sim = io->sim;
    if (c.hc_silent.n) {
        const FirstPair &f = c.hc_silent.first;
        std::fprintf(stderr,
                     "psxzorvek: rb wire hc-silent-promote sim=%u n=%u first_t=%u slot=%d pub=%04x wire=%04x (digests "
                     "matched through t — hist only, no resim)\n",
                     io->sim, c.hc_silent.n, f.tick, f.seat, f.pub, f.wire);
    }
    if (c.no_resim.n) {
        const FirstPair &f = c.no_resim.first;
        std::fprintf(stderr,
                     "psxzorvek: rb wire promote-no-resim sim=%u n=%u reason=%s first_t=%u slot=%d pub=%04x wire=%04x "
                     "(hist ok; sim NOT rolled back — remote feels rejected)\n",
                     io->sim, c.no_resim.n, c.reason ? c.reason : "?", f.tick, f.seat, f.pub, f.wire);
    }
    if (c.soft.n) {
        const FirstPair &f = c.soft.first;
        std::fprintf(stderr,
                     "psxzorvek: rb wire soft-promote release-only sim=%u n=%u first_t=%u slot=%d pub=%04x wire=%04x%s%s\n",
                     io->sim, c.soft.n, f.tick, f.seat, f.pub, f.wire, c.reason ? " reason=" : "",
                     c.reason ? c.reason : "");
    }
    if (c.opened || c.refused) {
        const FirstPair &f = c.rewind.first;
        std::fprintf(stderr,
                     "psxzorvek: rb wire rewind-request sim=%u t=%u slot=%d pub=%04x wire=%04x → episode_open=%u "
                     "begin_refused=%u contract_promote=%u\n",
                     io->sim, f.tick, f.seat, f.pub, f.wire, c.opened, c.refused, c.contract.n);
    }
    std::fflush(stderr);
}

}  // namespace

// Replaces invented rows after from_tick that differ from the real row with copies of it, and
// returns how many. With sim 103 and from_tick 100 it covers 101 to 112; while the tip is held the
// range ends at target plus runway, or at sim if that is later.
uint32_t np_scrub_ahead_predicted(const NpWireReconcile *io, int seat, uint32_t from_tick, const ZNetInputRow *real) {
    // Near the top of the tick range the sum would wrap to a small number, so the end falls back
    // to sim.
    uint32_t end = io->sim + kScrubAhead < io->sim ? io->sim : io->sim + kScrubAhead;
    if (io->tip_holding) {
        const uint32_t tip_end = io->tip_target + io->tip_runway;
        end = tip_end > io->sim ? tip_end : io->sim;
    }
    uint32_t n = 0;
    for (uint32_t i = from_tick + 1; i <= end && i > from_tick; ++i) {
        ZNetInputRow row;
        if (!znet_ih_get(io->history, seat, i, &row) || !row.invented || !rows_differ(row, *real)) continue;
        ZNetInputRow copy = *real;
        copy.tick = i;
        copy.invented = 0;
        copy.valid = 1;
        znet_ih_promote(io->history, seat, &copy);
        ++n;
    }
    if (n)
        std::fprintf(stderr, "psxzorvek: rb scrub-ahead release slot=%d from=%u end=%u sim=%u n=%u btn=%04x\n", seat,
                     from_tick, end, io->sim, n, real->buttons);
    return n;
}

// Returns nonzero when an episode opened, from the deferral or from the scan. Without a history or
// a source of wire rows it does nothing.
int np_wire_reconcile_pass(const NpWireReconcile *io) {
    if (!io || !io->history || !io->wire_row) return 0;
    PassCounts c = {};
    const bool restricted_pass = io->sweep || io->suppressed || io->lockstep;
    if (restricted_pass) c.reason = io->sweep ? "sweep" : io->suppressed ? "cooldown" : "fmv-lockstep";
    int began = run_deferred(io, restricted_pass);
    const uint32_t lo = io->sim > kWindowTicks ? io->sim - kWindowTicks : 0;
    const int seats = io->seats < (int)io->history->slot_count ? io->seats : (int)io->history->slot_count;
    for (int seat = 0; seat < seats; ++seat) {
        if (seat == io->local_seat) continue;
        // The history's cell of tick t is t mod 128; it counts only while it holds tick t.
        const ZNetInputRow *cells = io->history->rows[seat];
        // The current tick is left out once it has been admitted, as its input is already in use.
        for (uint32_t t = lo; t <= io->sim && !(io->sim_admitted && t == io->sim); ++t) {
            const ZNetInputRow &cell = cells[t % ZNET_IH_CELLS];
            if (!cell.valid || cell.tick != t || !cell.invented) continue;
            ZNetInputRow r;
            if (!io->wire_row(io->user, seat, t, &r)) continue;
            // The common case, a prediction that held, is promoted alike by both passes.
            if (!rows_differ(cell, r)) {
                promote(io, seat, r);
                continue;
            }
            // A copy, because promoting writes into the history that cell refers to, while the
            // comparisons, the scrub and the log still need the predicted values.
            const ZNetInputRow p = cell;
            if (restricted_pass)
                restricted(io, c, seat, t, p, r);
            else
                began |= normal(io, c, seat, t, p, r);
        }
    }
    log_pass(io, c);
    return began;
}

// A tick deferred in an earlier session must not start a rewind in the new one, whose tick numbers
// stand for other frames.
void np_wire_reconcile_reset(void) {
    drop_deferred();
    s_logged_valid = 0;
    s_logged_sim = 0;
    s_suppressed_passes = 0;
}

int np_wire_reconcile_deferred(uint32_t *tick, int *seat) {
    if (!s_deferred_valid) return 0;
    if (tick) *tick = s_deferred_tick;
    if (seat) *seat = s_deferred_seat;
    return 1;
}

// On by default: null, empty and "1" give 1, while "0" gives 0, and so does a word, which atoi
// reads as 0.
int np_hc_silent_from_text(const char *text) { return !text || !*text || std::atoi(text) != 0; }

namespace {

// The history counts simulation ticks, so the tick is translated to the wire's before the peek. A
// failed peek returns 0 and leaves out alone; the row then stays invented until a later pass finds
// the input.
int session_wire_row(void *, int seat, uint32_t tick, ZNetInputRow *out) {
    ZNetInputFrame frame;
    if (!znet_session_peek_remote_input(np_rec().session, seat, np_sched_wire_for_sim(tick), &frame)) return 0;
    PsxNetPad pad;
    np_pad_from_frame(&frame, &pad);
    netplay_ih_pad_to_frame(&pad, tick, 0, out);
    return 1;
}

int glue_begin_rewind(void *, uint32_t tick, int seat) { return psx_netplay_rb_begin_rewind(tick, seat); }

int hc_silent_switch(void) {
    // The environment is read once per process and the choice logged once; -1 marks it as not read
    // yet.
    static int value = -1;
    if (value < 0) {
        value = np_hc_silent_from_text(std::getenv("PSX_RB_HC_SILENT"));
        std::fprintf(stderr,
                     "psxzorvek: rb hc-silent promote %s (button mispredict + hash_confirm through tick → hist only; "
                     "PSX_RB_HC_SILENT=0 disables)\n",
                     value ? "ON" : "OFF");
    }
    return value;
}

}  // namespace

// Takes the glue's state once, before the pass; the flags in io do not follow an episode that the
// pass itself opens. Without a session or outside rollback it does nothing.
void np_rollback_reconcile_wire(void) {
    NetplaySessionRecord &np = np_rec();
    if (!np.session || !np.rollback) return;
    NpWireReconcile io = {};
    io.history = &np.input_history;
    io.window = &np.hash_confirm;
    io.sim = znet_session_sim_tick(np.session);
    io.seats = np.seats;
    io.local_seat = np.local_slot;
    io.sweep = psx_netplay_rb_take_promote_sweep();
    io.suppressed = psx_netplay_rb_rewind_suppressed();
    io.fmv_defer = psx_netplay_rb_fmv_defer_rewind();
    io.lockstep = psx_netplay_rb_lockstep_no_invent();
    io.unlock_grace = psx_netplay_rb_fmv_unlock_grace_active();
    io.episode_active = psx_netplay_rb_active();
    io.tip_holding = psx_netplay_rb_tip_holding();
    io.load_pending = psx_netplay_rb_load_pending();
    io.tip_target = psx_netplay_rb_episode_target();
    io.tip_runway = psx_netplay_rb_tip_runway();
    io.hc_silent = hc_silent_switch();
    io.sim_admitted = np.admitted;
    io.wire_row = session_wire_row;
    io.begin_rewind = glue_begin_rewind;
    // The episode re-runs the current tick; one that already ended leaves its admission standing.
    if (np_wire_reconcile_pass(&io) && psx_netplay_rb_active()) np.admitted = 0;
}
