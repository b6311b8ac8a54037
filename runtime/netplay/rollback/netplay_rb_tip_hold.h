// The tip hold's release rule as a pure function of what the release step reads, and the state
// the tip hold, the tip extension and the dense window share. Main thread.
#pragma once
#include <cstdint>

// What the release step sees on one pass.
struct RbTipReleaseIn {
    int has_entry;          // the hold's entry time is set
    uint64_t elapsed_ms;    // now minus the entry time
    uint64_t now_ms;
    uint64_t quiet_t0_ms;   // start of the quiet period, 0 when none
    uint32_t through;       // the episode target
    uint32_t sim;
    uint32_t remote_tip;    // the highest remote tick
    uint32_t hold_until;    // the planned end, 0 when none
    uint32_t slack;         // tip seal slack
    uint32_t runway;
    uint32_t coalesce_n;
    int held_local, held_remote;
    int pending;            // a release is pending on the wire
    int block_quiet;
    int rereplay_pending;
};

enum RbTipNote {
    kRbTipNoteNone,
    kRbTipNoteThrash,          // the coalesced-extension cap
    kRbTipNoteCap,             // a labelled cap
    kRbTipNoteRaceDeferred,    // far ahead, a re-replay pending
    kRbTipNoteSafetyDeferred,  // a button held below the cap
    kRbTipNoteDeferPeer,       // the peer ahead below 400 ms
};

struct RbTipReleaseOut {
    int commit;
    uint64_t quiet_t0_ms;   // the quiet start afterwards (0: reset)
    int block_quiet;        // block-quiet afterwards
    RbTipNote note;
    const char *label;      // the cap's label (kRbTipNoteCap)
    uint32_t cap;           // the cap printed with the label or the thrash line
};

RbTipReleaseOut rb_tip_release_decide(const RbTipReleaseIn &in);
// The quiet period of a runway in milliseconds (0: the quiet period never commits).
uint32_t rb_tip_quiet_ms(uint32_t runway);

const uint32_t kRbTipDenseCap = 24;

struct RbTipHold {
    uint32_t until;
    uint64_t enter_ms, quiet_t0_ms;
    int block_quiet;
    uint32_t coalesce_n;
    int rereplay_pending;
    uint32_t rereplay_from, rereplay_mismatch;
    uint32_t extend_from_tick;
    int extend_rereplay;
    // Once-per-target lines of the release step; once-per-sim movie refusal.
    uint32_t said_race, said_defer_peer, said_held, said_fmv_refuse;
    uint32_t dense[kRbTipDenseCap];
    uint32_t dense_head, dense_n;
};
RbTipHold &rb_tip(void);
// The button word of a seat at a sim tick as the release step reads it: the wire's, replaced by
// the input history's valid row; 0xFFFFFFFF when neither has one.
uint32_t rb_tip_hold_word(int seat, uint32_t tick);
