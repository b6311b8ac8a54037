// The boot digest-0 gate: tick 1 runs only once both sides agree on the machine after tick 0.
// The local tick-0 digest is repeated as a frame commit at most every 100 ms until the peer's
// arrives; a different one keeps the hold and dates the mismatch for the host's time-out. Main
// thread.
#include "netplay_rb_internal.h"
#include "psx_netplay.h"

namespace {

const uint32_t kRexmitMs = 100;

struct BootGate {
    int synced;
    int local_valid, peer_valid;
    uint32_t local_core, peer_core;
    uint32_t mismatch_since_ms;   // never 0 when set
    uint32_t mismatch_local, mismatch_peer;
    uint32_t last_rexmit_ms;
    int logged_local_wait, logged_peer_wait, logged_mismatch;
};
BootGate s_gate;

uint32_t now32(void) {
    const uint32_t now = (uint32_t)rb_now_ms();
    return now ? now : 1;
}

void send_local(void) {
    ZNetSession *s = rb_session();
    if (!s) return;
    const uint32_t now = now32();
    if (s_gate.last_rexmit_ms && now - s_gate.last_rexmit_ms < kRexmitMs) return;
    znet_session_send_rb_frame_commit(s, 0, s_gate.local_core);
    s_gate.last_rexmit_ms = now;
}

bool peer_held_at_tick_one(void) {
    const RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    const int32_t d = g.bound && g.binding.input_delay ? *g.binding.input_delay : 0;
    const uint32_t mask = rb_peer_mask();
    for (int seat = 0; seat < 8; ++seat) {
        uint32_t tip = 0;
        if ((mask >> seat & 1) && znet_session_remote_tip(s, seat, &tip) && tip <= (uint32_t)(d > 0 ? d : 0) + 1)
            return true;
    }
    return false;
}

void rexmit(void) {
    if (!s_gate.synced) send_local();
}

}  // namespace

void rb_boot_gate_reset(void) { s_gate = BootGate{}; }

extern "C" {

void psx_netplay_rb_boot_dig0_note_local(uint32_t digest) {
    rb_note_dig0_call(0, digest);
    s_gate.local_core = digest;
    s_gate.local_valid = 1;
}

void psx_netplay_rb_boot_dig0_note_peer(uint32_t digest) {
    rb_note_dig0_call(1, digest);
    s_gate.peer_core = digest;
    s_gate.peer_valid = 1;
    // A peer repeats its tick-0 digest while it lacks this side's, all copies of which were lost;
    // held at tick 1 it has sent its input through tick 1 + D at most.
    if (s_gate.synced && s_gate.local_valid && peer_held_at_tick_one()) send_local();
}

int psx_netplay_rb_boot_dig0_gate(void) {
    const RbGlue &g = rb_glue();
    ZNetHashConfirm *w = rb_window();
    if (s_gate.synced || !g.bound || !w || !g.snaps) return 0;
    uint32_t d = 0;
    if (!s_gate.local_valid && znet_hc_local_digest(w, 0, &d)) psx_netplay_rb_boot_dig0_note_local(d);
    if (!s_gate.local_valid) {
        if (!s_gate.logged_local_wait) rb_log("psxzorvek: rb boot dig0 wait — local dig0 not published");
        s_gate.logged_local_wait = 1;
        return 1;
    }
    if (!s_gate.peer_valid && znet_hc_peer_digest(w, 0, &d)) psx_netplay_rb_boot_dig0_note_peer(d);
    if (!s_gate.peer_valid) {
        if (!s_gate.logged_peer_wait)
            rb_log("psxzorvek: rb boot dig0 wait — peer dig0 missing (rexmit local=%08x)", s_gate.local_core);
        s_gate.logged_peer_wait = 1;
        rexmit();
        return 1;
    }
    if (s_gate.local_core == s_gate.peer_core) {
        s_gate.mismatch_since_ms = 0;
        s_gate.logged_peer_wait = s_gate.logged_local_wait = 0;
        s_gate.last_rexmit_ms = 0;
        rexmit();
        s_gate.synced = 1;
        rb_log("psxzorvek: rb boot dig0 synced core=%08x", s_gate.local_core);
        return 0;
    }
    rexmit();
    if (!s_gate.mismatch_since_ms || s_gate.mismatch_local != s_gate.local_core ||
        s_gate.mismatch_peer != s_gate.peer_core) {
        s_gate.mismatch_local = s_gate.local_core;
        s_gate.mismatch_peer = s_gate.peer_core;
        s_gate.mismatch_since_ms = now32();
    }
    if (!s_gate.logged_mismatch)
        rb_log("psxzorvek: rb boot dig0 MISMATCH local=%08x peer=%08x (hold; rematch BIOS backend / HLE plan?)",
               s_gate.local_core, s_gate.peer_core);
    s_gate.logged_mismatch = 1;
    return 1;
}

uint64_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return s_gate.synced ? 0 : s_gate.mismatch_since_ms; }

}  // extern "C"
