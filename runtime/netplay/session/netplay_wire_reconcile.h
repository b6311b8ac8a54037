// The rollback wire reconciliation, for the session room and its tests. Each pump in rollback mode
// compares the invented rows of the last 65 ticks with the real inputs that have arrived, writes
// the real ones into the input history and decides per difference: absorbed, deferred, or an
// episode. The pass reads its world through one record, so it runs on any history and wire.
// Nothing allocates. Main thread.
#pragma once
#include <cstdint>

#include "znet_hash_confirm.h"
#include "znet_input_hist.h"

struct NpWireReconcile {
    ZNetInputHistory *history;
    const ZNetHashConfirm *window;
    uint32_t sim;
    int seats;
    int local_seat;
    // The glue's flags this pass.
    int sweep, suppressed, fmv_defer, lockstep, unlock_grace;
    int episode_active, tip_holding, load_pending;
    uint32_t tip_target, tip_runway;   // read while holding at the tip
    int hc_silent;
    // The sim tick was admitted and its frame runs (the core pumps mid-frame): its pads were
    // published at admission, so its row is judged by the first pass after it ended.
    int sim_admitted;
    // The real row of a remote seat at a sim tick: 1 with out, 0 when the wire has none.
    int (*wire_row)(void *user, int seat, uint32_t tick, ZNetInputRow *out);
    // An episode for a correction at tick: 1 when one began.
    int (*begin_rewind)(void *user, uint32_t tick, int seat);
    void *user;
};

// One pass; 1 when an episode began (the current tick is no longer admitted).
int np_wire_reconcile_pass(const NpWireReconcile *io);
// Invented rows of seat after from_tick that differ from real (up to sim + 9, or to the tip
// hold's end) become copies of it; the count replaced.
uint32_t np_scrub_ahead_predicted(const NpWireReconcile *io, int seat, uint32_t from_tick, const ZNetInputRow *real);
// The deferred rewind and the log latches dropped (a new session, a commit-load restart).
void np_wire_reconcile_reset(void);
// The deferred rewind: 1 with its tick and seat.
int np_wire_reconcile_deferred(uint32_t *tick, int *seat);
// PSX_RB_HC_SILENT's rule: unset, empty or any value not reading as 0 is on.
int np_hc_silent_from_text(const char *text);

// The session's pass over its own history and wire (rollback mode, a running session).
void np_rollback_reconcile_wire(void);
