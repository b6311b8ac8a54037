// The snapshot cadence and the interrupt safe point: a requested snapshot taken at a safe PC, a
// chosen snapshot loaded and the machine resynchronised, and the guest resumed at the pending
// PC. The resume never returns: no object with a destructor is alive across it. Main thread.
#include <cstdio>

#include "cdrom.h"
#include "cpu_state.h"
#include "dirty_ram.h"
#include "gpu.h"
#include "netplay_digests.h"
#include "netplay_rb_internal.h"
#include "overlay_loader.h"
#include "psx_clock.h"
#include "psx_hot_flags.h"
#include "mdec.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"
#include "psx_run_loop.h"
#include "sio.h"
#include "spu.h"
#include "znet_protocol.h"

namespace {

// Last resort for a tick 0 load whose RAM PC yields no other candidate.
const uint32_t kBiosEntry = 0xBFC00000u;

// Saving and loading both dereference these two pointers, so neither may start until they are
// bound.
bool identities(void) {
    const RbGlue &g = rb_glue();
    return g.bound && g.binding.bios_checksum && g.binding.entry_pc;
}

// There is one pending slot: a newer request replaces an older one that has not been taken. The
// save itself waits for psx_netplay_rb_poll.
void request(uint32_t tick) {
    rb_glue().pending_save_tick = tick;
    rb_glue().pending_save_valid = 1;
}

void note_media_crc(uint32_t tick) {
    uint64_t size = 0;
    const uint8_t *blob = rbe_snap_ring_peek(rb_glue().snaps, tick, &size);
    // A sum of 0 stands for "no snapshot", so nothing is noted when the ring lacks the tick.
    const uint32_t sum = blob ? znet_checksum(blob, (size_t)size) : 0;
    if (sum) rb_media_crc_note(tick, (uint32_t)size, sum);
}

// A snapshot at the movie cadence: while media plays and in its aftermath.
void request_dense(uint32_t tick) {
    RbFmv &f = rb_fmv();
    if (tick > f.dense_through) f.dense_through = tick;
    request(tick);
}

// 1 when the tick was settled by the movie cadence (requested or skipped).
bool movie_cadence(uint32_t tick) {
    const RbFmv &f = rb_fmv();
    if (rb_media_active()) {
        const uint32_t iv = rb_fmv_media_snap_interval();
        // With an interval of 4, tick 12 is requested and tick 13 is not, yet both return true, so
        // the ordinary interval in psx_netplay_rb_request_snap does not get to add tick 13.
        if (iv <= 1 || tick % iv == 0) request_dense(tick);
        return true;
    }
    const uint32_t s = rb_sim_tick();
    // The aftermath ends at whichever limit comes first. With media_end_sim 1000 and
    // lockstep_until 1200, it holds while the sim tick is below 1232, since 1332 lies later.
    if (s < f.settle_until || f.platform_nondet || f.unmatched_desync ||
        (f.media_end_sim && s < f.lockstep_until + 32 && s < f.media_end_sim + 332)) {
        request_dense(tick);
        return true;
    }
    return false;
}

// The episode's load landed in a movie: 0 when that aborted it.
bool movie_load_allowed(uint32_t tick) {
    if (!rb_media_active()) return true;
    RbFmv &f = rb_fmv();
    if (!f.was_in_fmv) {
        rb_log("psxzorvek: rb FMV rewind-defer ON (depth24/mdec; media_kf=%d)", f.media_kf_episode);
        f.was_in_fmv = 1;
    }
    // media_lo and media_hi widen to cover each tick loaded into media; 0 in media_lo means none
    // has been noted.
    if (!f.media_lo || f.media_lo > tick) f.media_lo = tick;
    if (tick > f.media_hi) f.media_hi = tick;
    if (f.media_kf_episode || !tick) return true;
    char why[64];
    std::snprintf(why, sizeof why, "episode load into FMV media (load=%u)", tick);
    rb_abort_episode_realign(why);
    return false;
}

// Ends in one of three ways: the request is dropped as stale, kept for the next poll because no PC
// or no save succeeded, or completed and cleared. The logged_ flags keep a request that is retried
// at every poll from flooding the log.
void take_pending_save(CPUState *cpu, uint32_t hint) {
    RbGlue &g = rb_glue();
    const uint32_t tick = g.pending_save_tick;
    // Once the sim has passed the requested tick, the machine holds a later state, and saving it
    // under the old tick would mislabel it.
    if (g.bound && rb_session() && rb_sim_tick() > tick) {
        if (!g.logged_stale)
            rb_log("psxzorvek: rb snap save DROP tick=%u — sim advanced to %u before a dispatchable PC (stale defer)",
                   tick, rb_sim_tick());
        g.logged_stale = 1;
        g.pending_save_valid = 0;
        return;
    }
    const uint32_t pc = rb_pick_snap_resume_pc(cpu, hint);
    if (!pc) {
        if (!g.logged_no_pc)
            rb_log("psxzorvek: rb snap save DEFERRED tick=%u — no dispatchable PC (hint=0x%08x cpu=0x%08x irq=0x%08x "
                   "check=0x%08x)",
                   tick, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc());
        g.logged_no_pc = 1;
        // pending_save_valid stays set here, so the next poll tries again with its own hint.
        return;
    }
    // The chosen PC goes into a copy, so the running guest keeps its own PC.
    CPUState copy = *cpu;
    copy.pc = pc;
    if (tick == 0) sio_netplay_canonicalize_session_pads();
    if (!netplay_snap_ring_save(g.snaps, tick, &copy, *g.binding.bios_checksum, *g.binding.entry_pc)) {
        if (!g.logged_failed) rb_log("psxzorvek: rb snap save FAILED tick=%u (ring stays empty until saves succeed)", tick);
        g.logged_failed = 1;
        return;
    }
    rb_note_good_bb_pc(pc);
    // Raising auth_snap_through makes later live requests at or below this tick return early, so
    // they do not replace the replayed state.
    if (rb_resimulating() && tick > g.auth_snap_through) g.auth_snap_through = tick;
    if (rb_media_active() && tick) note_media_crc(tick);
    g.pending_save_valid = 0;
    g.logged_failed = g.logged_no_pc = 0;
    if (!g.logged_saved)
        rb_log("psxzorvek: rb snap save ok tick=%u pc=0x%08x interval=%u (count=%u)", tick, pc, g.snap_interval,
               (unsigned)rbe_snap_ring_count(g.snaps));
    g.logged_saved = 1;
}

// The restored machine's clocks, interrupts, drive deadlines and sound in step with each other.
void restore_resync(CPUState *cpu) {
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_resync_deadlines_after_restore();
    // A running or pending stream keeps its CD audio state; resetting it there would cut into
    // sound that the restored drive is still feeding.
    if (!cdrom_xa_stream_active() && !cdrom_fmv_stream_pending()) spu_cd_audio_reset();
    overlay_loader_clear_lazy_miss();
    const PsxNetplayHostHooks *h = psx_netplay_host_hooks();
    if (h && h->rb_snap_loaded) h->rb_snap_loaded();
}

}  // namespace

// Prefers the snapshot's own PC after the remap, then the candidates of rb_pick_snap_resume_pc. A
// return of 0 means no usable PC, and only then is why written, so the caller must start with an
// empty string.
uint32_t rb_loaded_resume_pc(CPUState *cpu, uint32_t tick, char *why, size_t why_size) {
    const uint32_t snap = rb_remap_pc(cpu->pc);
    uint32_t pc = 0;
    if (tick == 0 && psx_is_dispatchable(snap) && rb_resume_pc_ok(snap)) {
        // At tick 0 a BIOS PC is taken as it stands. A RAM PC goes through the pick again and
        // falls back to kBiosEntry, so this branch does not return 0.
        if (rb_in_bios(snap)) return snap;
        pc = rb_pick_snap_resume_pc(cpu, snap);
        if (!pc) pc = kBiosEntry;
        rb_log("psxzorvek: rb snap tick=0 rejected game pc=0x%08x -> 0x%08x", snap, pc);
        return pc;
    }
    if (rb_resume_pc_ok(snap)) return snap;
    pc = rb_pick_snap_resume_pc(cpu, snap);
    if (!pc) std::snprintf(why, why_size, "loaded snap tick=%u has no safe resume pc (snap=0x%08x)", tick, snap);
    return pc;
}

// Restores the machine at pending_load_tick, settles the PC and resynchronises the devices, then
// leaves the jump to psx_netplay_rb_flush_resume. After that it finishes as a realign, a redo of
// the running episode or the episode's first load. An early return before the load leaves the
// request pending for another call.
void rb_try_apply_pending_load(CPUState *cpu) {
    RbGlue &g = rb_glue();
    if (!g.snaps || !cpu || !g.pending_load_valid || !identities()) return;
    const bool realign = g.live_realign_pending != 0;
    const uint32_t tick = g.pending_load_tick;
    // An episode based on a media keyframe waits here until that keyframe is ready.
    if (!realign && rb_episode_active() && rb_fmv().media_kf_episode && !rb_fmv().media_kf_ready) return;
    // When the live machine already is the wanted state, keep-live has cleared the load and armed
    // the replay itself, so nothing is left to do.
    if (!realign && rb_tip_extend_rereplay_armed() && rb_tip_extend_keep_live(tick)) return;
    // A realign or a redo to the pinned baseline loads the pin: the ring may have let that tick go.
    uint32_t pin = 0;
    uint64_t pin_size = 0;
    const uint8_t *pin_blob = realign || rb_tip_extend_rereplay_armed() ? rb_pin_blob(&pin, &pin_size) : nullptr;
    // The pin counts only if it holds exactly the requested tick; otherwise the ring is asked.
    const bool from_pin = pin_blob && pin == tick && pin_size;
    if (!(from_pin ? netplay_snap_blob_load(pin_blob, pin_size, tick, cpu, *g.binding.bios_checksum,
                                            *g.binding.entry_pc)
                   : netplay_snap_ring_load(g.snaps, tick, cpu, *g.binding.bios_checksum, *g.binding.entry_pc))) {
        rb_log("psxzorvek: rb snap load FAILED tick=%u (pin=%d has=%d count=%u newest=%u)", tick, rb_pin_holds(tick) ? 1 : 0,
               rbe_snap_ring_has(g.snaps, tick), (unsigned)rbe_snap_ring_count(g.snaps),
               rbe_snap_ring_newest_tick(g.snaps));
        g.live_realign_pending = 0;
        if (!realign) rb_abort_episode("snap load failed");
        return;
    }
    g.pending_load_valid = 0;
    g.live_realign_pending = 0;
    char why[96] = "";
    // The load has overwritten cpu, so this is the snapshot's PC, kept to report a rewrite.
    const uint32_t before = cpu->pc;
    const uint32_t pc = rb_loaded_resume_pc(cpu, tick, why, sizeof why);
    if (!pc) {
        if (realign) rb_log("psxzorvek: rb realign FAILED — %s", why);
        else rb_abort_episode(why);
        return;
    }
    if (pc != before) rb_log("psxzorvek: rb snap pc rewrite tick=%u snap=0x%08x -> 0x%08x", tick, before, pc);
    cpu->pc = pc;
    if (psx_is_dispatchable(pc) && (rb_in_bios(pc) || rb_in_ram(pc))) g.last_good_bb_pc = pc;
    restore_resync(cpu);
    g.pending_resume_pc = pc;
    // This must be set before rb_arm_rereplay_after_load runs below: for an empty span that
    // function reads the flag to decide whether verification waits for the resume.
    g.pending_resume_valid = 1;
    if (realign) {
        rb_realign_invalidate_evidence(tick);
        rb_log("psxzorvek: rb realign applied tick=%u pc=0x%08x core=%08x cd=%08x", tick, pc, netplay_core_digest(cpu),
               netplay_cdrom_digest());
        return;
    }
    // A redo leaves episode_load_tick and the pinned baseline alone, so the episode can still go
    // back to its original load.
    if (rb_tip_extend_rereplay_armed()) {
        rb_tip_extend_rereplay_done();
        rb_log("psxzorvek: rb tip-extend snap applied tick=%u pc=0x%08x (episode pin kept load=%u)", tick, pc,
               znet_rb_get_load_tick(g.rb));
        rb_arm_rereplay_after_load(tick);
        return;
    }
    g.episode_load_tick = tick;
    g.episode_snap_applied = 1;
    // The baseline is pinned so that a later redo or realign finds it even after the ring has
    // dropped the tick.
    rb_pin_baseline_from_ring(tick);
    rb_log("psxzorvek: rb snap applied tick=%u pc=0x%08x (resume deferred)", tick, pc);
    // This check may abort the episode, so it comes before the baseline is sent to the peers.
    if (!movie_load_allowed(tick)) return;
    rb_maybe_send_baseline();
}

extern "C" {

// Decides whether the tick deserves a snapshot. Ticks whose stored state must not be replaced are
// turned away first, then replay, tip hold, movie cadence and plain interval are tried in that
// order. The ambient resync above the first return runs on every call.
void psx_netplay_rb_request_snap(uint32_t tick) {
    RbGlue &g = rb_glue();
    dirty_ram_irq_ambient_resync_after_restore();
    if (!g.snaps || rb_pin_holds(tick)) return;
    if (g.rb) {
        // The running episode's load tick is left alone: a new save would replace the state the
        // episode started from.
        if (rb_episode_active() && tick == znet_rb_get_load_tick(g.rb)) return;
        if (rb_resimulating()) {
            request(tick);   // every replayed tick
            return;
        }
        if (g.auth_snap_through && tick <= g.auth_snap_through) return;
        if (rb_tip_holding() && g.tip_dense) {
            rb_tip_dense_push(tick);
            request(tick);
            return;
        }
    } else if (g.auth_snap_through && tick <= g.auth_snap_through) {
        return;
    }
    if (movie_cadence(tick)) return;
    // Testing for 1 or less first also keeps an interval of 0 out of the modulo. With an interval
    // of 8, tick 16 is requested here and tick 17 falls through to the dense window.
    if (g.snap_interval <= 1 || tick % g.snap_interval == 0) {
        request(tick);
        return;
    }
    if (!g.tip_dense) return;
    // Outside the tip hold the push returns without recording the tick, but the request still
    // stands, so a nonzero tip_dense saves off-interval ticks there too.
    rb_tip_dense_push(tick);
    request(tick);
}

void psx_netplay_rb_poll(CPUState *cpu, uint32_t hint) {
    RbGlue &g = rb_glue();
    if (!g.snaps || !cpu) return;
    // The save comes before the load, because a realign overwrites the very state the save was
    // asked to keep.
    if (g.pending_save_valid && identities()) take_pending_save(cpu, hint);
    // Only a realign is applied from this poll; an episode's load stays pending for a direct call
    // of rb_try_apply_pending_load.
    if (g.pending_load_valid && g.live_realign_pending) rb_try_apply_pending_load(cpu);
}

// Takes the resume that a load left pending. Inside an episode it waits for the replay phase,
// outside one for the realign to be admitted. All flags and cycle counters must be settled before
// the last call, since nothing after it runs.
void psx_netplay_rb_flush_resume(void) {
    RbGlue &g = rb_glue();
    if (!g.pending_resume_valid) return;
    if (rb_episode_active() ? znet_rb_get_phase(g.rb) != ZNET_RB_REPLAY : !psx_netplay_live_realign_admit()) return;
    uint32_t pc = g.pending_resume_pc;
    // The PC is checked again because the resume may be flushed well after the load that chose it.
    if (!rb_resume_pc_ok(pc)) {
        const uint32_t alt = rb_pick_snap_resume_pc(rb_cpu(), pc);
        rb_log("psxzorvek: rb flush_resume unsafe pc=0x%08x alt=0x%08x", pc, alt);
        if (!alt) {
            g.pending_resume_valid = 0;
            g.empty_span_verify_pending = 0;
            rb_abort_episode("flush_resume: no safe resume pc");
            return;
        }
        pc = alt;
    }
    const bool verify = g.empty_span_verify_pending && rb_episode_active();
    g.empty_span_verify_pending = 0;
    // Cleared before the jump; left set, the next flush would send the guest back to the same PC
    // again.
    g.pending_resume_valid = 0;
    if (verify) rb_enter_verify_at_tip(znet_rb_get_load_tick(g.rb));   // an empty span verifies at its resume
    const uint32_t ram = g_psx_ram_size;
    // The remap is applied only if its target can be dispatched and lies inside RAM: 0x6CDA0 is
    // the physical offset of 0x8006CDA0. With 0x200000 bytes of RAM, 0x8006CD54 becomes 0x8006CDA0
    // when that address is dispatchable.
    if ((pc == 0x8006CD54u || pc == 0x8006CDA0u) && psx_is_dispatchable(0x8006CDA0u) && ram > 0x6CDA0u) pc = 0x8006CDA0u;
    if ((pc == 0x800768C8u || pc == 0x80076880u) && psx_is_dispatchable(0x80076880u) && ram > 0x76880u) pc = 0x80076880u;
    if (psx_is_dispatchable(pc) && (rb_in_bios(pc) || rb_in_ram(pc))) g.last_good_bb_pc = pc;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    const CPUState *cpu = rb_cpu();
    rb_log("psxzorvek: rb flush_resume pc=0x%08x depth24=%d mdec_recent=%d media=%d cd_reading=%d read_delay=%d xa=%d "
           "fmv_pending=%d i_stat=%08x sr=%08x",
           pc, gpu_display_is_depth24(), mdec_recently_active(8), rb_media_active() ? 1 : 0, (int)cd.reading,
           (int)cd.read_delay, (int)cdrom_xa_stream_active(), (int)cdrom_fmv_stream_pending(), (unsigned)cd.i_stat,
           cpu ? cpu->cop0[12] : 0);
    if (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active() || cd.reading)
        psx_netplay_cd_bisect_arm(psx_netplay_sim_tick(), 0);
    gpu_vblank_clear_deferred_present();
    // The translated code's cycle batching starts afresh at the new PC.
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    // The pointer is dropped after the zero has gone through it; in the other order the old
    // accumulator would keep its count.
    psx_set_cyc_local_acc(nullptr);
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    psx_scheduler_resume_at(pc);
}

// Polling first lets a realign loaded by this call also resume in it, if it is admitted.
void psx_netplay_poll_snap(CPUState *cpu, uint32_t resume_pc) {
    psx_netplay_rb_poll(cpu, resume_pc);
    psx_netplay_rb_flush_resume();
}

}  // extern "C"
