// The tip hold's release rule: from the held inputs, the wire, the peer's tip and the time since
// the hold began, whether the hold commits now, waits, or runs its quiet period. No cap exceeds
// 2000 ms, so from 250 ms on every pass either commits or waits only below its case's cap.
#include "netplay_rb_tip_hold.h"

namespace {

const uint64_t kThrashMs = 100, kCapsFromMs = 250, kDeferPeerMs = 400, kAbsoluteMs = 2000;

// Built once per call by rb_tip_release_decide and passed by reference through the rules. It
// refers to the caller's input and result, so it must not outlive that call. e is the elapsed time
// and y the cap of the current case: it starts at 2000 and is set to 400, 500 or 2000 only once
// the caps apply.
struct Ctx {
    const RbTipReleaseIn &in;
    RbTipReleaseOut &out;
    bool held, ahead;
    uint64_t e;
    uint32_t y;
};

RbTipReleaseOut &cap(Ctx &c, const char *label, uint32_t ms) {
    c.out.commit = 1;
    c.out.note = kRbTipNoteCap;
    c.out.label = label;
    c.out.cap = ms;
    return c.out;
}

bool peer_near(const Ctx &c) { return (uint64_t)c.in.remote_tip < (uint64_t)c.in.through + 8; }

RbTipReleaseOut &rule_n(Ctx &c) { return cap(c, peer_near(c) ? "REMOTE-HELD" : "PEER-AHEAD", c.y); }

// Reached only at 400 ms or later. Past 2000 ms the label follows the case's cap: 2000 gives
// ABSOLUTE, 400 PEER-AHEAD and 500 REMOTE-HELD, since a cap of 400 means the peer is at least 8
// ticks past the target.
RbTipReleaseOut &rule_k(Ctx &c) {
    if (c.e < kAbsoluteMs) return cap(c, "DEFER-PEER", 400);
    if (c.y == kAbsoluteMs) return cap(c, "ABSOLUTE", 2000);
    return rule_n(c);
}

// Below the cap: the absolute cap once 2000 ms passed, else the 250 ms safety cap.
RbTipReleaseOut &below_cap(Ctx &c) { return c.e >= kAbsoluteMs ? cap(c, "ABSOLUTE", 2000) : cap(c, "SAFETY", 250); }

// Held at 1999 so that a case with the 2000 ms cap always tests as below it and goes to below_cap,
// which picks between SAFETY and ABSOLUTE.
uint64_t clamped(const Ctx &c) { return c.e < kAbsoluteMs - 1 ? c.e : kAbsoluteMs - 1; }

RbTipReleaseOut &rule_l(Ctx &c) {
    if (clamped(c) < c.y) return below_cap(c);
    return c.ahead ? rule_n(c) : cap(c, "REMOTE-HELD", c.y);
}

RbTipReleaseOut &rule_m(Ctx &c) {
    if (clamped(c) < c.y) return below_cap(c);
    return cap(c, "REMOTE-HELD", c.y);
}

// Clearing the start makes the next quiet period run its full length; time gathered before the
// interruption does not count.
RbTipReleaseOut &wait(Ctx &c) {
    c.out.quiet_t0_ms = 0;
    return c.out;
}

RbTipReleaseOut &quiet_period(Ctx &c) {
    const uint32_t len = rb_tip_quiet_ms(c.in.runway);
    if (!c.out.quiet_t0_ms) c.out.quiet_t0_ms = c.in.now_ms;
    // The pass that starts the period cannot commit, since a nonzero length is at least 100 ms. A
    // length of 0 leaves only the caps or the planned end to release the hold.
    if (len && c.in.now_ms >= c.out.quiet_t0_ms + len) c.out.commit = 1;
    return c.out;
}

bool hold_end_passed(const Ctx &c) { return c.in.hold_until && c.in.hold_until < c.in.sim; }
bool below_slack(const Ctx &c) { return (uint64_t)c.in.sim < (uint64_t)c.in.through + c.in.slack; }

RbTipReleaseOut &quiet_test(Ctx &c) {
    // Tested before the pending and slack conditions, so a planned end that has passed commits
    // even while a release is pending.
    if (hold_end_passed(c) && !c.held && !c.ahead) {
        c.out.commit = 1;
        return c.out;
    }
    if (below_slack(c) || c.held || c.ahead || c.in.pending || c.out.block_quiet) return wait(c);
    return quiet_period(c);
}

RbTipReleaseOut &defer_peer(Ctx &c) {
    c.out.note = kRbTipNoteDeferPeer;
    return quiet_test(c);
}

// From 250 ms on, when the coalesced-extension shortcut does not apply.
RbTipReleaseOut &caps(Ctx &c) {
    const bool far = (uint64_t)c.in.remote_tip > (uint64_t)c.in.through + 24;
    if (far) {
        // With the target at 100 and the peer at 125 after 300 ms, a pending re-replay keeps the
        // hold waiting until 400 ms; without one it commits as RACE. The 24 printed there is a
        // distance in ticks, not milliseconds.
        if (c.in.rereplay_pending && c.e < kDeferPeerMs && c.e < c.y) {
            c.out.note = kRbTipNoteRaceDeferred;
            return quiet_test(c);
        }
        if (c.e >= kDeferPeerMs) return rule_k(c);
        if (c.e >= c.y) return rule_l(c);
        return cap(c, "RACE", 24);
    }
    const bool early_ahead = c.e < kDeferPeerMs && c.ahead;
    if (c.held) {
        // With only the remote button held and the peer level with the target, 300 ms waits and
        // 500 ms commits as REMOTE-HELD.
        if (c.e >= c.y) return c.ahead ? rule_k(c) : rule_m(c);
        if (!early_ahead) {
            c.out.note = kRbTipNoteSafetyDeferred;
            return wait(c);
        }
        return defer_peer(c);
    }
    if (c.e >= c.y || !early_ahead) return c.e >= kDeferPeerMs && c.ahead ? rule_k(c) : rule_l(c);
    return defer_peer(c);
}

}  // namespace

uint32_t rb_tip_quiet_ms(uint32_t runway) {
    if (!runway) return 0;
    if (runway < 6) return 100;
    // Meets both neighbours without a jump: 6 gives 100 ms, 8 gives 133 and 9 gives 150.
    if (runway <= 9) return runway * 1000 / 60;
    return 150;
}

RbTipReleaseOut rb_tip_release_decide(const RbTipReleaseIn &in) {
    RbTipReleaseOut out{};
    out.quiet_t0_ms = in.quiet_t0_ms;
    Ctx c{in, out, in.held_local || in.held_remote, in.through < in.remote_tip, in.elapsed_ms, 2000};
    // The block lasts only while a button is held or a release is pending; the caller gets the new
    // value back and has to store it.
    out.block_quiet = in.block_quiet && (c.held || in.pending);
    if (!in.has_entry) return quiet_test(c);
    if (!in.pending && !out.block_quiet && !c.ahead && !c.held && in.coalesce_n >= 2) {
        if (c.e >= kThrashMs) {
            out.commit = 1;
            out.note = kRbTipNoteThrash;
            out.cap = (uint32_t)kThrashMs;
            return out;
        }
        if (hold_end_passed(c)) {
            out.commit = 1;
            return out;
        }
        if (below_slack(c)) return wait(c);
        return quiet_period(c);
    }
    if (c.e < kCapsFromMs) return quiet_test(c);
    c.y = in.held_remote && !in.held_local ? 500 : 2000;
    // Overrides the button's cap: a peer 8 or more ticks past the target brings even a locally
    // held button down to 400 ms.
    if ((uint64_t)in.remote_tip >= (uint64_t)in.through + 8) c.y = 400;
    return caps(c);
}
