// Verification at the episode's target: the POST digests of the machine (taken from a copy whose
// PC is zeroed, so the resume point does not count), their comparison with the peers', the
// commit on a match and the abort on a difference or on a core divergence during the replay; the
// CPU digest breakdown the abort and POST lines print. Main thread.
#include <cstdio>
#include <string_view>

#include "cpu_state.h"
#include "crc32.h"
#include "netplay_digests.h"
#include "netplay_rb_internal.h"
#include "netplay_sched.h"
#include "psx_exception.h"

namespace {

uint32_t crc_of(const void *p, size_t n) { return ~crc32_update(0xFFFFFFFFu, p, n); }

struct DigestParts {
    NetplayCoreDigestParts core;
    NetplaySioDigestParts sio;
    uint32_t aux, spad, dma, sio_all;
};

// The machine's parts from a copy with its PC word zeroed.
DigestParts parts_without_pc(const CPUState *cpu, CPUState *copy) {
    *copy = *cpu;
    copy->pc = 0;
    DigestParts d{};
    netplay_core_digest_parts(copy, &d.core);
    netplay_sio_digest_parts(&d.sio);
    d.aux = netplay_aux_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    d.sio_all = netplay_sio_digest();
    return d;
}

bool in_replay_or_verify(void) {
    const uint32_t ph = znet_rb_get_phase(rb_glue().rb);
    return rb_episode_active() && (ph == ZNET_RB_REPLAY || ph == ZNET_RB_VERIFY);
}

}  // namespace

void rb_log_cpu_digest_split(const CPUState *cpu, const char *label) {
    if (!cpu) return;
    const uint32_t hilo[2] = {cpu->hi, cpu->lo};
    const uint32_t cop0[3] = {cpu->cop0[12], cpu->cop0[13], cpu->cop0[14]};
    const uint32_t gte = ~crc32_update(crc32_update(0xFFFFFFFFu, cpu->gte_data, sizeof cpu->gte_data), cpu->gte_ctrl,
                                       sizeof cpu->gte_ctrl);
    rb_log("psxzorvek: rb cpu-split %s raw_pc=%08x sticky=%08x gpr=%08x hi_lo=%08x cop0=%08x gte=%08x", label, cpu->pc,
           rb_glue().last_good_bb_pc, crc_of(cpu->gpr, sizeof cpu->gpr), crc_of(hilo, sizeof hilo),
           crc_of(cop0, sizeof cop0), gte);
    const std::string_view l(label);
    if (l != "fin" && l != "abort" && l != "post") return;
    char line[448];
    int n = std::snprintf(line, sizeof line, "psxzorvek: rb gpr-dump %s", label);
    for (int r = 0; r < 32 && n > 0 && (size_t)n < sizeof line; ++r)
        n += std::snprintf(line + n, sizeof line - n, " r%02d=%08x", r, cpu->gpr[r]);
    rb_log("%s", line);
    interrupts_log_last_vblank_irqctx(label);
}

void rb_finish_post(uint32_t core, uint32_t av) {
    const RbReplay &r = rb_replay();
    char why[96];
    if (core == r.post_digest && av == r.post_av) {
        rb_ownership_on_post_match(r.post_target);
        return;
    }
    if (core != r.post_digest)
        std::snprintf(why, sizeof why, "post core diverge local=%08x peer=%08x", r.post_digest, core);
    else
        std::snprintf(why, sizeof why, "post av diverge local=%08x peer=%08x", r.post_av, av);
    znet_rb_on_post_diverge(rb_glue().rb);
    rb_abort_episode_realign(why);
}

void rb_enter_verify_at_tip(uint32_t tip) {
    RbGlue &g = rb_glue();
    RbReplay &r = rb_replay();
    ZNetSession *s = rb_session();
    if (!g.bound || !s || !g.rb) return;
    if (!rb_pin_baseline_from_cpu(tip)) rb_log("psxzorvek: rb verify tip pin FAILED tip=%u", tip);
    r.post_av = netplay_av_digest();
    const uint32_t cd = netplay_cdrom_digest();
    r.post_digest = 0;
    if (const CPUState *cpu = rb_cpu()) {
        rb_log_cpu_digest_split(cpu, "post");
        netplay_digest_hold_begin();   // the parts and the master digest of one state
        CPUState copy;
        const DigestParts d = parts_without_pc(cpu, &copy);
        r.post_digest = d.core.core;
        rb_log("psxzorvek: rb post parts core=%08x aux=%08x (wire dig_m=%08x) dig=%08x | cpu=%08x clk=%08x tim=%08x "
               "ram=%08x dirty=%08x spad=%08x dma=%08x sio=%08x sioP=%08x/%08x/%08x/%08x/%08x",
               d.core.core, d.aux, d.core.core, netplay_master_digest(&copy), d.core.cpu, d.core.clk, d.core.tim,
               d.core.ram, d.core.dirty, d.spad, d.dma, d.sio_all, d.sio.regs, d.sio.pads, d.sio.card, d.sio.pacing,
               d.sio.tail);
        netplay_digest_hold_end();
    }
    r.post_target = tip;
    znet_rb_set_phase(g.rb, ZNET_RB_VERIFY);
    r.verify_wait_ms = rb_now_ms();
    znet_session_send_rb_post(s, znet_rb_get_epoch_id(g.rb), tip, r.post_digest, r.post_av, 1);
    r.local_post_sent = 1;
    r.verify_wait_logged = 0;
    if (znet_rb_quorum_complete(&r.post_q)) {
        const uint32_t ref[4] = {r.post_digest, r.post_av, 0, 0};
        uint32_t view[4] = {};
        znet_rb_quorum_view(&r.post_q, ref, view, nullptr);
        r.peer_post_ok = 1;
        r.peer_post_digest = view[0];
        r.peer_post_av = view[1];
    }
    rb_log("psxzorvek: rb post sent tip=%u dig_m=%08x av=%08x cd=%08x (peer_ok=%d)", tip, r.post_digest, r.post_av, cd,
           r.peer_post_ok);
    if (r.peer_post_ok) rb_finish_post(r.peer_post_digest, r.peer_post_av);
}

extern "C" {

// Frame commits carry no epoch: a peer's commit of a replayed tick may come from its run on
// predicted input, still in flight when this side replays. One that differs from this side's
// replayed digest, or comes before this side replayed the tick, is set aside; the POST at the
// target decides the episode.
int psx_netplay_rb_ignore_peer_frame_commit(uint32_t tick, uint32_t peer) {
    const RbGlue &g = rb_glue();
    const ZNetHashConfirm *w = rb_window();
    if (!g.rb || !w || !in_replay_or_verify() || tick <= znet_rb_get_load_tick(g.rb) ||
        tick > znet_rb_get_target_tick(g.rb))
        return 0;
    uint32_t local = 0;
    return !znet_hc_local_digest(w, tick, &local) || local != peer;
}

int psx_netplay_rb_abort_resim_core_mismatch(uint32_t tick, uint32_t local, uint32_t peer) {
    const RbGlue &g = rb_glue();
    if (!g.rb || !in_replay_or_verify()) return 0;
    if (psx_netplay_rb_ignore_peer_frame_commit(tick, peer) || tick < znet_rb_get_load_tick(g.rb)) return 0;
    char why[96];
    std::snprintf(why, sizeof why, "resim core diverge sim=%u local=%08x peer=%08x", tick, local, peer);
    rb_log("psxzorvek: rb ABORT — %s (no false POST commit)", why);
    if (const CPUState *cpu = rb_cpu()) {
        rb_log_cpu_digest_split(cpu, "abort");
        CPUState copy;
        const DigestParts d = parts_without_pc(cpu, &copy);
        rb_log("psxzorvek: rb abort-parts sim=%u cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x spad=%08x dma=%08x "
               "sio=%08x sioP=%08x/%08x/%08x/%08x/%08x aux=%08x cd=%08x av=%08x",
               tick, d.core.cpu, d.core.clk, d.core.tim, d.core.ram, d.core.dirty, d.spad, d.dma, d.sio_all, d.sio.regs,
               d.sio.pads, d.sio.card, d.sio.pacing, d.sio.tail, d.aux, netplay_cdrom_digest(), netplay_av_digest());
    }
    znet_rb_on_post_diverge(g.rb);
    rb_abort_episode_realign(why);
    return 1;
}

}  // extern "C"
