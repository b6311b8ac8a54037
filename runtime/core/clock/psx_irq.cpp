// Interrupt controller, VBlank timer and the safe point.
#include "psx_irq.h"

#include "psx_machine.h"
#include "psx_irq_fast.h"

#include "cpu_state.h"
#include "dirty_ram.h"
#include "event_ring.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_dispatch.h"
#include "psx_exception.h"
#include "psx_hot_flags.h"
#include "psx_idle_skip.h"
#include "psx_interp_calls.h"
#include "psx_log.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_observers.h"
#include "psx_run_loop.h"
#include "psx_trace_facts.h"
#include "psx_video_timing.h"

static uint32_t cycles_since_vblank = 0;
PsxIrqCounts g_irq_counts;
uint32_t in_exception = 0;
uint32_t g_psx_irq_slow = 0;
int32_t exception_nest_depth = 0;
uint64_t post_exception_cooldown_until = 0;
uint32_t s_defer_switch_pending = 0;
uint32_t s_defer_switch_from = 0;
uint32_t s_defer_switch_target = 0;
constinit PsxIrqLastCheck g_irq_last_check{};
int g_psx_savestate_pending = 0;
int g_psx_netplay_active = 0;
PsxIrqFastCounters g_irq_fast = {0, 0, 0, 0, 0, ~0ull};

namespace {
constexpr size_t kMaxHooks = 8;

uint32_t no_transfer_seq(void) { return 0; }

// The device hooks the VBlank delivery and the safe point call, in device-list order.
struct BoundHooks {
    void (*vblank[kMaxHooks])(void);
    void (*flush[kMaxHooks])(void);
    void (*drop[kMaxHooks])(void);
    int (*waiting[kMaxHooks])(void);
    size_t n_vblank, n_flush, n_drop, n_waiting;
    const PsxDevice *transfer;   // the device whose transfer protocol holds the VBlank
    // Its sequence, or 0 without one: every device step reads it, so it is called straight.
    uint32_t (*transfer_seq)(void) = no_transfer_seq;
} s_hooks;

uint32_t transfer_seq(void) { return s_hooks.transfer_seq(); }
bool transfer_busy(void) { return s_hooks.transfer && s_hooks.transfer->transfer_busy(); }
void flush_deferred(void) {
    for (size_t i = 0; i < s_hooks.n_flush; i++) s_hooks.flush[i]();
}

uint32_t *s_cause_ptr = nullptr;
int32_t last_sio_seq_seen = 0;
uint64_t last_sio_progress_cycle = 0;
int32_t dispatch_count = 0;
uint64_t total_checks = 0;
uint32_t s_compiled_interrupt_resume_pc = 0;
uint32_t s_snapshot_host_call_depth = 0;
uint16_t s_last = 0;
uint16_t s_last_decision = 0;
uint32_t s_last_istat = 0;

struct Counters {
    uint64_t path_eval;
    uint64_t nestgate_iec, nestgate_escreason, nestgate_rfepend, nestgate_depth, reentry_blocks;
    uint64_t need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested;
    uint64_t maintenance_runs;
} s_n;

inline uint32_t resume_pc(void) { return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : s_compiled_interrupt_resume_pc; }

void note_sio_progress(void) {
    int32_t seq = (int32_t)transfer_seq();
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count();
    }
}

// The VBlanks due, each delivered with the frame's work (out of line: at most the safe points
// and catch-ups that cross a frame boundary come here).
__attribute__((noinline)) void deliver_vblanks(uint32_t frame) {
    while (cycles_since_vblank >= frame) {
        uint64_t now = psx_get_cycle_count();
        if (transfer_busy() && now - last_sio_progress_cycle < 10ull * frame) return;
        cycles_since_vblank -= frame;
        dispatch_count = 0;
        event_ring_record_aux(10, (uint8_t)now, 16);
        event_ring_record_aux(9, (uint8_t)(now + frame), 16);
        i_stat |= 1u;
        psx_irq_refresh_cause_ip2();
        if (g_psx_hooks.trace.device_note) g_psx_hooks.trace.device_note(0, 0);
        g_irq_counts.vblank_raised++;
        psx_frame_advance();
        event_ring_record(3, 0);
        for (size_t i = 0; i < s_hooks.n_vblank; i++) s_hooks.vblank[i]();
        psx_observers_run(PSX_OBSERVE_FRAME, nullptr, 0);
        psx_guest_cycle_scale_vblank();
        if (void (*pump)(void) = psx_midframe_audio_pump()) pump();
        psx_devices_events_changed();   // the VBlank and the frame's host work move events
    }
}

inline void deliver_due_vblanks(void) {
    const uint32_t frame = g_psx_video.vblank_cycles;
    if (in_exception || !frame || cycles_since_vblank < frame) return;
    deliver_vblanks(frame);
}

void maintenance_polls(CPUState *ctx, uint32_t pc) {
    s_n.maintenance_runs++;
    psx_observers_run(PSX_OBSERVE_SAFE_POINT, ctx, pc);
    psx_observers_run(PSX_OBSERVE_SERVICE, nullptr, 0);
}

void clear_defer(void) {
    psx_set_defer_switch_pending(0);
    s_defer_switch_from = s_defer_switch_target = 0;
}

void deferred_switch_at_full_check(CPUState *ctx) {
    if (!s_defer_switch_pending || !psx_hle_scheduler_enabled()) return;
    uint32_t from = s_defer_switch_from, target = s_defer_switch_target, pc = g_irq_last_check.pc;
    if (!from || !target || psx_sched_current_tcb(ctx) != from) {
        clear_defer();
        psx_trace_thread_event(0x21, ctx, from, target, pc);
        return;
    }
    if (!pc || (pc & 3u) || dirty_ram_pump_site() || !psx_is_dispatchable(pc)) return;
    if (g_psx_hooks.overlays.thread_switch_bail && g_psx_hooks.overlays.thread_switch_bail()) return;
    clear_defer();
    psx_sched_save_context(ctx, from, pc);
    psx_sched_set_current_tcb(ctx, target);
    psx_trace_thread_event(0x20, ctx, from, target, pc);
    s_compiled_interrupt_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_escape_thread_switch(target);
}

void set_gate_code(uint16_t code) {
    s_last_decision = code;
    if (code != s_last && code >= 0x201 && code <= 0x204) event_ring_record_aux(2, 0, code - 0x200u);
    s_last = code;
}

// The decision; S holds the software interrupt bits.
void decide(CPUState *ctx, uint32_t R, uint32_t S) {
    s_n.path_eval++;
    uint32_t P = i_stat & i_mask;
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    if (!P && !S) {
        s_last = 0;
        s_last_decision = 0;
        return;
    }
    if (in_exception) {
        uint64_t *gate = nullptr;
        if (exception_nest_depth > 1) gate = &s_n.nestgate_depth;
        else if (g_exc.rfe_escape_pending) gate = &s_n.nestgate_rfepend;
        else if (g_exc.escape_reason) gate = &s_n.nestgate_escreason;
        else if (!(sr & 1u)) gate = &s_n.nestgate_iec;
        if (gate) {
            (*gate)++;
            s_n.reentry_blocks++;
            set_gate_code(PSX_IRQ_DECISION_NESTED);
            return;
        }
    }
    if (post_exception_cooldown_until) {
        if (psx_get_cycle_count() < post_exception_cooldown_until) {
            set_gate_code(PSX_IRQ_DECISION_COOLDOWN);
            return;
        }
        post_exception_cooldown_until = 0;
    }
    if (!in_exception && !(sr & 1u)) {
        set_gate_code(PSX_IRQ_DECISION_IEC_OFF);
        return;
    }
    if ((P && (sr & 0x400u)) || (sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u)) {
        s_last_decision = PSX_IRQ_DECISION_DELIVER;
        psx_exception_deliver_interrupt(ctx, R);
        return;
    }
    set_gate_code(PSX_IRQ_DECISION_NOT_ACCEPTED);
}
}  // namespace

int psx_irq_raise(uint32_t bit, uint32_t value) {
    i_stat |= (1u << (bit & 31)) & PSX_IRQ_BITS_MASK;
    psx_irq_refresh_cause_ip2();
    return g_psx_hooks.trace.device_note ? g_psx_hooks.trace.device_note(bit, value) : 0;
}

void psx_irq_refresh_cause_ip2(void) {
    psx_irq_drop_exit_pass();   // what is pending may have changed since the last exit
    psx_irq_mark_pending();
    if (!s_cause_ptr) return;
    if (i_stat & i_mask & PSX_IRQ_BITS_MASK) *s_cause_ptr |= PSX_CAUSE_IP2;
    else *s_cause_ptr &= ~(uint32_t)PSX_CAUSE_IP2;
}

void psx_irq_set_cause_ptr(uint32_t *cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void interrupts_advance_cycles(uint32_t n) {
    cycles_since_vblank += n;
    note_sio_progress();
    deliver_due_vblanks();
}

uint32_t interrupts_cycles_to_vblank(void) {
    return g_psx_video.vblank_cycles > cycles_since_vblank ? g_psx_video.vblank_cycles - cycles_since_vblank : 0;
}

void interrupts_service_scheduled_events(void) {
    note_sio_progress();
    deliver_due_vblanks();
}

namespace {
uint32_t vblank_irq_distance(uint32_t irq_mask) { return (irq_mask & 1u) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu; }
uint32_t vblank_observable(uint32_t) { return interrupts_cycles_to_vblank(); }
}  // namespace

// The VBlank event: IRQ 0 and the GPU's frame step, every frame period of the video standard.
const PsxDevice g_vblank_device = {
    .name = "vblank", .reset = nullptr, .io_base = 0, .io_size = 0, .io_read = nullptr, .io_write = nullptr,
    .cycles_to_event = interrupts_cycles_to_vblank, .cycles_to_irq = vblank_irq_distance,
    .cycles_to_observable = vblank_observable, .advance = interrupts_advance_cycles,
    .dma = {{.channel = -1}, {.channel = -1}}, .snapshot = {},
};

uint32_t interrupts_get_cycles_since_vblank(void) { return cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) { cycles_since_vblank = cycles; }

namespace {

// The rest of the safe point, after the freeze test and the fold of pending charges.
__attribute__((noinline)) void check_full(CPUState *ctx) {
    uint32_t R = resume_pc();
    int F = 0;
    bool suppressed = false;
    bool netplay = g_psx_netplay_active != 0;
    if (netplay) {
        if (R) g_irq_last_check.pc = R;
        if (!in_exception && !s_defer_switch_pending) {
            flush_deferred();
            F = psx_interrupt_delivery_needed(ctx);
        }
    }
    uint32_t S = ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u;
    enum { FINISH, FULL, PENDING } next = FINISH;
    if (!in_exception && netplay && (i_stat & i_mask) == 1u &&
        (g_irq_last_check.pc == 0x8006CD54 || g_irq_last_check.pc == 0x800768C8)) {
        next = FINISH;
    } else {
        // One path entry in this branch: it is counted by fast_sr or fast_none when a fast
        // path finishes, otherwise by path_other (before anything runs that could read it).
        if (!in_exception && g_psx_savestate_pending && g_psx_hooks.state.serve_request)
            g_psx_hooks.state.serve_request(ctx, R);
        if (in_exception) {
            g_irq_fast.path_other++;
            next = (ctx->cop0[PSX_COP0_SR] & 1u) ? FULL : FINISH;
        } else {
            uint32_t pending = i_stat & i_mask;
            uint32_t sr = ctx->cop0[PSX_COP0_SR];
            if (!s_defer_switch_pending && pending && (sr & 0x401u) != 0x401u) {
                g_irq_fast.fast_sr++;
                if (psx_irq_fast_finish_polls_due() || g_psx_savestate_pending) maintenance_polls(ctx, s_compiled_interrupt_resume_pc);
                next = FINISH;
            } else if (!pending && !S && !s_defer_switch_pending) {
                bool became_pending = false;
                bool idle_check = g_psx_idle_skip_enabled != 0;
                if (idle_check) {
                    g_irq_fast.path_other++;  // taken back below when fast path B finishes
                    g_irq_last_check.pc = R;
                    g_irq_last_check.cycle = psx_get_cycle_count();
                    psx_idle_note_check(ctx, R);
                    became_pending = (i_stat & i_mask) != 0;
                }
                if (became_pending) {
                    next = PENDING;
                } else {
                    if (idle_check) g_irq_fast.path_other--;
                    g_irq_fast.fast_none++;
                    if (psx_irq_fast_finish_polls_due() || g_psx_savestate_pending) maintenance_polls(ctx, s_compiled_interrupt_resume_pc);
                    next = FINISH;
                }
            } else {
                g_irq_fast.path_other++;
                next = (s_defer_switch_pending || !pending) ? FULL : PENDING;
            }
        }
    }
    if (next == PENDING) {
        g_irq_last_check.pc = R;
        g_irq_last_check.cycle = psx_get_cycle_count();
        g_ls_suppress_record++;
        suppressed = true;
        total_checks++;
        if ((total_checks & 0x3FFF) == 0 || g_psx_savestate_pending) maintenance_polls(ctx, R);
        decide(ctx, R, S);
    } else if (next == FULL) {
        g_irq_last_check.pc = R;
        g_irq_last_check.cycle = psx_get_cycle_count();
        g_ls_suppress_record++;
        suppressed = true;
        total_checks++;
        if ((total_checks & 0x3FFF) == 0) psx_observers_run(PSX_OBSERVE_SERVICE, nullptr, 0);
        note_sio_progress();
        uint32_t pc = g_irq_last_check.pc;
        if (!in_exception) {
            interrupts_service_scheduled_events();
            if (!(i_stat & i_mask)) psx_idle_note_check(ctx, pc);
            if (!in_exception) psx_observers_run(PSX_OBSERVE_SAFE_POINT, ctx, pc);
            deferred_switch_at_full_check(ctx);
            dispatch_count++;
        } else if (!(i_stat & i_mask)) {
            psx_idle_note_check(ctx, pc);
        }
        if (i_stat != s_last_istat) {
            s_last_istat = i_stat;
            event_ring_record(4, 0);
        }
        decide(ctx, R, ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300u);
    }
    if (F && !s_defer_switch_pending) flush_deferred();
    // Only the suppression this check added is taken back.
    if (suppressed && g_ls_suppress_record > 0) g_ls_suppress_record--;
}

// The whole safe point with the current resume pc.
__attribute__((always_inline)) inline void check(CPUState *ctx) {
    if (__builtin_expect(g_psx_guest_time_frozen, 0)) return;
    psx_irq_fold_pending();
    PsxIrqFastOutcome f = psx_irq_check_fast(ctx);
    if (__builtin_expect(f == PSX_IRQ_FAST_DONE, 1)) return;
    if (f == PSX_IRQ_FAST_POLLS) maintenance_polls(ctx, s_compiled_interrupt_resume_pc);
    else check_full(ctx);
}

// The safe point run with next_pc as the compiled resume pc. With `polls_only`, the fast path
// has already been taken and only its due maintenance polls remain.
__attribute__((noinline)) void check_with_resume_pc(CPUState *ctx, uint32_t next_pc, bool polls_only) {
    uint32_t saved = s_compiled_interrupt_resume_pc;
    s_compiled_interrupt_resume_pc = next_pc;
    if (polls_only) maintenance_polls(ctx, next_pc);
    else check(ctx);
    s_compiled_interrupt_resume_pc = saved;
}
}  // namespace

void psx_check_interrupts(CPUState *ctx) { check(ctx); }

void psx_check_interrupts_after_fast(CPUState *ctx, PsxIrqFastOutcome outcome) {
    if (outcome == PSX_IRQ_FAST_POLLS) maintenance_polls(ctx, s_compiled_interrupt_resume_pc);
    else if (outcome == PSX_IRQ_FAST_NO) check_full(ctx);
    else if (outcome == PSX_IRQ_FAST_NOT_RUN) check(ctx);
}

// With no charge to fold and a fast path taken, nothing reads the resume pc (the maintenance
// polls aside), so only those polls and the full check set and restore it. A failed fast test
// changes nothing, so the full check then starts over from the beginning.
void psx_check_interrupts_at_slow(CPUState *ctx, uint32_t next_pc, int polls_due) {
    if (polls_due) {
        check_with_resume_pc(ctx, next_pc, true);
        return;
    }
    if (__builtin_expect((g_psx_guest_time_frozen | g_psx_cyc_batch) == 0 && g_psx_cyc_local_acc == nullptr, 1)) {
        PsxIrqFastOutcome f = psx_irq_check_fast(ctx);
        if (__builtin_expect(f == PSX_IRQ_FAST_DONE, 1)) return;
        if (f == PSX_IRQ_FAST_POLLS) {
            check_with_resume_pc(ctx, next_pc, true);
            return;
        }
    }
    check_with_resume_pc(ctx, next_pc, false);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) { return psx_irq_checked_at_now(pc); }

void psx_check_interrupts_dispatch_entry(CPUState *ctx, uint32_t pc) { psx_irq_dispatch_entry(ctx, pc); }

int psx_interrupt_delivery_needed(CPUState *ctx) {
    if (g_psx_guest_time_frozen) return 0;
    if (s_defer_switch_pending) {
        s_n.need_defer++;
        return 1;
    }
    if (!(i_stat & i_mask)) {
        s_n.skip_none++;
        return 0;
    }
    if ((ctx->cop0[PSX_COP0_SR] & 0x401u) != 0x401u) {
        s_n.skip_sr++;
        return 0;
    }
    if (psx_get_cycle_count() < post_exception_cooldown_until) {
        s_n.skip_cooldown++;
        return 0;
    }
    if (in_exception && (exception_nest_depth > 1 || g_exc.rfe_escape_pending || g_exc.escape_reason)) {
        s_n.skip_nested++;
        return 0;
    }
    s_n.need_irq++;
    return 1;
}

uint32_t psx_get_in_exception(void) { return in_exception; }
uint32_t psx_last_irq_check_pc(void) { return g_irq_last_check.pc; }
uint64_t psx_last_irq_check_cycle(void) { return g_irq_last_check.cycle; }
uint32_t psx_compiled_irq_resume_pc(void) { return s_compiled_interrupt_resume_pc; }
uint32_t psx_irq_resume_pc(void) { return resume_pc(); }
uint64_t psx_interrupt_total_checks(void) { return total_checks; }
int32_t psx_interrupt_fast_maintenance(void) { return g_irq_fast.maintenance; }
uint64_t psx_interrupt_maintenance_runs(void) { return s_n.maintenance_runs; }
uint16_t psx_interrupt_last_decision(void) { return s_last_decision; }
void psx_interrupt_nestgate_diag(PsxIrqNestGates *out) {
    *out = PsxIrqNestGates{s_n.nestgate_depth, s_n.nestgate_rfepend, s_n.nestgate_escreason, s_n.nestgate_iec};
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (pc && !(pc & 3u)) s_compiled_interrupt_resume_pc = g_irq_last_check.pc = pc;
}

void psx_irq_clear_resume_latches(void) {
    s_compiled_interrupt_resume_pc = 0;
    g_irq_last_check.pc = 0;
    g_irq_last_check.cycle = ~0ull;
}

void psx_snapshot_host_call_begin(void) { s_snapshot_host_call_depth++; }
void psx_snapshot_host_call_end(void) {
    if (s_snapshot_host_call_depth) s_snapshot_host_call_depth--;
}
void psx_snapshot_host_call_reset(void) { s_snapshot_host_call_depth = 0; }
uint32_t psx_snapshot_host_call_depth(void) { return s_snapshot_host_call_depth; }
void psx_snapshot_host_call_restore(uint32_t depth) { s_snapshot_host_call_depth = depth; }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    if ((g_psx_hooks.mods.function_entry_active && g_psx_hooks.mods.function_entry_active()) || s_snapshot_host_call_depth)
        return 0;
    uint32_t site = dirty_ram_pump_site();
    if (!site) return 1;
    // Nested activations are resumable only when they are all the interpreter's.
    if ((psx_dispatch_depth() > 1 && !psx_dispatch_interpreted_only()) || !pc || (pc & 3u) || in_exception ||
        g_call_unit_depth)
        return 0;
    if (!g_dirty_safe_resume_pc || ((g_dirty_safe_resume_pc ^ pc) & 0x1FFFFFFFu)) return 0;
    return (site >= 1 && site <= 4) || site == 6;
}

uint32_t psx_irq_resume_context_snapshot_site(void) { return dirty_ram_pump_site(); }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return g_dirty_safe_resume_pc; }

void interrupts_bind_devices(const PsxDevice *const *devices, size_t count) {
    s_hooks = BoundHooks{};
    for (size_t i = 0; i < count; i++) {
        const PsxDevice *d = devices[i];
        if (d->vblank && s_hooks.n_vblank < kMaxHooks) s_hooks.vblank[s_hooks.n_vblank++] = d->vblank;
        if (d->deferred_flush && s_hooks.n_flush < kMaxHooks) s_hooks.flush[s_hooks.n_flush++] = d->deferred_flush;
        if (d->deferred_drop && s_hooks.n_drop < kMaxHooks) s_hooks.drop[s_hooks.n_drop++] = d->deferred_drop;
        if (d->deferred_waiting && s_hooks.n_waiting < kMaxHooks)
            s_hooks.waiting[s_hooks.n_waiting++] = d->deferred_waiting;
        if (d->transfer_busy && d->transfer_seq && !s_hooks.transfer) {
            s_hooks.transfer = d;
            s_hooks.transfer_seq = d->transfer_seq;
        }
    }
}

void interrupts_init(void) {
    dispatch_count = 0;
    psx_set_in_exception(0);
    psx_dispatch_depth_set(0);
    exception_nest_depth = 0;
    i_stat = 0;
    total_checks = 0;
    post_exception_cooldown_until = 0;
    g_exc.entries_total = 0;
    s_n.reentry_blocks = 0;
    s_n.nestgate_depth = s_n.nestgate_rfepend = s_n.nestgate_escreason = s_n.nestgate_iec = 0;
    cycles_since_vblank = 0;
    i_mask = 0;
    g_irq_counts.vblank_raised = 0;
    last_sio_seq_seen = (int32_t)transfer_seq();
    last_sio_progress_cycle = psx_get_cycle_count();
    clear_defer();
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
    psx_irq_clear_resume_latches();
    psx_exception_reset_state();
    g_irq_fast.maintenance = 0;
    s_last = s_last_decision = 0;
    psx_irq_refresh_cause_ip2();
}

void interrupts_resync_after_restore(void) {
    post_exception_cooldown_until = 0;
    dispatch_count = 0;
    psx_set_in_exception(0);
    exception_nest_depth = 0;
    last_sio_seq_seen = (int32_t)transfer_seq();
    last_sio_progress_cycle = psx_get_cycle_count();
    clear_defer();
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
    psx_exception_reset_state();
    psx_irq_clear_resume_latches();
    g_irq_fast.maintenance = 0;
    total_checks = 0;
    g_ls_suppress_record = 0;
    for (size_t i = 0; i < s_hooks.n_drop; i++) s_hooks.drop[i]();
    psx_irq_refresh_cause_ip2();
}

void psx_interrupt_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none, uint64_t *skip_sr,
                                 uint64_t *skip_cooldown, uint64_t *skip_nested) {
    if (need_defer) *need_defer = s_n.need_defer;
    if (need_irq) *need_irq = s_n.need_irq;
    if (skip_none) *skip_none = s_n.skip_none;
    if (skip_sr) *skip_sr = s_n.skip_sr;
    if (skip_cooldown) *skip_cooldown = s_n.skip_cooldown;
    if (skip_nested) *skip_nested = s_n.skip_nested;
}

void psx_interrupt_skip_none_add(uint64_t n) { s_n.skip_none += n; }

int psx_irq_deferred_waiting(void) {
    for (size_t i = 0; i < s_hooks.n_waiting; i++)
        if (s_hooks.waiting[i]()) return 1;
    return 0;
}

void psx_interrupt_check_path_diag(uint64_t *path_entry, uint64_t *fast_sr, uint64_t *fast_none, uint64_t *checks,
                                   uint64_t *path_eval, uint64_t *deliveries) {
    if (path_entry) *path_entry = g_irq_fast.path_other + g_irq_fast.fast_sr + g_irq_fast.fast_none;
    if (fast_sr) *fast_sr = g_irq_fast.fast_sr;
    if (fast_none) *fast_none = g_irq_fast.fast_none;
    if (checks) *checks = total_checks;
    if (path_eval) *path_eval = s_n.path_eval;
    if (deliveries) *deliveries = g_irq_counts.delivered;
}

void psx_get_freeze_diag(uint64_t *checks, uint64_t *dispatches, uint64_t *in_exc, uint64_t *cooldown_left,
                         uint64_t *exception_entries, uint64_t *reentry_blocks) {
    uint64_t now = psx_get_cycle_count();
    if (checks) *checks = total_checks;
    if (dispatches) *dispatches = (uint64_t)(int64_t)dispatch_count;
    if (in_exc) *in_exc = in_exception;
    if (cooldown_left) *cooldown_left = post_exception_cooldown_until > now ? post_exception_cooldown_until - now : 0;
    if (exception_entries) *exception_entries = g_exc.entries_total;
    if (reentry_blocks) *reentry_blocks = s_n.reentry_blocks;
}

size_t interrupts_snapshot_size(void) { return PSX_INTERRUPTS_SNAPSHOT_BYTES; }

int interrupts_snapshot_write(uint8_t *out, size_t size) {
    if (!out || size != PSX_INTERRUPTS_SNAPSHOT_BYTES) return 0;
    const uint32_t words[3] = {i_stat, i_mask, cycles_since_vblank};
    for (int w = 0; w < 3; w++)
        for (int i = 0; i < 4; i++) out[w * 4 + i] = (uint8_t)(words[w] >> (8 * i));
    return 1;
}

namespace {
uint32_t le32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

int interrupts_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in || (size != PSX_INTERRUPTS_SNAPSHOT_BYTES && size != 8))
        return psx_fail(err, err_size, "interrupts: snapshot is %zu bytes, want %u", in ? size : 0, (unsigned)PSX_INTERRUPTS_SNAPSHOT_BYTES);
    uint32_t st = le32(in), mk = le32(in + 4), csv = size == 8 ? 0 : le32(in + 8);
    if (st & ~(uint32_t)PSX_IRQ_BITS_MASK) return psx_fail(err, err_size, "interrupts: I_STAT 0x%08X has bits above 10", st);
    if (mk & ~(uint32_t)PSX_IRQ_BITS_MASK) return psx_fail(err, err_size, "interrupts: I_MASK 0x%08X has bits above 10", mk);
    if (csv > 64ull * (g_psx_video.vblank_cycles ? g_psx_video.vblank_cycles : 1))
        return psx_fail(err, err_size, "interrupts: cycles since VBlank %u out of range", csv);
    return 1;
}

int interrupts_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!interrupts_snapshot_validate(in, size, err, err_size)) return 0;
    i_stat = le32(in);
    i_mask = le32(in + 4);
    cycles_since_vblank = size == 8 ? 0 : le32(in + 8);
    psx_irq_refresh_cause_ip2();
    return 1;
}
