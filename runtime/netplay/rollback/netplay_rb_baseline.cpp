// Baselines: the digests of the state each seat loaded for an episode, sent in bursts and
// compared before any replayed tick runs, with the ready handshake (a follower answers ready once
// it holds every peer's baseline, the owner once every peer answered ready); and the baseline
// pin, the one owned copy of the episode's reference state, kept outside the snapshot ring.
// Main thread.
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "netplay_digests.h"
#include "netplay_rb_internal.h"

namespace {

const int kBurst = 8;
const uint64_t kRexmitMs = 40;

struct StashedBaseline {
    int used;
    uint32_t epoch, load, core, ready, av, ext;
};

RbBaseline s_bl;
StashedBaseline s_stash[8];

struct Pin {
    int valid;
    uint32_t tick;
    uint64_t size;
    uint8_t *data;
};
Pin s_pin;

// The last report logged by accept.
struct PeerLatch {
    int valid;
    uint32_t epoch, load, core, ready, av, ext;
};
PeerLatch s_latch;

bool is_owner(void) { return !znet_rb_is_from_peer_notify(rb_glue().rb); }

void send_once(uint32_t ready) {
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    s_bl.sends++;
    if (!s || !g.rb || !s_bl.local_sent) return;
    znet_session_send_rb_baseline(s, znet_rb_get_epoch_id(g.rb), znet_rb_get_load_tick(g.rb), s_bl.local_core, ready,
                                  s_bl.local_av, s_bl.local_ext);
    if (ready) s_bl.local_ready_sent = 1;
}

void send_first(void) {
    RbGlue &g = rb_glue();
    CPUState *cpu = rb_cpu();
    NetplayCoreDigestParts parts{};
    netplay_core_digest_parts(cpu, &parts);
    s_bl.local_core = parts.core;
    s_bl.local_av = netplay_av_digest();
    s_bl.local_ext = netplay_baseline_ext_digest();
    s_bl.local_sent = 1;
    s_bl.handshake_ms = rb_now_ms();
    s_bl.last_burst_ms = 0;
    const int light = znet_rb_recommend_light_tip(g.rb) ? 1 : 0;
    const int burst = light ? 1 : kBurst;
    for (int i = 0; i < burst; ++i) send_once(0);
    s_bl.last_burst_ms = rb_now_ms();
    NetplaySioDigestParts sio{};
    netplay_sio_digest_parts(&sio);
    rb_log("psxzorvek: rb baseline sent load=%u core=%08x av=%08x ext=%08x cd=%08x (burst=%d light=%u) parts cpu=%08x "
           "clk=%08x tim=%08x ram=%08x dirty=%08x spu=%08x mdec=%08x aux=%08x spad=%08x dma=%08x sio=%08x "
           "sioP=%08x/%08x/%08x/%08x/%08x",
           znet_rb_get_load_tick(g.rb), s_bl.local_core, s_bl.local_av, s_bl.local_ext, netplay_cdrom_digest(), burst,
           (unsigned)light, parts.cpu, parts.clk, parts.tim, parts.ram, parts.dirty, netplay_spu_digest(),
           netplay_mdec_digest(), netplay_aux_digest(), netplay_spad_digest(), netplay_dma_digest(),
           netplay_sio_digest(), sio.regs, sio.pads, sio.card, sio.pacing, sio.tail);
}

void seal_rexmit(void) {
    RbGlue &g = rb_glue();
    if (!rb_episode_active() || !znet_rb_inputs_sealed(g.rb) || rb_peer_post_ok()) return;
    const uint64_t now = rb_now_ms();
    if (s_bl.seal_rexmits && now - s_bl.last_seal_rexmit_ms < kRexmitMs) return;
    s_bl.last_seal_rexmit_ms = now;
    if (s_bl.seal_rexmits++ && !s_bl.seal_rexmit_logged) {
        s_bl.seal_rexmit_logged = 1;
        rb_log("psxzorvek: rb seal rexmit base=%u span=%u", znet_rb_get_seal_base_tick(g.rb), znet_rb_get_seal_span(g.rb));
    }
    rb_export_local_seals();
}

void drop_pin(void) {
    std::free(s_pin.data);
    s_pin = Pin{};
}

}  // namespace

RbBaseline &rb_baseline(void) { return s_bl; }

void rb_baseline_clear_episode(void) {
    const uint32_t forged = s_bl.forged;
    s_bl = RbBaseline{};
    s_bl.forged = forged;
    znet_rb_quorum_reset(&s_bl.q, 0, 0);
}

void rb_enter_awaiting_baseline(void) {
    RbGlue &g = rb_glue();
    if (!g.rb) return;
    const uint32_t load = znet_rb_get_load_tick(g.rb);
    znet_rb_set_phase(g.rb, ZNET_RB_BASELINE);
    s_bl.local_sent = 0;
    s_bl.local_core = 0;
    s_bl.local_ready_sent = 0;
    g.episode_snap_applied = 0;
    g.pending_load_tick = load;
    g.pending_load_valid = 1;
    g.live_realign_pending = 0;
    g.pending_resume_valid = 0;
    g.empty_span_verify_pending = 0;
    s_bl.rexmit_logged = 0;
    s_bl.wait_logged = 0;
    rb_log("psxzorvek: rb episode load_tick=%u (snap pending)", load);
    if (rb_episode_active()) rb_apply_stashed_baseline();
}

void rb_send_baseline_burst(int ready, int log_rexmit) {
    RbGlue &g = rb_glue();
    const uint64_t now = rb_now_ms();
    if (ready && !s_bl.local_ready_sent) {
        s_bl.last_burst_ms = now;
        rb_log("psxzorvek: rb baseline ready-ACK sent load=%u (burst=%d)", znet_rb_get_load_tick(g.rb), kBurst);
    } else {
        if (now - s_bl.last_burst_ms < kRexmitMs) return;
        s_bl.last_burst_ms = now;
    }
    for (int i = 0; i < kBurst; ++i) send_once(ready ? 1 : 0);
    if (log_rexmit && !s_bl.rexmit_logged) {
        s_bl.rexmit_logged = 1;
        rb_log("psxzorvek: rb baseline rexmit load=%u dig=%08x ready=%d", znet_rb_get_load_tick(g.rb), s_bl.local_core,
               ready ? 1 : 0);
    }
}

void rb_maybe_send_baseline(void) {
    RbGlue &g = rb_glue();
    if (!g.bound || !rb_session() || !rb_cpu() || !g.rb || !g.episode_snap_applied || g.pending_load_valid) return;
    seal_rexmit();
    rb_maybe_rexmit_begin();
    if (!s_bl.local_sent) {
        send_first();
        return;
    }
    if (!s_bl.peer_ok) {
        if (!s_bl.wait_logged) {
            s_bl.wait_logged = 1;
            rb_log("psxzorvek: rb waiting peer baseline (local core=%08x)", s_bl.local_core);
        }
        rb_send_baseline_burst(0, 1);
        return;
    }
    const uint32_t phase = znet_rb_get_phase(g.rb);
    if (is_owner()) {
        if (!s_bl.peer_ready)
            rb_send_baseline_burst(0, 1);
        else if (!rb_peer_post_ok() && phase >= ZNET_RB_BASELINE && phase <= ZNET_RB_VERIFY)
            rb_send_baseline_burst(1, 1);
        return;
    }
    if (s_bl.local_ready_sent && phase != ZNET_RB_BASELINE && phase != ZNET_RB_REPLAY) return;
    rb_send_baseline_burst(1, 1);
}

void rb_bl_publish(void) {
    s_bl.peer_ok = znet_rb_quorum_complete(&s_bl.q);
    s_bl.peer_ready = znet_rb_quorum_all_ready(&s_bl.q);
    if (!s_bl.peer_ok) return;
    const uint32_t local[4] = {s_bl.local_core, s_bl.local_av, s_bl.local_ext, 0};
    uint32_t view[4] = {};
    znet_rb_quorum_view(&s_bl.q, s_bl.local_sent ? local : nullptr, view, nullptr);
    s_bl.peer_core = view[0];
    s_bl.peer_av = view[1];
    s_bl.peer_ext = view[2];
}

int rb_accept_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                            uint32_t ext) {
    RbGlue &g = rb_glue();
    const uint32_t mask = rb_peer_mask();
    if (s_bl.q.epoch != epoch || s_bl.q.expected != mask) znet_rb_quorum_reset(&s_bl.q, mask, epoch);
    const int from = seat >= 0 && seat < 8 && (mask >> seat & 1) ? seat : znet_rb_quorum_sole_seat(mask);
    if (from < 0) {
        s_bl.forged++;
        return 0;
    }
    const int was_ready = s_bl.peer_ready;
    const uint32_t report[4] = {core, av, ext, 0};
    znet_rb_quorum_note(&s_bl.q, from, epoch, report, (int)(ready & 1));
    rb_bl_publish();
    if (s_bl.peer_ready && !was_ready)
        rb_log("psxzorvek: rb peer baseline ready-ACK received load=%u (every seat)", load);
    const PeerLatch now = {1, epoch, load, core, ready & 1, av, ext};
    if (std::memcmp(&now, &s_latch, sizeof now) != 0) {
        s_latch = now;
        rb_log("psxzorvek: rb peer baseline seat=%d epoch=%u load=%u core=%08x av=%08x ext=%08x ready=%u "
               "(local_applied=%d phase=%d)",
               from, epoch, load, core, av, ext, ready & 1, g.episode_snap_applied, (int)znet_rb_get_phase(g.rb));
    }
    rb_maybe_send_baseline();
    rb_maybe_enter_replay();
    return 0;
}

// Kept for the message pump, which stashes the reports of an epoch that is not active yet.
void rb_stash_peer_baseline(int seat, uint32_t epoch, uint32_t load, uint32_t core, uint32_t ready, uint32_t av,
                            uint32_t ext) {
    if (seat < 0 || seat >= 8) return;
    s_stash[seat] = StashedBaseline{1, epoch, load, core, ready, av, ext};
}

void rb_apply_stashed_baseline(void) {
    RbGlue &g = rb_glue();
    if (!g.rb) return;
    const uint32_t epoch = znet_rb_get_epoch_id(g.rb);
    for (int seat = 0; seat < 8; ++seat) {
        StashedBaseline &e = s_stash[seat];
        if (!e.used || e.epoch != epoch) continue;
        const StashedBaseline r = e;
        e.used = 0;
        rb_log("psxzorvek: rb baseline unstash seat=%d epoch=%u dig=%08x ready=%u", seat, r.epoch, r.core, r.ready & 1);
        rb_accept_peer_baseline(seat, r.epoch, r.load, r.core, r.ready, r.av, r.ext);
    }
}

bool rb_pin_holds(uint32_t tick) { return s_pin.valid && s_pin.tick == tick; }

void rb_pin_baseline_from_ring(uint32_t tick) {
    RbGlue &g = rb_glue();
    uint64_t size = 0;
    const uint8_t *blob = g.snaps ? rbe_snap_ring_peek(g.snaps, tick, &size) : nullptr;
    if (!blob || !size) return;
    uint8_t *copy = (uint8_t *)std::malloc(size);
    if (!copy) return;
    std::memcpy(copy, blob, size);
    drop_pin();
    s_pin = Pin{1, tick, size, copy};
    rb_log("psxzorvek: rb baseline pinned tick=%u bytes=%zu", tick, (size_t)size);
}

const uint8_t *rb_pin_blob(uint32_t *tick, uint64_t *size) {
    if (!s_pin.valid) return nullptr;
    if (tick) *tick = s_pin.tick;
    if (size) *size = s_pin.size;
    return s_pin.data;
}

// Kept for verification at the tip, the tip hold's entry and the ownership chain: the machine as
// it stands becomes the state of tick, in the pin and in the ring (newer ring entries dropped).
int rb_pin_baseline_from_cpu(uint32_t tick) {
    RbGlue &g = rb_glue();
    CPUState *cpu = g.bound ? rb_cpu() : nullptr;
    if (!cpu || !g.binding.bios_checksum || !g.binding.entry_pc || !g.snaps) return 0;
    const uint32_t pc = rb_pick_snap_resume_pc(cpu, cpu->pc);
    if (!pc) return 0;
    CPUState copy = *cpu;
    copy.pc = pc;
    if (!netplay_snap_ring_save(g.snaps, tick, &copy, *g.binding.bios_checksum, *g.binding.entry_pc)) return 0;
    const int dropped = rbe_snap_ring_drop_after(g.snaps, tick);
    uint64_t size = 0;
    const uint8_t *blob = rbe_snap_ring_peek(g.snaps, tick, &size);
    uint8_t *owned = blob && size ? (uint8_t *)std::malloc(size) : nullptr;
    if (!owned) return 0;
    std::memcpy(owned, blob, size);
    drop_pin();
    s_pin = Pin{1, tick, size, owned};
    if (tick > g.auth_snap_through) g.auth_snap_through = tick;
    rb_log("psxzorvek: rb baseline pinned from CPU tick=%u bytes=%zu core=%08x (ring refresh; dropped_after=%u)", tick,
           (size_t)size, netplay_core_digest(&copy), (unsigned)(dropped > 0 ? dropped : 0));
    return 1;
}

int rb_pin_from_bytes(uint32_t tick, const uint8_t *data, uint64_t size) {
    uint8_t *copy = data && size ? (uint8_t *)std::malloc(size) : nullptr;
    if (!copy) return 0;
    std::memcpy(copy, data, size);
    drop_pin();
    s_pin = Pin{1, tick, size, copy};
    return 1;
}

// Kept for the tip hold's commit and the NACK demotion, which drop the pin.
void rb_pin_drop(void) { drop_pin(); }

void rb_pin_drop_from(uint32_t tick) {
    if (s_pin.valid && s_pin.tick >= tick) drop_pin();
}

void rb_baseline_reset(void) {
    rb_baseline_clear_episode();
    s_bl.forged = 0;
    std::memset(s_stash, 0, sizeof s_stash);
    s_latch = PeerLatch{};
    drop_pin();
}
