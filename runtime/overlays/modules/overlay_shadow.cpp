// Shadow comparison: a selected function runs in the interpreter, whose result is kept, while
// its loads, stores and instruction-cache tags are recorded; then its compiled form runs on a
// copy of the start state against the recording (loads answered from it, stores compared, the
// clock and the GTE's side effects sandboxed) and the two contexts are compared. A function
// that diverges, or whose compiled half a guest thread switch or an escape leaves, never runs
// natively again.
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "gte_precision.h"
#include "interp_diag.h"
#include "overlay_candidates.h"
#include "overlay_dispatch_internal.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_modules.h"
#include "overlay_shadow.h"
#include "psx_bios_dispatch.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_dispatch.h"
#include "psx_env.h"
#include "psx_exception.h"
#include "psx_icache.h"
#include "psx_interp.h"
#include "psx_ls_shadow.h"
#include "psx_store_slow.h"
#include "psx_trace_facts.h"


namespace {

constexpr int kRecordsMax = 512;
constexpr int kPerFunctionMax = 16;
constexpr uint32_t kCleanPasses = 32;
constexpr int kContinuations = 8192;

struct Saved {
    OverlayIrqSaved irq;
    int native_exec;
    uint32_t phase;
    int call_bail;
    uint32_t func_addr;
};
Saved s_saved;
uint64_t s_epoch = 0;
int s_sched_bail = 0;

void restore_all() {
    overlay_loader_set_native_exec(s_saved.native_exec);
    g_exec_phase = s_saved.phase;
    g_psx_call_bail = s_saved.call_bail;
    g_debug_current_func_addr = s_saved.func_addr;
    overlay_irq_policy_restore(s_saved.irq, false);
}

int records_of(uint32_t entry) {
    int n = 0;
    for (int i = 0; i < overlay_shadow_state().record_count; i++) n += overlay_shadow_state().records[i].entry == entry;
    return n;
}

struct Difference {
    int kind = 0, index = -1;
    uint32_t native = 0, interp = 0;
};

// The first difference in the order of the kinds.
Difference compare(const CPUState &n, const CPUState &i, uint64_t cycles_native, uint64_t cycles_interp) {
    if (n.pc != i.pc) return {1, -1, n.pc, i.pc};
    for (int r = 0; r < 32; r++)
        if (n.gpr[r] != i.gpr[r]) return {2, r, n.gpr[r], i.gpr[r]};
    if (n.hi != i.hi) return {3, -1, n.hi, i.hi};
    if (n.lo != i.lo) return {4, -1, n.lo, i.lo};
    for (int r = 0; r < 32; r++)
        if (n.cop0[r] != i.cop0[r]) return {5, r, n.cop0[r], i.cop0[r]};
    for (int r = 0; r < 32; r++)
        if (n.gte_data[r] != i.gte_data[r]) return {6, r, n.gte_data[r], i.gte_data[r]};
    for (int r = 0; r < 32; r++)
        if (n.gte_ctrl[r] != i.gte_ctrl[r]) return {7, r, n.gte_ctrl[r], i.gte_ctrl[r]};
    if (n.hilo_ready_cycle != i.hilo_ready_cycle) return {8, -1, (uint32_t)n.hilo_ready_cycle, (uint32_t)i.hilo_ready_cycle};
    if (n.gte_ready_cycle != i.gte_ready_cycle) return {9, -1, (uint32_t)n.gte_ready_cycle, (uint32_t)i.gte_ready_cycle};
    for (int b = 0; b < 33; b++)
        if (n.load_delay[b] != i.load_delay[b]) return {10, b, n.load_delay[b], i.load_delay[b]};
    if (n.load_delay_index != i.load_delay_index) return {11, -1, n.load_delay_index, i.load_delay_index};
    if (n.last_load_reg != i.last_load_reg) return {12, -1, n.last_load_reg, i.last_load_reg};
    if (n.pending_load_reg != i.pending_load_reg) return {13, -1, n.pending_load_reg, i.pending_load_reg};
    if (n.pending_load_latency != i.pending_load_latency) return {14, -1, n.pending_load_latency, i.pending_load_latency};
    if (cycles_native != cycles_interp) return {15, -1, (uint32_t)cycles_native, (uint32_t)cycles_interp};
    return {};
}

struct Replay {
    int entries = 0, consumed = 0, kind = 0;
    uint32_t pc = 0, address = 0, expected = 0, actual = 0;
};

void record(OverlayCandidate &c, const Difference &d, const CPUState &native, const CPUState &interp,
            uint64_t cycles_native, uint64_t cycles_interp, const Replay &r) {
    OverlayShadowState &s = overlay_shadow_state();
    s.divergences++;
    c.diff_passes = 0;
    c.device_touch = 1;
    if (s_sched_bail && c.state != 2) {
        if (c.state == 0) overlay_valid_count_add(-1);
        c.state = 2;
        overlay_loader_note("blacklist shadow scheduler divergence 0x%08X", c.entry);
    }
    if (!s.detail.captured) {
        s.detail.captured = 1;
        s.detail.entry = c.entry;
        std::memcpy(s.detail.native, native.gpr, sizeof s.detail.native);
        std::memcpy(s.detail.interp, interp.gpr, sizeof s.detail.interp);
        s.detail.hi[0] = native.hi;
        s.detail.hi[1] = interp.hi;
        s.detail.lo[0] = native.lo;
        s.detail.lo[1] = interp.lo;
    }
    if (s.record_count >= kRecordsMax || records_of(c.entry) >= kPerFunctionMax) return;
    OverlayShadowDivergence &v = s.records[s.record_count++];
    v = OverlayShadowDivergence{};
    v.seq = s.calls;
    v.entry = c.entry;
    v.kind = d.kind;
    v.index = d.index;
    v.cycles_native = cycles_native;
    v.cycles_interp = cycles_interp;
    v.trace_ops = (uint32_t)r.entries;
    v.replay_ops = (uint32_t)r.consumed;
    v.trace_kind = r.kind;
    v.trace_pc = r.pc;
    v.trace_addr = r.address;
    v.trace_expected = r.expected;
    v.trace_actual = r.actual;
    v.reg = d.kind == 2 ? d.index : -1;
    v.reg_native = d.native;
    v.reg_interp = d.interp;
    v.hi = d.kind == 3;
    v.lo = d.kind == 4;
    v.ram_off = -1;
}

// The compiled half on a copy of the start state; true when it ran.
bool compiled_half(OverlayCandidate &c, int index, CPUState &copy, uint32_t ret, uint64_t start_cycle, Replay &r,
                   uint64_t *cycles) {
    const bool ls = ls_shadow_replay_begin() != 0;
    const bool ic = ls && psx_icache_shadow_replay_begin() != 0;
    const bool cy = ic && psx_cycle_replay_begin(start_cycle) != 0;
    const bool gte = cy && gte_replay_side_effects_begin() != 0;
    bool ran = false;
    if (gte) {
        overlay_shadow_state().comparing = index;
        void (*const outer)(void) = g_overlay_flush_pending_cycles;
        if (outer) outer();
        psx_set_overlay_flush_pending_cycles(overlay_owner_flush(c.owner));
        g_exec_phase = PSX_PHASE_OVERLAY;
        copy.pc = 0;
        c.function(&copy);
        if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
        psx_set_overlay_flush_pending_cycles(outer);
        for (int n = 0; n < kContinuations && copy.pc != 0 && copy.pc != ret && !g_psx_call_bail; n++) {
            const uint32_t pc = copy.pc;
            copy.pc = 0;
            g_exec_phase = PSX_PHASE_COMPILED;
            psx_dispatch_call(&copy, pc, ret);
        }
        g_exec_phase = s_saved.phase;
        overlay_shadow_state().comparing = -1;
        ran = true;
    }
    if (gte) gte_replay_side_effects_end();
    if (cy) *cycles = psx_cycle_replay_end() - start_cycle;
    if (ic) psx_icache_shadow_replay_end();
    bool ok = false;
    if (ls) ok = ls_shadow_replay_end(&r.consumed, &r.kind, &r.pc, &r.address, &r.expected, &r.actual) != 0;
    psx_icache_shadow_abort();
    g_debug_current_func_addr = s_saved.func_addr;
    overlay_irq_policy_restore(s_saved.irq, true);
    g_psx_call_bail = s_saved.call_bail;
    return ran && ok;
}

// The interpreter's run of the function up to its return; the context's pc word then holds the
// continuation, as after a native call.
void interpret_to_return(CPUState *cpu, uint32_t address, uint32_t ret) {
    psx_dispatch_call(cpu, address, ret);
    if (cpu->pc == 0) cpu->pc = ret;
}

void leave() {
    overlay_loader_set_native_exec(s_saved.native_exec);
    overlay_shadow_state().in_shadow = 0;
    overlay_irq_policy_set_suppress(s_saved.irq.suppress);
}

bool selected(const OverlayCandidate &c) {
    const uint32_t at = overlay_shadow_state().diff_address;
    if (!at || at == c.entry) return true;
    const auto overlaps = [&c](const OverlayCandidate &o) {
        for (int i = 0; i < c.range_count; i++)
            for (int k = 0; k < o.range_count; k++)
                if (c.start[i] < o.start[k] + o.length[k] && o.start[k] < c.start[i] + c.length[i]) return true;
        return false;
    };
    for (int i = 0; i < c.range_count; i++)
        if (at >= c.start[i] && at - c.start[i] < c.length[i]) return true;
    int chain[64];
    const int n = overlay_candidate_chain(at, chain, 64);
    for (int i = 0; i < n && i < 64; i++)
        if (overlaps(*overlay_candidate_at(chain[i]))) return true;
    return false;
}

}  // namespace

OverlayShadowState &overlay_shadow_state() {
    static OverlayShadowState state{};
    return state;
}

void overlay_shadow_init(void) {
    overlay_shadow_state() = OverlayShadowState{};
    overlay_shadow_state().comparing = -1;
    const std::string diff = psx_env_text("PSX_OVERLAY_DIFF", "");
    if (!diff.empty() && diff[0] != '0') {
        overlay_shadow_state().diff_mode = 1;
        overlay_loader_note("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    const std::string at = psx_env_text("PSX_OVERLAY_DIFF_ADDR", "");
    if (!at.empty()) {
        char *end = nullptr;
        const unsigned long v = std::strtoul(at.c_str(), &end, 0);
        if (end && *end == 0 && v) {
            overlay_shadow_state().diff_address = (uint32_t)v & 0x1FFFFFFFu;
            overlay_loader_note("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", (uint32_t)v);
        }
    }
}

int overlay_shadow_running(void) { return overlay_shadow_state().in_shadow; }

bool overlay_shadow_gate(const OverlayCandidate &c, uint32_t address) {
    const OverlayShadowState &s = overlay_shadow_state();
    return s.diff_mode && (address & 0x1FFFFFFFu) >= 0x10000 && selected(c) &&
           (s.diff_address || c.diff_passes < kCleanPasses);
}

int overlay_shadow_run(CPUState *cpu, int index, uint32_t address) {
    OverlayShadowState &s = overlay_shadow_state();
    OverlayCandidate &c = *overlay_candidate_edit(index);
    s.in_shadow = 1;
    s_epoch = psx_exception_setjmp_epoch();
    s_saved = Saved{overlay_irq_policy_save(), overlay_loader_get_native_exec(), g_exec_phase, g_psx_call_bail,
                    g_debug_current_func_addr};
    overlay_irq_policy_set_suppress(1);
    overlay_loader_set_native_exec(0);
    s_sched_bail = 0;
    const CPUState start = *cpu;
    const uint32_t ret = cpu->gpr[R_RA];
    const uint64_t start_cycle = psx_get_cycle_count();

    const bool ic = psx_icache_shadow_record_begin() != 0;
    const bool ls = ic && ls_shadow_record_begin() != 0;
    if (!ls) {
        interpret_to_return(cpu, address, ret);
        s.calls++;
        s.skipped++;
        psx_icache_shadow_abort();
        leave();
        return 1;
    }
    interpret_to_return(cpu, address, ret);
    Replay r;
    int exception = 0;
    const bool complete = ls_shadow_record_end(&r.entries, &exception) != 0;
    s.calls++;
    const CPUState interp = *cpu;
    const uint64_t cycles_interp = psx_get_cycle_count() - start_cycle;
    if (!complete || exception) {
        s.skipped++;
        psx_icache_shadow_abort();
        leave();
        return 1;
    }
    CPUState copy = start;
    uint64_t cycles_native = 0;
    const bool replayed = compiled_half(c, index, copy, ret, start_cycle, r, &cycles_native);
    Difference d;
    if (!replayed) d = {16, -1, 0, 0};
    else if ((d = compare(copy, interp, cycles_native, cycles_interp)).kind == 0 && s_sched_bail)
        d = {18, -1, 0, 0};
    if (d.kind == 0) {
        if (c.diff_passes < kCleanPasses) c.diff_passes++;
        leave();
        return 1;
    }
    record(c, d, copy, interp, cycles_native, cycles_interp, r);
    leave();
    return 1;
}

void overlay_shadow_escape_cleanup(void) {
    OverlayShadowState &s = overlay_shadow_state();
    const bool compiled = s.comparing >= 0;
    if (OverlayCandidate *c = overlay_candidate_edit(s.comparing)) {
        c->diff_passes = 0;
        c->device_touch = 1;
    }
    if (gte_replay_sandbox_active()) gte_replay_side_effects_end();
    if (psx_cycle_replay_active()) psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    s.escapes++;
    if (compiled) {
        s.escapes_native++;
        gte_precision_speculative_end();
    }
    s.in_shadow = 0;
    s.comparing = -1;
    restore_all();
}

uint64_t overlay_shadow_epoch(void) { return s_epoch; }

extern "C" {

int overlay_loader_set_diff_mode(int on) { return overlay_shadow_state().diff_mode = on ? 1 : 0; }
int psx_overlay_shadow_diff_active(void) { return overlay_shadow_state().in_shadow; }

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *address) {
    if (calls) *calls = overlay_shadow_state().calls;
    if (divergences) *divergences = overlay_shadow_state().divergences;
    if (address) *address = overlay_shadow_state().detail.captured ? overlay_shadow_state().detail.entry : 0;
}

int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!overlay_shadow_state().in_shadow || overlay_shadow_state().comparing < 0) return 0;
    s_sched_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

}  // extern "C"
