// The dirty-RAM dispatch: guest code without a usable compiled body, interpreted until it
// reaches clean compiled code, the awaited return address or a limit.
#include "psx_dirty_dispatch.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "fntrace.h"
#include "interp_diag.h"
#include "interp_watches.h"
#include "psx_core_hooks.h"
#include "psx_demand_zero.h"
#include "psx_dirty_internal.h"
#include "psx_dispatch.h"
#include "psx_dispatch_row.h"
#include "psx_dispatch_watch.h"
#include "psx_env.h"
#include "psx_exception.h"
#include "psx_fatal.h"
#include "psx_generated.h"
#include "psx_interp.h"
#include "psx_interp_blocks.h"
#include "psx_machine.h"
#include "psx_interp_calls.h"
#include "psx_interp_services.h"
#include "psx_interp_step.h"
#include "psx_irq.h"
#include "psx_irq_fast.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_mod_points.h"
#include "psx_native_guard.h"
#include "psx_observers.h"
#include "psx_run_loop.h"
#include "psx_segment_miss.h"
#include "psx_trace_facts.h"
#include "psx_traps.h"

extern "C" {
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;
static uint32_t g_dirty_interp_chain_target;
uint32_t g_dirty_safe_resume_pc;
uint64_t g_dirty_irq_pump_mark;

constinit DirtyDispatchRecords g_dirty_records{};
static uint64_t g_dirty_window_dispatches;
static uint64_t g_pczero_count;
static int g_pczero_latched;
static uint32_t g_pczero_ra;
static uint32_t g_pczero_addr;
static uint32_t g_pczero_in_exc;
static uint32_t g_pczero_dirty_safe;
static uint64_t g_sentinel_reach_dirty;
static uint32_t g_async_rfe_resume_pc;
static uint64_t g_async_rfe_set_count;
static uint32_t g_sentinel_reach_async;
static uint32_t g_pczero_async_rfe;
static DirtyRamPcSlot g_dirty_ram_pc_table[DIRTY_RAM_PC_SLOTS];

uint64_t psx_dirty_window_dispatches(void) { return g_dirty_window_dispatches; }

void psx_async_rfe_note_set(uint32_t resume_pc) {
    g_async_rfe_resume_pc = resume_pc;
    g_async_rfe_set_count++;
}

void psx_async_rfe_diag(PsxAsyncRfeDiag *out) {
    *out = PsxAsyncRfeDiag{g_async_rfe_resume_pc, g_async_rfe_set_count, g_sentinel_reach_async};
}

void psx_dirty_dispatch_pczero_diag(PsxPcZeroDiag *out) {
    *out = PsxPcZeroDiag{g_pczero_count,      g_pczero_addr,          g_pczero_ra,       g_pczero_in_exc,
                         g_pczero_dirty_safe, g_sentinel_reach_dirty, g_pczero_async_rfe};
}
}

namespace {

constexpr uint64_t kInstructionGuard = kInterpInstructionGuard;
constexpr uint64_t kPumpGap = DIRTY_RAM_PUMP_GAP;

int s_recursion_limit = -1;
int s_entry_poll = -1;
uint64_t s_block_log_count;
DirtyRamBlockRecord s_block_log;
bool s_recursion_fired;
uint32_t s_interp_entry_poll;
bool s_reference_interpreter;
const uint64_t *const s_frame_count = psx_frame_count_address();

void read_switches() {
    int64_t limit = psx_env_int("PSX_RECURSION_LIMIT", 256, INT64_MIN, INT64_MAX);
    s_recursion_limit = limit < DIRTY_RAM_RECURSION_FLOOR ? (int)DIRTY_RAM_RECURSION_FLOOR : (limit > 0x7FFFFFFF ? 0x7FFFFFFF : (int)limit);
    std::string poll = psx_env_text("PSX_DIRTY_ENTRY_POLL", "");
    s_entry_poll = poll.empty() || poll[0] != '0';
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_SWITCHES, false);
}

inline uint32_t ram_phys(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    return p;
}

inline bool in_rom(uint32_t p) { return p - PSX_BIOS_BASE < PSX_BIOS_SIZE; }

// A BIOS ROM address with no compiled row is run here like dirty code.
bool rom_is_compiled(uint32_t p) {
    const PsxGeneratedTables *t = psx_dispatch_linked_tables();
    const PsxBiosDispatchRow *rows = t->bios;
    uint32_t lo = 0, hi = t->bios_count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (rows[mid].key < p) lo = mid + 1;
        else hi = mid;
    }
    return lo < t->bios_count && rows[lo].key == p;
}

// Code at the address must not run compiled (RAM guard, or uncompiled ROM).
inline bool needs_interp(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    if (__builtin_expect(in_rom(p), 0)) return !rom_is_compiled(p);
    return dirty_ram_is_dirty_now(address);
}

inline void set_word_bit(uint8_t *map, uint32_t p) { map[p >> 5] |= (uint8_t)(1u << ((p >> 2) & 7)); }

DirtyRamPcSlot *claim_slot(uint32_t p) {
    uint32_t home = (p * 0x9E3779B1u) & (DIRTY_RAM_PC_SLOTS - 1);
    for (uint32_t i = 0; i < DIRTY_RAM_PC_PROBES; i++) {
        DirtyRamPcSlot &s = g_dirty_ram_pc_table[(home + i) & (DIRTY_RAM_PC_SLOTS - 1)];
        if (s.addr == p) return &s;
        if (s.addr == 0) {
            s.addr = p;
            return &s;
        }
    }
    return nullptr;
}

inline __attribute__((always_inline)) void note_dispatch_bitmaps(uint32_t pc, uint32_t pm) {
    if (pm >= PSX_RAM_RESERVED) return;
    g_dirty_marks.dispatch_page[pm >> 17] |= 1u << ((pm >> 12) & 31);
    set_word_bit(g_dirty_marks.dispatch_pc, pm);
    switch (pc & 0xE0000000u) {
    case 0x00000000u: set_word_bit(g_dirty_marks.dispatch_seg[0], pm); break;
    case 0x80000000u: set_word_bit(g_dirty_marks.dispatch_seg[1], pm); break;
    case 0xA0000000u: set_word_bit(g_dirty_marks.dispatch_seg[2], pm); break;
    default: break;
    }
}

}  // namespace

void dirty_irq_pump_slow(CPUState *cpu, int site, uint32_t safe_pc, PsxIrqFastOutcome outcome) {
    int saved_site = g_cosim_dirty_pump_site;
    uint32_t saved_pc = g_dirty_safe_resume_pc;
    g_cosim_dirty_pump_site = site;
    g_dirty_safe_resume_pc = safe_pc;
    psx_check_interrupts_after_fast(cpu, outcome);
    g_cosim_dirty_pump_site = saved_site;
    g_dirty_safe_resume_pc = saved_pc;
}

namespace {

// A check after which a `pc` cleared to 0 goes back to the safe pc.
void pump_check_restoring(CPUState *cpu, int site, uint32_t safe_pc) {
    dirty_irq_pump_check(cpu, site, safe_pc);
    if (cpu->pc == 0 && safe_pc != 0) {
        cpu->pc = safe_pc;
        g_async_rfe_fire_count++;
    }
}

// A check at N that may end the run: true when a bail or a handler moved `pc` elsewhere.
bool pump_check_redirected(CPUState *cpu, int site, uint32_t n) {
    cpu->pc = n;
    dirty_irq_pump_check(cpu, site, n);
    if (g_psx_call_bail) return true;
    if (cpu->pc == 0) {
        cpu->pc = n;
        return false;
    }
    return ((cpu->pc ^ n) & 0x1FFFFFFFu) != 0;
}

inline __attribute__((always_inline)) void run_compiled_bracketed(CPUState *cpu, uint32_t pc, const PsxGameDispatchRow *row, int *ran) {
    g_mixed_depth++;
    g_exec_phase = PSX_PHASE_COMPILED;
    const bool lockstep = (g_psx_dispatch_watch & PSX_DISPATCH_WATCH_LOCKSTEP) != 0;
    if (__builtin_expect(lockstep, 0)) ls_func_enter(pc, cpu);
    *ran = psx_dispatch_game_row_inline(cpu, row);
    if (__builtin_expect(lockstep, 0)) ls_func_exit(pc, cpu, *ran);
    g_mixed_depth--;
}

// The interpreted run (the loop of the dispatch). Leaves `pc` as the continuation.
struct Run {
    CPUState *cpu;
    uint32_t entry;
    uint32_t ret;
    bool above_64k;
    bool started_in_text;
    DirtyRamPcSlot *slot;
    uint64_t insns;
};

inline __attribute__((always_inline)) void finish_run(Run &run) {
    g_dirty_records.blocks_run++;
    if (run.slot) run.slot->insns += run.insns;
    g_dirty_interp_chain_target = run.cpu->pc;
    if (__builtin_expect(s_ld_pend.armed, 0)) dirty_ram_ld_delay_flush(run.cpu->gpr);   // nothing unless armed
}

// The block log's record of a block beginning at target; kept beside the dispatch so that it
// stays inline on the path every interpreted block takes.
inline __attribute__((always_inline)) void log_block(const CPUState *cpu, uint32_t target) {
    const uint32_t *r = cpu->gpr;
    DirtyRamBlockRecord &b = s_block_log;   // field by field: an aggregate goes through a copy on the stack
    s_block_log_count++;   // the record's seq is the count less one, filled in when it is read
    b.target = target;
    b.ra = r[R_RA];
    // a0..t2 are seven registers in a row, and seven fields in a row: one copy.
    static_assert(R_A1 == R_A0 + 1 && R_A2 == R_A0 + 2 && R_A3 == R_A0 + 3 && R_T0 == R_A0 + 4 && R_T1 == R_A0 + 5 &&
                  R_T2 == R_A0 + 6);
    static_assert(offsetof(DirtyRamBlockRecord, t2) - offsetof(DirtyRamBlockRecord, a0) == 6 * sizeof(uint32_t));
    std::memcpy(reinterpret_cast<uint8_t *>(&b) + offsetof(DirtyRamBlockRecord, a0), &r[R_A0], 7 * sizeof(uint32_t));
    b.sp = r[R_SP];
    b.frame = (uint32_t)__atomic_load_n(s_frame_count, __ATOMIC_RELAXED);   // psx_frame_count, inline
}

void native_handoff(Run &run) {
    g_dirty_records.native_handoffs++;
    finish_run(run);
}

// A step refused its word. At the first word nothing ran: 0, and the dispatcher reports the
// target. Later the interpreter stops the emulation with the word and its reason (the record
// goes into the run report): a guess, or an end of the guest without a continuation, would pass
// a failure off as a finished run.
int end_unsupported(Run &run) {
    if (run.insns == 0) return 0;
    g_dirty_records.last_unsupported_entry = run.entry;
    g_dirty_records.last_unsupported_entry_ra = run.cpu->gpr[R_RA];
    g_dirty_records.last_unsupported_entry_sp = run.cpu->gpr[R_SP];
    g_dirty_records.last_unsupported_insns = run.insns;
    g_dirty_records.last_unsupported_pc = g_unsupported.pc;
    g_dirty_records.last_unsupported_insn = g_unsupported.insn;
    g_dirty_records.last_unsupported_reason = g_unsupported.reason;
    g_dirty_records.unsupported_midblock++;
    dirty_ram_ld_delay_flush(run.cpu->gpr);
    psx_unsupported_instruction();
}

// Sequential steps from cur that may run as one straight-line run: none may step onto the
// awaited return address or reach the instruction guard before the last.
inline uint32_t run_limit(const Run &run, uint32_t cur) { return interp_blocks_limit(run.ret, run.insns, cur); }

// An MTC0/CTC0 to SR or CAUSE that unmasks a pending interrupt takes it at once, resuming after
// the word.
__attribute__((always_inline)) inline void mtc0_interrupt_check(CPUState *cpu, uint32_t word, uint32_t cur,
                                                                uint32_t next) {
    if (__builtin_expect((word >> 26) != 0x10 || ((word >> 21) & 0x1Du) != 4, 1)) return;
    uint32_t rd = (word >> 11) & 31;
    uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if ((rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) && (cpu->cop0[PSX_COP0_CAUSE] & sr & 0x300u) && (sr & 1u)) {
        cpu->pc = next ? next : cur + 4;
        dirty_ram_ld_delay_flush(cpu->gpr);
        psx_check_interrupts(cpu);
    }
}

// 0: refused at the first instruction (nothing run). 1: the run finished. kText: the run started
// in the game text (started_in_text), so that each form drops the other's tests. entry_pm:
// ram_phys(run.entry), as the dispatch found it.
template <bool kText>
__attribute__((always_inline)) inline int interpret_body(Run &run, bool entry_dirty, uint32_t entry_pm) {
    CPUState *cpu = run.cpu;
    constexpr bool started_in_text = kText;
    uint32_t cur = run.entry;
    uint32_t cur_page = entry_pm >> 12;
    bool cur_page_dirty = entry_dirty;
    // The guest page (address AND ~0xFFF) on which a sequential step needs no test beyond the
    // awaited return address: the current page, when it is dirty and above the first 64 KiB
    // (so neither the kernel hand-off nor the page-change rule can apply). kNoLine otherwise.
    constexpr uint32_t kNoLine = 1;
    auto line_of = [](uint32_t addr, uint32_t phys, bool dirty) { return dirty && phys >= 0x10000 ? addr & ~0xFFFu : kNoLine; };
    uint32_t line = started_in_text ? kNoLine : line_of(cur, entry_pm, cur_page_dirty);
    // Decoded runs cover main RAM below its mirrors: on a line elsewhere (the BIOS ROM), and
    // while the mod runtime watches the interpreter's steps, every word takes the full step
    // without asking for one.
    auto runs_on = [](uint32_t l) { return (l & 0x1FFFFFFFu) < g_psx_ram_size && !(g_psx_hooks.mod_watch & PSX_MOD_WATCH_STEP); };
    bool line_runs = runs_on(line);
    // The word after a decoded run mostly ends straight-line code: it takes the full step.
    bool after_run = false;
    InterpChain chain{run.ret, kNoLine, 0, 0, 0};
    for (;;) {
        uint32_t word, next;
        int r;
        // On the line, sequential steps need no test but the awaited return address and the
        // instruction guard, so a decoded straight-line run may take several at once. A run ends
        // before any word at a widescreen site, which takes the full step.
        uint32_t ran = 0;
        if (line_runs && !after_run && (cur & ~0xFFFu) == line && !s_ld_pend.armed) {
            // Runs continue into runs only where a taken transfer stays on the line below.
            chain.line = run.above_64k ? line : kNoLine;
            chain.insns = run.insns;
            ran = interp_blocks_run(cpu, cur, run_limit(run, cur), &word, &next, &r, &chain);
            if (ran) {
                run.insns = chain.insns;
                cur = chain.pc;
            }
        }
        after_run = ran != 0 && r == 0;
        if (ran) {
            if (__builtin_expect(r < 0, 0)) {
                run.insns += ran - 1;
                return end_unsupported(run);
            }
            run.insns += ran;
            cur += 4 * (ran - 1);
        } else {
            word = interp_step::interp_fetch(cur);
            g_unsupported.seen = 0;
            // A text veneer's J with a NOP in its delay slot (step_j_nop: nothing pending that
            // the decode would see).
            if (kText && (word >> 26) == 2 && !s_ld_pend.armed && !g_psx_ws_interp.live &&
                !(g_psx_hooks.mod_watch & PSX_MOD_WATCH_STEP) && interp_step::interp_fetch(cur + 4) == 0) {
                r = interp_step::step_j_nop(cpu, cur, word);
                next = cur + 4;
            } else {
                r = interp_step::step(cpu, cur, word, &next);
                if (__builtin_expect(g_unsupported.seen, 0)) return end_unsupported(run);
            }
            g_dirty_ram_insns_run++;
            run.insns++;

            mtc0_interrupt_check(cpu, word, cur, next);
        }

        if (r) {
            uint32_t t;
            if (__builtin_expect(r == 2, 0)) {
                t = chain.target;   // the runs took the checks up to the safe point
            } else {
                if (g_psx_call_bail) break;
                if (g_exc.rfe_escape_pending) psx_rfe_escape_check(cpu);
                t = cpu->pc;
                if (t == 0) break;
                g_dirty_irq_pump_mark = g_dirty_ram_insns_run;
                if (!psx_irq_checked_at_now(t)) dirty_irq_pump_check(cpu, 1, t);
            }
            if (g_psx_call_bail) break;
            if (cpu->pc != t) {
                if (cpu->pc != 0) break;
                g_async_rfe_fire_count++;
            }
            cpu->pc = t;
            if (__builtin_expect(g_fntrace.entry_watch != 0, 0) && (t & 0x1FFFFFFFu) == g_fntrace.entry_watch)
                fntrace_maybe_mark_game_started(cpu, t);
            // A compiled overlay function entered by the transfer: the run ends at its continuation.
            if (__builtin_expect((g_psx_dispatch_watch & PSX_DISPATCH_WATCH_OVERLAYS) != 0, 0) && t != run.ret &&
                !s_ld_pend.armed && psx_overlay_call_native(cpu, t))
                break;
            if ((t & ~0xFFFu) == line) {
                // On the line: its page, known to need the interpreter, above 64 KiB, and no
                // text hand-off (there is no line in text).
                if (!run.above_64k || t == run.ret) break;
                cur = t;
            } else {
                uint32_t tp = ram_phys(t);
                if (!run.above_64k || t == run.ret || tp < 0x10000 || !needs_interp(t)) break;
                if (started_in_text && interp_enter_compiled(cpu, t)) {
                    native_handoff(run);
                    return 1;
                }
                cur = t;
                cur_page = tp >> 12;
                cur_page_dirty = true;
                line = started_in_text ? kNoLine : line_of(t, tp, true);
                line_runs = runs_on(line);
            }
            if ((run.insns & 4095) == 0) psx_observers_run(PSX_OBSERVE_SERVICE, nullptr, 0);
        } else if (__builtin_expect((next & ~0xFFFu) == line && next != run.ret, 1)) {
            cur = next;
        } else {
            uint32_t n = next;
            if (started_in_text && psx_game_text_native_ok_full(n) && interp_enter_compiled(cpu, n)) {
                native_handoff(run);
                return 1;
            }
            if (n == run.ret && run.ret != 0) {
                pump_check_redirected(cpu, 2, n);
                break;
            }
            uint32_t np = ram_phys(n);
            if (np < 0x10000) {
                DirtyRamLdDelayState ld;
                dirty_ram_ld_delay_save(&ld);
                if (!ld.armed && psx_kernel_patch_range_ends_at(np) && psx_kernel_bless_dispatchable(np)) {
                    cpu->pc = n;
                    native_handoff(run);
                    return 1;
                }
            }
            if ((np >> 12) != cur_page || !cur_page_dirty) {
                if (needs_interp(n)) {
                    cur_page_dirty = true;
                } else if (psx_game_address_in_text(n) && !psx_game_text_native_ok(n)) {
                    cur_page_dirty = false;
                } else {
                    pump_check_redirected(cpu, 3, n);
                    break;
                }
                cur_page = np >> 12;
            }
            if (!started_in_text) {
                line = line_of(n, np, cur_page_dirty);
                line_runs = runs_on(line);
            }
            cur = n;
        }

        if (__builtin_expect(run.insns >= kInstructionGuard, 0)) {
            g_dirty_records.last_unsupported_pc = cur;
            g_dirty_records.last_unsupported_insn = fetch_word(cur);
            g_dirty_records.last_unsupported_reason = "instruction guard";
            g_dirty_records.guard_yields++;
            cpu->pc = cur;
            if (g_dirty_ram_insns_run - g_dirty_irq_pump_mark > kPumpGap) {
                dirty_ram_ld_delay_flush(cpu->gpr);
                pump_check_restoring(cpu, 4, cur);
            }
            break;
        }
    }
    finish_run(run);
    return 1;
}

template <bool kText>
__attribute__((noinline)) int interpret(Run &run, bool entry_dirty, uint32_t entry_pm) {
    return interpret_body<kText>(run, entry_dirty, entry_pm);
}

// The interpreted run as first built, step by step through interp_step::step: the reference
// that the differential test holds the run above to. Same contract.
int interpret_reference(Run &run, bool entry_dirty) {
    CPUState *cpu = run.cpu;
    uint32_t cur = run.entry;
    uint32_t cur_page = ram_phys(cur) >> 12;
    bool cur_page_dirty = entry_dirty;
    // The guest page (address AND ~0xFFF) on which a sequential step needs no test beyond the
    // awaited return address: the current page, when it is dirty and above the first 64 KiB
    // (so neither the kernel hand-off nor the page-change rule can apply). kNoLine otherwise.
    constexpr uint32_t kNoLine = 1;
    auto line_of = [](uint32_t addr, uint32_t phys, bool dirty) { return dirty && phys >= 0x10000 ? addr & ~0xFFFu : kNoLine; };
    uint32_t line = run.started_in_text ? kNoLine : line_of(cur, ram_phys(cur), cur_page_dirty);
    for (;;) {
        uint32_t word = interp_step::interp_fetch(cur);
        uint32_t next;
        g_unsupported.seen = 0;
        int r = interp_step::step(cpu, cur, word, &next);
        if (__builtin_expect(g_unsupported.seen, 0)) return end_unsupported(run);
        g_dirty_ram_insns_run++;
        run.insns++;

        mtc0_interrupt_check(cpu, word, cur, next);

        if (r) {
            if (g_psx_call_bail) break;
            if (g_exc.rfe_escape_pending) psx_rfe_escape_check(cpu);
            uint32_t t = cpu->pc;
            if (t == 0) break;
            g_dirty_irq_pump_mark = g_dirty_ram_insns_run;
            if (!psx_irq_checked_at_now(t)) dirty_irq_pump_check(cpu, 1, t);
            if (g_psx_call_bail) break;
            if (cpu->pc != t) {
                if (cpu->pc != 0) break;
                g_async_rfe_fire_count++;
            }
            cpu->pc = t;
            if (__builtin_expect(g_fntrace.entry_watch != 0, 0) && (t & 0x1FFFFFFFu) == g_fntrace.entry_watch)
                fntrace_maybe_mark_game_started(cpu, t);
            uint32_t tp = ram_phys(t);
            if (!run.above_64k || t == run.ret || tp < 0x10000 || !needs_interp(t)) break;
            if (run.started_in_text && interp_enter_compiled(cpu, t)) {
                native_handoff(run);
                return 1;
            }
            cur = t;
            cur_page = tp >> 12;
            cur_page_dirty = true;
            line = run.started_in_text ? kNoLine : line_of(t, tp, true);
            if ((run.insns & 4095) == 0) psx_observers_run(PSX_OBSERVE_SERVICE, nullptr, 0);
        } else if (__builtin_expect((next & ~0xFFFu) == line && next != run.ret, 1)) {
            cur = next;
        } else {
            uint32_t n = next;
            if (run.started_in_text && psx_game_text_native_ok_full(n) && interp_enter_compiled(cpu, n)) {
                native_handoff(run);
                return 1;
            }
            if (n == run.ret && run.ret != 0) {
                pump_check_redirected(cpu, 2, n);
                break;
            }
            uint32_t np = ram_phys(n);
            if (np < 0x10000) {
                DirtyRamLdDelayState ld;
                dirty_ram_ld_delay_save(&ld);
                if (!ld.armed && psx_kernel_patch_range_ends_at(np) && psx_kernel_bless_dispatchable(np)) {
                    cpu->pc = n;
                    native_handoff(run);
                    return 1;
                }
            }
            if ((np >> 12) != cur_page || !cur_page_dirty) {
                if (needs_interp(n)) {
                    cur_page_dirty = true;
                } else if (psx_game_address_in_text(n) && !psx_game_text_native_ok(n)) {
                    cur_page_dirty = false;
                } else {
                    pump_check_redirected(cpu, 3, n);
                    break;
                }
                cur_page = np >> 12;
            }
            if (!run.started_in_text) line = line_of(n, np, cur_page_dirty);
            cur = n;
        }

        if (__builtin_expect(run.insns >= kInstructionGuard, 0)) {
            g_dirty_records.last_unsupported_pc = cur;
            g_dirty_records.last_unsupported_insn = fetch_word(cur);
            g_dirty_records.last_unsupported_reason = "instruction guard";
            g_dirty_records.guard_yields++;
            cpu->pc = cur;
            if (g_dirty_ram_insns_run - g_dirty_irq_pump_mark > kPumpGap) {
                dirty_ram_ld_delay_flush(cpu->gpr);
                pump_check_restoring(cpu, 4, cur);
            }
            break;
        }
    }
    finish_run(run);
    return 1;
}

struct PhaseSave {
    uint32_t phase, active;
    void restore() const {
        g_exec_phase = phase;
        g_dirty_interp_active = active;
    }
};

// The end of every finished dispatch before the phases go back: the zero-pc latch and the
// final interrupt pump.
inline __attribute__((always_inline)) void finish_checks(CPUState *cpu, uint32_t pc) {
    if (cpu->pc == 0) {
        g_pczero_count++;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_ra = cpu->gpr[R_RA];
            g_pczero_addr = pc;
            g_pczero_in_exc = psx_get_in_exception();
            g_pczero_dirty_safe = g_dirty_safe_resume_pc;
            g_pczero_async_rfe = g_async_rfe_resume_pc;
        }
    }
    uint64_t gap = g_dirty_ram_insns_run - g_dirty_irq_pump_mark;
    if (gap > g_dirty_records.pump_max_gap_insns) g_dirty_records.pump_max_gap_insns = gap;
    if (gap > kPumpGap) {
        g_dirty_records.pump_count++;
        pump_check_restoring(cpu, 6, cpu->pc);
    }
}

// Every finished dispatch: its end, the phases back.
inline __attribute__((always_inline)) void finish_dispatch(CPUState *cpu, uint32_t pc, const PhaseSave &saved) {
    finish_checks(cpu, pc);
    saved.restore();
}

// The whole dispatch: the guards at entry, the native attempts, the interpreted run.
// rowless: pc is remembered without compiled code under the text guard's current generation, in
// the game text, and no form of it is an entry (dirty_ram_dispatch_rowless). Inline in
// dirty_ram_dispatch, which every interpreted block goes through, and out of line for the rest.
__attribute__((always_inline)) inline int dispatch_full_body(CPUState *cpu, uint32_t pc, uint32_t ret, bool rowless);
__attribute__((noinline)) int dispatch_full(CPUState *cpu, uint32_t pc, uint32_t ret, bool rowless) {
    return dispatch_full_body(cpu, pc, ret, rowless);
}

// The dispatch's steps for an entry that goes on to the interpreter (p and pm: pc's physical and
// RAM-masked address): its dirty-block slot and dispatch bitmaps.
inline __attribute__((always_inline)) void note_entry(Run &run, uint32_t pc, uint32_t p, uint32_t pm) {
    run.slot = claim_slot(p);
    if (run.slot) run.slot->dispatches++;
    note_dispatch_bitmaps(pc, pm);
    if (run.slot && pc != g_dirty_interp_chain_target) {
        run.slot->outside_entries++;
        run.slot->ra = run.cpu->gpr[R_RA];
        const uint32_t *crc = g_psx_hooks.overlays.resident_crc;
        run.slot->overlay_crc = crc ? *crc : 0;
        run.slot->overlay_flag = 0;
    }
}

template <bool kInlineText>
inline __attribute__((always_inline)) int run_interpreter(Run &run, bool entry_dirty, uint32_t entry_pm) {
    if (__builtin_expect(s_reference_interpreter, 0)) return interpret_reference(run, entry_dirty);
    if (kInlineText) return interpret_body<true>(run, entry_dirty, entry_pm);
    return run.started_in_text ? interpret<true>(run, entry_dirty, entry_pm) : interpret<false>(run, entry_dirty, entry_pm);
}

// The rest of an interpreting dispatch while the overlay loader is active: a compiled overlay
// function in place of the interpreter when one takes the entry, and the fingerprint of a known
// entry's run, natively or interpreted, when the loader logs them.
__attribute__((noinline)) int overlay_or_interpret(Run &run, bool entry_dirty, uint32_t entry_pm, const PhaseSave &saved) {
    CPUState *cpu = run.cpu;
    const uint32_t pc = run.entry;
    const PsxOverlayHooks &h = g_psx_hooks.overlays;
    uint32_t in[34];
    const bool fp = h.fingerprint_armed && h.fingerprint_armed(pc & 0x1FFFFFFFu);
    if (fp) {
        std::memcpy(in, cpu->gpr, sizeof cpu->gpr);
        in[32] = cpu->hi;
        in[33] = cpu->lo;
    }
    int native = h.dispatch && h.dispatch(cpu, pc);
    if (native) {
        g_dirty_interp_chain_target = cpu->pc;
    } else {
        log_block(cpu, pc);
        if (!run_interpreter<false>(run, entry_dirty, entry_pm)) {
            saved.restore();
            return 0;
        }
    }
    if (fp) h.fingerprint(pc, in, cpu, native);
    finish_dispatch(cpu, pc, saved);
    return 1;
}

// The rest of every dispatch that interprets: the entry poll, the block log, the run and the
// finish. 0 when the first word was refused (phases restored, nothing counted).
template <bool kInlineText = false>
inline __attribute__((always_inline)) int poll_and_interpret(Run &run, bool entry_dirty, uint32_t entry_pm, const PhaseSave &saved) {
    CPUState *cpu = run.cpu;
    const uint32_t pc = run.entry;
    g_dirty_interp_chain_target = 0;
    // The mod runtime's entry hooks and replacements before the first word: a function they
    // finished resumes at its caller, its body not run.
    if (__builtin_expect(psx_mod_function_entry(cpu, pc), 0)) {
        g_dirty_interp_chain_target = cpu->pc;
        finish_dispatch(cpu, pc, saved);
        return 1;
    }
    bool poll = false;
    if (s_entry_poll && (i_stat & i_mask) && !psx_get_in_exception() && (cpu->cop0[PSX_COP0_SR] & 0x401u) == 0x401u)
        poll = true;
    else if ((++s_interp_entry_poll & 63) == 0)
        poll = true;
    if (poll) {
        cpu->pc = pc;
        g_dirty_irq_pump_mark = g_dirty_ram_insns_run;
        psx_check_interrupts_at(cpu, pc);
        if (cpu->pc == 0) cpu->pc = pc;
        if (((cpu->pc ^ pc) & 0x1FFFFFFFu) != 0) {
            g_dirty_records.blocks_run++;
            g_dirty_interp_chain_target = cpu->pc;
            dirty_ram_ld_delay_flush(cpu->gpr);
            finish_dispatch(cpu, pc, saved);
            return 1;
        }
    }
    psx_irq_drop_exit_pass();   // interpreted code runs before any later dispatch entry
    // Compiled overlay functions may take the entry (never the plain rowless text).
    if (!kInlineText && __builtin_expect((g_psx_dispatch_watch & PSX_DISPATCH_WATCH_OVERLAYS) != 0, 0))
        return overlay_or_interpret(run, entry_dirty, entry_pm, saved);
    log_block(cpu, pc);
    const int ran = run_interpreter<kInlineText>(run, entry_dirty, entry_pm);
    if (!ran) {
        saved.restore();
        return 0;
    }
    finish_dispatch(cpu, pc, saved);
    return 1;
}

// dispatch_full for a rowless pc while nothing is armed (g_psx_dispatch_watch 0 but for the
// bits the plain dispatch serves, which no guard here tests: the switches
// are read, no game start is awaited, no run span is set), the depth is under any recursion
// limit and pc is neither a counted site nor the exception sentinel: none of those guards can
// fire and no native attempt can take it (no row; in the text, so no overlay or window rule),
// so only the steps that follow them run. dirty: needs_interp(pc), as the caller found it.
inline __attribute__((always_inline)) int dispatch_rowless_plain(CPUState *cpu, uint32_t pc, uint32_t ret, bool dirty) {
    const uint32_t p = pc & 0x1FFFFFFFu, pm = ram_phys(pc);
    PhaseSave saved{g_exec_phase, g_dirty_interp_active};
    g_exec_phase = PSX_PHASE_INTERP;
    g_dirty_interp_active = 1;
    Run run{cpu, pc, ret, pm > 0xFFFF, true, nullptr, 0};
    if (!(pm > 0xFFFF && pm < g_overlay_region_floor && !dirty)) g_dirty_window_dispatches++;
    g_unsupported.seen = 0;
    note_entry(run, pc, p, pm);
    return poll_and_interpret<true>(run, dirty, pm, saved);
}

}  // namespace

extern "C" {

// A compiled row whose text the guard remembers intact takes the dispatch's own steps for it
// and nothing else when none of the entry guards can fire (the recursion limit is read and not
// reached, no game start is awaited, the address is neither a counted site, the exception
// sentinel nor in the run span): the row runs in its bracket and the dispatch finishes.
int dirty_ram_dispatch_remembered(CPUState *cpu, uint32_t pc, const PsxGameDispatchRow *row) {
    uint32_t p = pc & 0x1FFFFFFFu;
    const bool watched =
        (g_psx_dispatch_watch & (PSX_DISPATCH_WATCH_SWITCHES | PSX_DISPATCH_WATCH_FNTRACE | PSX_DISPATCH_WATCH_SPAN)) != 0;
    if (__builtin_expect(watched && (s_recursion_limit < 0 || g_fntrace.entry_watch != 0 || dirty_ram_in_span(pc)), 0) ||
        __builtin_expect(g_psx_dispatch_depth > s_recursion_limit, 0) ||
        __builtin_expect((g_psx_dispatch_watch & PSX_DISPATCH_WATCH_FREEZE) != 0, 0) ||
        dirty_ram_counted_site(p) || pc == PSX_EXCEPTION_RETURN_SENTINEL || !row->fn)
        return 0;
    PhaseSave saved{g_exec_phase, g_dirty_interp_active};
    g_exec_phase = PSX_PHASE_INTERP;
    g_dirty_interp_active = 1;
    int ran = 0;
    run_compiled_bracketed(cpu, pc, row, &ran);
    g_exec_phase = PSX_PHASE_INTERP;
    finish_dispatch(cpu, pc, saved);
    return 1;
}

void dirty_ram_remembered_finish(CPUState *cpu, uint32_t pc) { finish_checks(cpu, pc); }

int dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t ret) {
    const PsxGameDispatchRow *row = psx_game_row_possible(pc) ? psx_game_native_row_remembered(pc) : nullptr;
    if (row && dirty_ram_dispatch_remembered(cpu, pc, row)) return 1;
    return dispatch_full_body(cpu, pc, ret, false);
}

int dirty_ram_dispatch_rowless(CPUState *cpu, uint32_t pc, uint32_t ret, int dirty) {
    // The memo's plain rowless answer already left out the counted sites and the sentinel.
    if (__builtin_expect((g_psx_dispatch_watch & ~PSX_DISPATCH_WATCH_PLAIN_SERVED) == 0 &&
                             g_psx_dispatch_depth <= DIRTY_RAM_RECURSION_FLOOR,
                         1))
        return dispatch_rowless_plain(cpu, pc, ret, dirty != 0);
    return dispatch_full(cpu, pc, ret, true);
}

}  // extern "C"

namespace {

int dispatch_full_body(CPUState *cpu, uint32_t pc, uint32_t ret, bool rowless) {
    if (s_recursion_limit < 0) read_switches();
    if (!s_recursion_fired && g_psx_dispatch_depth > s_recursion_limit) {
        s_recursion_fired = true;
        g_dirty_records.recursion_func = pc;
        psx_fatal_halt("dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
                       "dirty_block cycle for the recursing PC)");
    }
    if (__builtin_expect(g_fntrace.entry_watch != 0, 0)) {
        fntrace_maybe_mark_game_started(cpu, pc);
        rowless = false;   // the game's start may move the generation
    }
    uint32_t p = pc & 0x1FFFFFFFu;
    if (__builtin_expect(dirty_ram_counted_site(p), 0))
        site_counter_note(p == 0x1A954u ? &g_sites.dd954 : &g_sites.dd264, (uint32_t)psx_frame_count());
    if (__builtin_expect((g_psx_dispatch_watch & PSX_DISPATCH_WATCH_FREEZE) != 0, 0)) insn_freeze_note(p);
    uint32_t pm = ram_phys(pc);
    PhaseSave saved{g_exec_phase, g_dirty_interp_active};
    g_exec_phase = PSX_PHASE_INTERP;
    g_dirty_interp_active = 1;

    Run run{cpu, pc, ret, false, false, nullptr, 0};
    bool entry_dirty = false;   // set once the entry is known to need the interpreter
    bool entry_known = false;   // entry_dirty holds the entry's answer (nothing marked it since)

    if (pc == PSX_EXCEPTION_RETURN_SENTINEL) {
        g_sentinel_reach_dirty++;
        if (g_dirty_safe_resume_pc) g_sentinel_reach_async = g_dirty_safe_resume_pc;
        if (!psx_get_in_exception()) g_trap_records.sentinel_reaches++;
        cpu->pc = 0;
        if (psx_get_in_exception()) {
            saved.restore();
            psx_exception_longjmp();
        }
        goto finish;
    }
    if (!dirty_ram_in_span(pc)) {
        const PsxGameDispatchRow *row = !rowless && psx_game_row_possible(pc) ? psx_game_native_row(pc) : nullptr;
        if (row) {
            int ran = 0;
            run_compiled_bracketed(cpu, pc, row, &ran);
            g_exec_phase = PSX_PHASE_INTERP;
            if (ran) goto finish;
        }
        // A rowless pc lies in the game text, and no form of it is an entry.
        run.started_in_text = rowless || (psx_game_text_possible(pc) && psx_game_address_in_text(pc) != 0);
        if (!rowless && run.started_in_text && psx_game_some_form_is_entry(pc))
            psx_segment_miss_note(pc, psx_game_is_function_entry, cpu->gpr[R_RA], cpu->gpr[R_SP], (uint32_t)psx_frame_count());
        bool dirty = needs_interp(pc);
        if (!dirty && !run.started_in_text) {
            uint32_t w = pm < g_psx_ram_size ? fetch_word(pc) : 0xFFFFFFFFu;
            if (pm >= g_psx_ram_size || (pm < g_overlay_region_floor && (pm < 0x10000 || pm >= g_text_image_lo)) ||
                w == 0xFFFFFFFFu || w == 0xFFFFFFFDu || !dirty_ram_word_looks_decodable(w)) {
                saved.restore();
                return 0;
            }
            dirty_ram_mark_executable_range(pm, 4);
        }
        entry_dirty = dirty;
        entry_known = dirty || run.started_in_text;
        if (!(pm > 0xFFFF && pm < g_overlay_region_floor && !dirty)) g_dirty_window_dispatches++;
        g_unsupported.seen = 0;
        run.above_64k = pm > 0xFFFF;

        note_entry(run, pc, p, pm);
    }
    if (__builtin_expect((g_psx_dispatch_watch & PSX_DISPATCH_WATCH_PROBES) != 0, 0) && g_psx_hooks.trace.block_probe)
        g_psx_hooks.trace.block_probe(pc, cpu);
    return poll_and_interpret(run, entry_known ? entry_dirty : needs_interp(pc), pm, saved);

finish:
    finish_dispatch(cpu, pc, saved);
    return 1;
}

}  // namespace

extern "C" {

void dirty_ram_block_log_note(const CPUState *cpu, uint32_t target) { log_block(cpu, target); }

uint64_t dirty_ram_block_log_latest(DirtyRamBlockRecord *latest) {
    *latest = s_block_log;
    latest->seq = s_block_log_count ? s_block_log_count - 1 : 0;
    return s_block_log_count;
}

void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_interp_entry_poll = 0;
    g_dirty_irq_pump_mark = g_dirty_ram_insns_run;
}

uint32_t dirty_ram_pump_site(void) { return (uint32_t)g_cosim_dirty_pump_site; }

}  // extern "C"

void dirty_ram_dispatch_use_reference(int on) { s_reference_interpreter = on != 0; }

uint64_t dirty_ram_dispatch_run_bytes(void) { return interp_blocks_bytes(); }

DirtyRamPcSlot *dirty_ram_pc_table_slots(void) { return g_dirty_ram_pc_table; }

void dirty_ram_dispatch_reset(void) {
    s_recursion_limit = -1;
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_SWITCHES, true);
    s_entry_poll = -1;
    s_recursion_fired = false;
    g_dirty_records.recursion_func = 0;
    s_interp_entry_poll = 0;
    g_dirty_irq_pump_mark = g_dirty_ram_insns_run;   // the gap to the last check starts here
    interp_blocks_free();
    psx_demand_zero(g_dirty_ram_pc_table, sizeof g_dirty_ram_pc_table);
    g_dirty_interp_chain_target = 0;
    g_dirty_records.blocks_run = g_dirty_records.native_handoffs = g_dirty_records.guard_yields = 0;
    s_block_log_count = 0;
    s_block_log = DirtyRamBlockRecord{};
    g_dirty_window_dispatches = g_dirty_records.pump_count = g_dirty_records.pump_max_gap_insns = 0;
    g_dirty_records.unsupported_midblock = 0;
    g_pczero_count = 0;
    g_pczero_latched = 0;
    g_pczero_async_rfe = 0;
    g_async_rfe_resume_pc = g_sentinel_reach_async = 0;
    g_async_rfe_set_count = 0;
    dirty_ram_span_set(0, 0);
}
