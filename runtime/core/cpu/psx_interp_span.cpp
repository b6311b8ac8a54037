// Run spans (a stretch of guest code re-run interpreted between two addresses) and precise
// slicing (a compiled block with an event inside run instruction by instruction).
#include <string>

#include "psx_bios_dispatch.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_dirty_internal.h"
#include "psx_dispatch.h"
#include "psx_dispatch_watch.h"
#include "psx_env.h"
#include "psx_interp.h"
#include "psx_interp_calls.h"
#include "psx_irq.h"
#include "psx_memory.h"
#include "psx_native_guard.h"

extern "C" {
constinit DirtyRamSpan g_dirty_span{};
int g_precise_mode;
int g_psx_precise_slice;
PsxSliceStats g_slice;
static uint32_t g_slice_entry_deliverable;
static uint32_t g_slice_last_block;
static uint32_t g_slice_last_first_pc;
static uint32_t g_slice_last_first_insn;
static uint32_t g_slice_last_sr;
static uint32_t g_slice_last_imask;
static uint32_t g_slice_last_istat;
static uint32_t g_slice_last_committed;

void psx_slice_last(PsxSliceLast *out) {
    *out = PsxSliceLast{g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed,
                        g_slice_last_istat,  g_slice_last_imask,    g_slice_last_sr,         g_slice_entry_deliverable};
}
}

namespace {

DirtyRamSpanFailure s_span_failure;

// The span's bounds, with the dispatcher's bit while one is set.
void span_set(uint32_t lo, uint32_t hi) {
    g_dirty_span.lo = lo;
    g_dirty_span.hi = hi;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_SPAN, lo < hi);
}

int s_precise_always = -1;
int64_t s_precise_margin = -1;

constexpr uint32_t kSliceRounds = 200000;

bool starts_with_1(const char *name) {
    std::string v = psx_env_text(name, "");
    return !v.empty() && v[0] == '1';
}

inline bool in_span_phys(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    return p >= g_dirty_span.lo && p < g_dirty_span.hi;
}

inline bool is_call_word(uint32_t w) {
    return (w >> 26) == 3 || ((w >> 26) == 0 && (w & 0x3F) == 9);
}

int span_fail(CPUState *cpu, uint32_t reason, uint32_t detail, uint64_t insns) {
    DirtyRamSpanFailure f{reason, cpu->pc, g_dirty_span.lo, g_dirty_span.hi, cpu->gpr[R_RA], detail, insns};
    s_span_failure = f;
    span_set(0, 0);
    dirty_ram_ld_delay_flush(cpu->gpr);
    return 0;
}

// An interrupt the guest would take now (hardware or software).
bool deliverable(const CPUState *cpu) {
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    uint32_t soft = cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300u;
    return ((i_stat & i_mask) || soft) && !psx_get_in_exception() && (sr & 1u) && ((sr & 0x400u) || soft);
}

// Slice end test: outside the compiled text, dirty, or a compiled function entry.
bool slice_ends_at(uint32_t address) {
    return !psx_game_address_in_text(address) || dirty_ram_is_dirty(address) || psx_game_is_function_entry(address);
}

void slice_take_interrupt(CPUState *cpu, uint32_t at, bool count_zero) {
    g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
    g_slice_last_imask = i_mask;
    g_slice_last_istat = i_stat;
    g_slice_last_committed = at;
    cpu->pc = at;
    int saved_site = g_cosim_dirty_pump_site;
    uint32_t saved_pc = g_dirty_safe_resume_pc;
    g_cosim_dirty_pump_site = 7;
    g_dirty_safe_resume_pc = at;
    psx_check_interrupts(cpu);
    g_cosim_dirty_pump_site = saved_site;
    g_dirty_safe_resume_pc = saved_pc;
    if (cpu->pc == 0) {
        cpu->pc = at;
        if (count_zero) g_async_rfe_fire_count++;
    }
    g_slice.irq_taken++;
}

}  // namespace

extern "C" {

void dirty_ram_span_get(uint32_t *lo, uint32_t *hi) {
    if (lo) *lo = g_dirty_span.lo;
    if (hi) *hi = g_dirty_span.hi;
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    span_set(lo, hi);
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure *out) {
    if (out) *out = s_span_failure;
}

int dirty_ram_run_span(CPUState *cpu, uint32_t start, uint32_t end, uint64_t budget) {
    if (!cpu || (start & 3) || (end & 3) || g_dirty_span.hi != 0 || (start & 0x1FFFFFFFu) >= (end & 0x1FFFFFFFu) ||
        (start ^ end) >= 0x20000000u) {
        DirtyRamSpanFailure f{DIRTY_SPAN_BAD_ARGS, start, start, end, 0, 0, 0};
        s_span_failure = f;
        return 0;
    }
    span_set(start & 0x1FFFFFFFu, end & 0x1FFFFFFFu);
    cpu->pc = start;
    uint64_t insns0 = g_dirty_ram_insns_run;
    while (cpu->pc != end) {
        uint32_t ra = cpu->gpr[R_RA];
        uint64_t ran = g_dirty_ram_insns_run - insns0;
        if (cpu->pc == 0) return span_fail(cpu, DIRTY_SPAN_PC_ZERO, 0, ran);
        if (g_psx_call_bail) return span_fail(cpu, DIRTY_SPAN_CALL_BAIL, 0, ran);
        if (!in_span_phys(cpu->pc)) {
            bool call_out = in_span_phys(ra - 8) && (in_span_phys(ra) || ra == end) && is_call_word(fetch_word(ra - 8));
            if (!call_out) return span_fail(cpu, DIRTY_SPAN_LEFT, 0, ran);
            uint32_t callee = cpu->pc;
            cpu->pc = 0;
            psx_dispatch_call(cpu, callee, ra);
            if (g_psx_call_bail) return span_fail(cpu, DIRTY_SPAN_CALL_BAIL, 0, g_dirty_ram_insns_run - insns0);
            if (cpu->pc != ra && cpu->pc != 0)
                return span_fail(cpu, DIRTY_SPAN_CALL_RETURNED_ELSEWHERE, cpu->pc, g_dirty_ram_insns_run - insns0);
            cpu->pc = ra;
            continue;
        }
        if (ran > budget) return span_fail(cpu, DIRTY_SPAN_BUDGET, 0, ran);
        if (!dirty_ram_dispatch(cpu, cpu->pc, end)) return span_fail(cpu, DIRTY_SPAN_REFUSED, 0, ran);
    }
    span_set(0, 0);
    dirty_ram_ld_delay_flush(cpu->gpr);
    return 1;
}

int psx_precise_slice_init_from_env(void) {
    g_psx_precise_slice = starts_with_1("PSX_PRECISE_SLICE") ? 1 : 0;
    return g_psx_precise_slice;
}

int psx_slice_block_impl(CPUState *cpu, uint32_t block, uint32_t count, int force) {
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    if (s_precise_always < 0) {
        s_precise_always = starts_with_1("PSX_PRECISE_ALWAYS");
        int64_t m = psx_env_int("PSX_PRECISE_MARGIN", 0, INT64_MIN, INT64_MAX);
        s_precise_margin = m < 0 ? 0 : (m > 0xFFFFFFFF ? 0xFFFFFFFF : m);
    }
    uint32_t t = cycles_to_next_event();
    uint32_t need = count + (uint32_t)s_precise_margin;
    bool overflow = need < count;
    bool irq = deliverable(cpu);
    if (!(irq || s_precise_always || force || overflow || need >= t)) return 0;

    g_slice.fired++;
    g_slice_entry_deliverable = irq;
    g_slice_last_block = block;
    g_slice_last_first_pc = block;
    g_slice_last_first_insn = fetch_word(block);
    cpu->pc = block;
    int saved_precise = g_precise_mode;
    uint32_t saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = PSX_PHASE_INTERP;
    g_slice.exit_reason = g_slice.exit_iter = g_slice.exit_pc = g_slice.exit_want = 0;
    g_slice.exit_dispatchable = g_slice.exit_dirty = g_slice.exit_in_text = 0;

    uint32_t cur = block;
    uint32_t reason = 0, rounds = 0;
    bool taken = false;
    if (irq) {
        slice_take_interrupt(cpu, block, true);
        taken = true;
        cur = cpu->pc;
        if (slice_ends_at(cur)) reason = 1;
    }
    while (!reason) {
        uint32_t word = fetch_word(cur);
        uint32_t next;
        g_unsupported.seen = 0;
        int r = exec_one_fetched(cpu, cur, word, &next);
        g_dirty_ram_insns_run++;
        rounds++;
        if (g_unsupported.seen) {
            reason = 2;
            break;
        }
        cur = r ? cpu->pc : next;
        cpu->pc = cur;
        if (g_psx_call_bail) {
            reason = 3;
            break;
        }
        if (!taken && deliverable(cpu)) {
            slice_take_interrupt(cpu, cur, false);
            taken = true;
            if (g_psx_call_bail) {
                reason = 3;
                break;
            }
            cur = cpu->pc;
            if (slice_ends_at(cur)) reason = 1;
        } else if ((taken || r) && slice_ends_at(cur)) {
            reason = 1;
        }
        if (!reason && rounds >= kSliceRounds) reason = 4;
    }

    cpu->pc = cur;
    bool in_text = psx_game_address_in_text(cur) != 0;
    bool dirty = dirty_ram_is_dirty(cur) != 0;
    g_slice.exit_reason = reason;
    g_slice.exit_iter = rounds;
    g_slice.exit_pc = cur;
    g_slice.exit_dirty = dirty;
    g_slice.exit_in_text = in_text;
    g_slice.exit_dispatchable = (!in_text || dirty) ? 1 : (uint32_t)psx_game_is_function_entry(cur);
    g_precise_mode = saved_precise;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

}  // extern "C"

void dirty_ram_span_reset(void) {
    span_set(0, 0);
    s_span_failure = DirtyRamSpanFailure{};
    s_precise_always = -1;
    s_precise_margin = -1;
    g_precise_mode = 0;
}
