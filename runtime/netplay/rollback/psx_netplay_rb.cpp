// The rollback glue's binding to the session, the life of its core and snapshot ring, the host
// table given to the core, and the accessors the session reads. Main thread.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "gpu_vram_dirty.h"
#include "netplay_digests.h"
#include "netplay_pads_link.h"
#include "netplay_rb_internal.h"
#include "netplay_sched.h"
#include "psx_irq.h"
#include "psx_machine_snapshot.h"
#include "psx_netplay.h"
#include "psx_run_loop.h"

namespace {

// The one glue state of the process. While it is unbound, the accessors below return null or 0
// instead of following the binding's pointers.
RbGlue g_glue;

const uint32_t kDefaultInterval = 16, kMaxInterval = 32;
const uint32_t kDefaultDense = 8, kMaxDense = 24;

// A decimal switch in lo..hi, else the default; read once per process.
uint32_t switch_value(const char *name, uint32_t lo, uint32_t hi, uint32_t dflt) {
    const char *v = std::getenv(name);
    if (!v || !*v) return dflt;
    char *end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // Trailing text and values out of range give the default and are not clamped: for the dense
    // switch, "12x" and "40" both yield 8.
    return *end || n < (long)lo || n > (long)hi ? dflt : (uint32_t)n;
}

int host_save_state(void *, uint32_t tick) {
    RbGlue &g = rb_glue();
    CPUState *cpu = rb_cpu();
    if (!g.bound || !cpu || !g.snaps || !g.binding.bios_checksum || !g.binding.entry_pc) return -1;
    const uint32_t pc = rb_pick_snap_resume_pc(cpu, 0);
    // Without a PC to resume from, the snapshot could not be continued after a restore, so the
    // save is refused.
    if (!pc) return -1;
    // Only the copy gets the resume PC; the running CPU keeps its own.
    CPUState copy = *cpu;
    copy.pc = pc;
    return netplay_snap_ring_save(g.snaps, tick, &copy, *g.binding.bios_checksum, *g.binding.entry_pc) ? 0 : -1;
}

// Only records the request, so 0 means accepted and not yet restored. A second request before the
// first is taken replaces it.
int host_load_state(void *, uint32_t tick) {
    rb_glue().pending_load_tick = tick;
    rb_glue().pending_load_valid = 1;
    return 0;
}

int host_advance_sim(void *) { return 0; }   // the guest advances by running

uint32_t host_state_digest(void *) {
    CPUState *cpu = rb_glue().bound ? rb_cpu() : nullptr;
    return cpu ? netplay_core_digest(cpu) : 0;
}

int host_hash_confirm_through(void *, uint32_t tick) {
    ZNetHashConfirm *w = rb_window();
    return w ? znet_hc_confirm_through(w, tick) : 0;
}

int host_get_input_row(void *, int seat, uint32_t tick, ZNetInputRow *out) {
    RbGlue &g = rb_glue();
    ZNetInputHistory *h = g.bound ? g.binding.input_history : nullptr;
    if (!out || !h) return 0;
    PsxNetPad pad;
    // The order sets which input wins: a pad from the wire is promoted into the history first,
    // then comes the row the history already has, and an idle row is invented only when both fail.
    // A refused promotion falls through to the history's row.
    if (rb_session() && seat >= 0 && rb_peek_pad(seat, np_sched_wire_for_sim(tick), &pad)) {
        netplay_ih_pad_to_frame(&pad, tick, 0, out);
        if (znet_ih_promote(h, seat, out)) return 1;
    }
    if (znet_ih_get(h, seat, tick, out)) return 1;
    return znet_ih_invent_idle(h, seat, tick, out) ? 1 : 0;
}

ZNetRollbackHost host_table(void) {
    // Value-initialized, so a host slot not assigned below is null and not garbage.
    ZNetRollbackHost h{};
    h.save_state = host_save_state;
    h.load_state = host_load_state;
    h.advance_sim = host_advance_sim;
    h.state_digest = host_state_digest;
    h.hash_confirm_through = host_hash_confirm_through;
    h.get_input_row = host_get_input_row;
    return h;
}

ZNetRollbackConfig core_config(void) {
    const RbGlue &g = rb_glue();
    ZNetRollbackConfig c{};
    c.local_seat = g.bound && g.binding.local_seat ? (uint32_t)*g.binding.local_seat : 0;
    c.input_delay = 2;
    if (g.bound && g.binding.input_delay) c.input_delay = *g.binding.input_delay < 0 ? 0 : (uint32_t)*g.binding.input_delay;
    const int seats = g.bound && g.binding.seats ? *g.binding.seats : 2;
    // Kept within 2 to 8: a single seat becomes 2 and 12 becomes 8.
    c.seats = seats <= 1 ? 2 : seats > 8 ? 8 : (uint32_t)seats;
    c.tip_runway = kRbMaxSpan;
    c.light_tip_max_depth = kRbMaxSpan;
    return c;
}

// The core goes first because its save callback writes into the ring. Both pointers are cleared,
// since psx_netplay_rb_start shuts down before each creation and would otherwise destroy the same
// objects twice.
void destroy_core_and_ring(void) {
    RbGlue &g = rb_glue();
    znet_rb_destroy(g.rb);
    g.rb = nullptr;
    rbe_snap_ring_destroy(g.snaps);
    g.snaps = nullptr;
}

}  // namespace

// The session's frame of a seat at a wire tick: 1 with its pad when valid with a full payload.
bool rb_peek_pad(int seat, uint32_t wire, PsxNetPad *pad) {
    ZNetSession *s = rb_session();
    ZNetInputFrame f{};
    // The local seat's frames and the remote ones come from different session calls, so a wrong
    // local seat would look in the wrong place.
    const int found = seat == rb_local_seat() ? znet_session_peek_input(s, seat, wire, &f)
                                              : znet_session_peek_remote_input(s, seat, wire, &f);
    // On failure the pad is left untouched. On success bytes 0 and 1 form the low and high half of
    // the button word, so 34 12 reads as 0x1234, and a byte 6 of 4 or more is taken as 0.
    if (!found || !f.valid || f.payload_len < 8) return false;
    *pad = PsxNetPad{(uint16_t)(f.payload[0] | f.payload[1] << 8), f.payload[2], f.payload[3], f.payload[4],
                     f.payload[5], (uint8_t)(f.payload[6] >= 4 ? 0 : f.payload[6]), 1};
    return true;
}


RbGlue &rb_glue(void) { return g_glue; }

ZNetSession *rb_session(void) {
    const RbGlue &g = g_glue;
    // The binding holds the address of the session variable, so a session that is replaced or
    // cleared is seen here without binding again.
    return g.bound && g.binding.session_var ? *g.binding.session_var : nullptr;
}

CPUState *rb_cpu(void) {
    const RbGlue &g = g_glue;
    return g.bound && g.binding.cpu_var ? *g.binding.cpu_var : nullptr;
}

ZNetHashConfirm *rb_window(void) { return g_glue.bound ? g_glue.binding.hash_confirm : nullptr; }

uint32_t rb_sim_tick(void) {
    ZNetSession *s = rb_session();
    return s ? znet_session_sim_tick(s) : 0;
}

uint32_t rb_cap_at_match_end(uint32_t tick) {
    // A match length of 0 means no limit. With 600 ticks the last one is 599, so 600 and beyond
    // become 599.
    return g_glue.match_ticks && tick >= g_glue.match_ticks ? g_glue.match_ticks - 1 : tick;
}

int rb_local_seat(void) { return g_glue.bound && g_glue.binding.local_seat ? *g_glue.binding.local_seat : 0; }

uint64_t rb_now_ms(void) {
    const PsxNetplayHostHooks *h = psx_netplay_host_hooks();
    return h && h->mono_ms ? h->mono_ms() : (uint64_t)rbe_mono_ms();
}

void rb_log(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Clears everything except the binding, the core, the ring and the two snapshot settings. A field
// that has to survive must be carried over here; losing the core or ring pointer would leak the
// object.
void rb_reset_state(void) {
    RbGlue &g = g_glue;
    RbGlue keep = g;
    g = RbGlue{};
    g.bound = keep.bound;
    g.binding = keep.binding;
    g.rb = keep.rb;
    g.snaps = keep.snaps;
    g.snap_interval = keep.snap_interval;
    g.tip_dense = keep.tip_dense;
    // These do not rest at zero, so they are set after the clearing assignment, which would
    // otherwise overwrite them.
    g.abort_wire_class = 1;
    g.last_begin_mismatch = kRbNone;
    g.last_refused_mismatch = kRbNone;
    g.said_platform_fork = g.said_cooldown = g.said_defer_holdoff = g.said_defer_gate = g.said_nack = g.said_bisect =
        g.said_cap_refuse = g.said_raise = g.said_clamp_holdoff = g.said_clamp_gate = g.said_heal_bypass = kRbNone;
    rb_replay_reset();
    rb_fmv_reset();
    rb_tip_state_clear();
    rb_realign_reset();
    rb_ownership_reset();
}

bool rb_episode_active(void) { return znet_rb_is_active(g_glue.rb) != 0; }
bool rb_resimulating(void) { return znet_rb_is_resimulating(g_glue.rb) != 0; }
bool rb_tip_holding(void) { return znet_rb_is_tip_holding(g_glue.rb) != 0; }

extern "C" {

// The struct is copied, but the variables it points to must outlive the binding. Null unbinds
// without destroying the core or the ring; that is left to psx_netplay_rb_shutdown.
void psx_netplay_rb_bind(const PsxNetplayRbBinding *binding) {
    if (!binding) {
        g_glue.binding = PsxNetplayRbBinding{};
        g_glue.bound = 0;
        return;
    }
    g_glue.binding = *binding;
    g_glue.bound = 1;
}

void psx_netplay_rb_start(void) {
    RbGlue &g = g_glue;
    if (!g.bound || !rb_session()) {
        psx_netplay_rb_shutdown();
        return;
    }
    // Removes the previous core and ring before new ones are made, and also zeroes the match
    // length, so psx_netplay_rb_set_match_ticks has to come after the start.
    psx_netplay_rb_shutdown();
    if (!g.bound || !rb_session()) return;
    psx_irq_clear_resume_latches();
    gpu_vram_dirty_set_tracking(1);
    boot_state_vram_mirror_reset();   // VRAM goes into the snapshots incrementally from a fresh mirror
    g.snaps = rbe_snap_ring_create(kRbRingDepth);
    rb_tip_dense_clear();
    if (!g.snaps) {
        rb_log("psxzorvek: rb snap ring create FAILED — rewind disabled");
        gpu_vram_dirty_set_tracking(0);
        boot_state_vram_mirror_reset();
        return;
    }
    const ZNetRollbackConfig config = core_config();
    const ZNetRollbackHost host = host_table();
    // Created after the ring, because host_save_state refuses to save without one.
    g.rb = znet_rb_create(&config, &host);
    if (!g.rb) {
        rb_log("psxzorvek: rb session create FAILED");
        rbe_snap_ring_destroy(g.snaps);
        g.snaps = nullptr;
        return;
    }
    // Static locals, so the environment is read at the first successful start and later restarts
    // keep those values.
    static const uint32_t dense = switch_value("PSX_NET_SNAP_DENSE", 0, kMaxDense, kDefaultDense);
    static const uint32_t interval = switch_value("PSX_NET_SNAP_INTERVAL", 1, kMaxInterval, kDefaultInterval);
    g.tip_dense = dense;
    g.snap_interval = interval;
    // Comes after the core, the ring and the settings are stored, since it carries exactly those
    // over while clearing the rest.
    rb_reset_state();
    rb_clear_episode_wire_state();
    rb_log("psxzorvek: rb snap ring ready depth=%u snap_interval=%u tip_dense=%u", kRbRingDepth, g.snap_interval,
           g.tip_dense);
}

// Leaves the core, the ring and the binding in place. Pending saves, loads and resumes are dropped
// because they refer to the machine as it was before the reset.
void psx_netplay_rb_cold_reset(void) {
    RbGlue &g = g_glue;
    rb_tip_dense_clear();
    g.stat_replay_ticks = g.stat_replay_ticks_total = 0;
    g.pending_save_valid = g.pending_load_valid = g.pending_resume_valid = 0;
    g.pending_save_tick = g.pending_load_tick = g.pending_resume_pc = 0;
    g.live_realign_pending = 0;
    g.platform_accepted_fork = 0;
    g.last_good_bb_pc = 0;
    rb_fmv_reset();
    rb_boot_gate_reset();   // a cold boot is compared again
}

// The binding survives, which is what lets psx_netplay_rb_start call this first and then build
// from the same binding.
void psx_netplay_rb_shutdown(void) {
    destroy_core_and_ring();
    psx_irq_clear_resume_latches();
    psx_netplay_rb_cold_reset();
    gpu_vram_dirty_set_tracking(0);
    boot_state_vram_mirror_reset();
    rb_baseline_reset();
    rb_follower_reset();
    rb_reset_state();
    g_glue.match_ticks = 0;
}

void psx_netplay_rb_set_match_ticks(uint32_t ticks) { g_glue.match_ticks = ticks; }

void psx_netplay_rb_restart(void) {
    // Saved across the start, whose shutdown sets the match length to 0.
    const uint32_t ticks = g_glue.match_ticks;
    psx_netplay_rb_start();
    g_glue.match_ticks = ticks;
}

uint32_t psx_netplay_rb_sticky_bb_pc(void) { return g_glue.last_good_bb_pc; }

// Kept for the diagnostics and the present digest to come, which ask these of the glue.
int psx_netplay_rb_top_level_resume_active(void) { return psx_scheduler_top_level_resume_active(); }

// The caller's buffer must hold a whole CPUState. The PC is zeroed in the copy so that two
// machines differing only in their resume point give the same digest; with either pointer null the
// buffer is not written.
void psx_netplay_rb_cpu_for_present_digest(void *out, const CPUState *cpu) {
    if (!out || !cpu) return;
    std::memcpy(out, cpu, sizeof *cpu);
    static_cast<CPUState *>(out)->pc = 0;
}

int psx_netplay_rb_active(void) { return rb_episode_active(); }
int psx_netplay_rb_is_resimulating(void) { return rb_resimulating(); }
int psx_netplay_rb_tip_holding(void) { return rb_tip_holding(); }
int psx_netplay_rb_phase(void) { return (int)znet_rb_get_phase(g_glue.rb); }
uint32_t psx_netplay_rb_episode_target(void) { return rb_episode_active() ? znet_rb_get_target_tick(g_glue.rb) : 0; }
uint32_t psx_netplay_rb_tip_runway(void) { return znet_rb_get_tip_runway(g_glue.rb); }
int psx_netplay_rb_load_pending(void) { return g_glue.pending_load_valid; }
int psx_netplay_rb_resume_pending(void) { return g_glue.pending_resume_valid; }
int psx_netplay_rb_baseline_fork_cap(void) { return g_glue.bl_fork_cap != 0; }
int psx_netplay_rb_platform_fork_accepted(uint32_t tick) {
    // Zero stands for no accepted fork, so asking about tick 0 always gives 0.
    return g_glue.platform_accepted_fork && g_glue.platform_accepted_fork == tick;
}
uint32_t psx_netplay_rb_episode_count(void) { return g_glue.episode_count; }
// Reading clears the count, so two callers would each see only part of the ticks; the running
// total is kept separately and is not affected.
uint64_t psx_netplay_rb_take_replay_ticks(void) {
    const uint64_t n = g_glue.stat_replay_ticks;
    g_glue.stat_replay_ticks = 0;
    return n;
}
uint64_t psx_netplay_rb_replay_ticks_total(void) { return g_glue.stat_replay_ticks_total; }
uint32_t psx_netplay_rb_snap_count(void) { return (uint32_t)rbe_snap_ring_count(g_glue.snaps); }

int psx_netplay_is_resimulating(void) { return psx_netplay_rollback_mode() && rb_resimulating(); }

}  // extern "C"
