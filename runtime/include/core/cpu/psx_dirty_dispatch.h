// Drivers of the interpreter: the dirty-RAM dispatch (guest code without a usable compiled
// body, run until it reaches clean compiled code or the awaited return address), run spans
// (re-running a stretch of guest code, interpreted, between two addresses) and precise slicing
// (a compiled block with an interrupt or device event inside runs instruction by instruction).
//
// Switches, read once: PSX_RECURSION_LIMIT (default 256, at least 32), PSX_DIRTY_ENTRY_POLL
// (on unless "0..."), PSX_PRECISE_SLICE ("1..." on), PSX_PRECISE_ALWAYS ("1..." on),
// PSX_PRECISE_MARGIN (extra cycles, default 0).
#pragma once
#include <cstdint>

#include "cpu_state.h"

extern "C" {

// Game text bounds (physical): the executable's text start and end, set at session start.
extern uint32_t g_text_image_lo;          // default 0x10000
extern uint32_t g_overlay_region_floor;   // default 0x98000

extern int g_precise_mode;                // 1 while a precise slice runs
extern int g_psx_precise_slice;           // precise slicing switch

// Counters and records of the dirty-RAM dispatch for the debug server, run reports and overlay
// capture: blocks run and handed off, guard yields, IRQ pumps, and the last entry the
// interpreter could not run.
struct DirtyDispatchRecords {
    uint64_t blocks_run;
    uint64_t native_handoffs;
    uint64_t guard_yields;
    uint64_t pump_count;
    uint64_t pump_max_gap_insns;
    uint64_t unsupported_midblock;
    uint32_t recursion_func;   // the dispatch target that tripped the recursion guard
    const char *last_unsupported_reason = "";
    uint32_t last_unsupported_insn;
    uint32_t last_unsupported_pc;
    uint64_t last_unsupported_insns;
    uint32_t last_unsupported_entry_sp;
    uint32_t last_unsupported_entry_ra;
    uint32_t last_unsupported_entry;
};
extern DirtyDispatchRecords g_dirty_records;

// The block log: the latest place a dirty-RAM dispatch began interpreting, with the registers
// then. Blocks are numbered from 0 (seq).
struct DirtyRamBlockRecord {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, t2, sp, frame;
};
// Logs a block beginning at target (the frame is the debug frame counter's).
void dirty_ram_block_log_note(const CPUState *cpu, uint32_t target);
// The number of blocks logged, and the latest one in *latest (zero before the first).
uint64_t dirty_ram_block_log_latest(DirtyRamBlockRecord *latest);

// Precise slices: how many fired and took an interrupt, and why the last one ended (the
// session's exit report reads them).
struct PsxSliceStats {
    uint64_t fired;
    uint64_t irq_taken;
    uint32_t exit_reason;
    uint32_t exit_iter;
    uint32_t exit_pc;
    uint32_t exit_want;
    uint32_t exit_dispatchable;
    uint32_t exit_dirty;
    uint32_t exit_in_text;
};
extern PsxSliceStats g_slice;
// The last precise slice's block: its address, first pc and instruction, the committed pc, the
// interrupt registers and status register at its end, and whether an interrupt was deliverable
// at its entry.
struct PsxSliceLast {
    uint32_t block, first_pc, first_insn, committed, istat, imask, sr, entry_deliverable;
};
void psx_slice_last(PsxSliceLast *out);

// The dispatch of pc 0: how often, and the first one's address, ra, exception flag, dirty safe
// resume pc and async-RFE resume pc; and the sentinel reached inside the dirty-RAM dispatch.
struct PsxPcZeroDiag {
    uint64_t count;
    uint32_t addr, ra, in_exc, dirty_safe;
    uint64_t sentinel_reach_dirty;
    uint32_t async_rfe;
};
void psx_dirty_dispatch_pczero_diag(PsxPcZeroDiag *out);

// The async RFE: a delivery taken at an interpreter pump whose handler left pc 0, so that the
// pump resumes at its safe pc (each resume counts in g_async_rfe_fire_count). The last such
// resume pc and how many were set; the pump's safe pc when the dirty-RAM dispatch last reached
// the exception sentinel.
struct PsxAsyncRfeDiag {
    uint32_t resume_pc;
    uint64_t set_count;
    uint32_t sentinel_reach;
};
void psx_async_rfe_note_set(uint32_t resume_pc);
void psx_async_rfe_diag(PsxAsyncRfeDiag *out);

// One slot of the table of dirty entry points.
struct DirtyRamPcSlot {
    uint32_t addr;              // physical entry, 0 = free
    uint64_t dispatches;
    uint64_t insns;
    uint64_t outside_entries;   // entries not straight from the previous dirty exit
    uint32_t overlay_crc;
    uint8_t overlay_flag;
    uint32_t ra;
};
enum : uint32_t { DIRTY_RAM_PC_SLOTS = 0x40000, DIRTY_RAM_PC_PROBES = 128 };

// Why the last run span failed.
enum : uint32_t {
    DIRTY_SPAN_PC_ZERO = 1,
    DIRTY_SPAN_LEFT = 2,
    DIRTY_SPAN_CALL_BAIL = 3,
    DIRTY_SPAN_BUDGET = 4,
    DIRTY_SPAN_REFUSED = 5,
    DIRTY_SPAN_BAD_ARGS = 6,
    DIRTY_SPAN_CALL_RETURNED_ELSEWHERE = 7,
};
struct DirtyRamSpanFailure {
    uint32_t reason;
    uint32_t pc;
    uint32_t span_lo;
    uint32_t span_hi;
    uint32_t ra;
    uint32_t detail;
    uint64_t insns;
};

// 1 = handled (`pc` names the continuation, 0 when none), 0 = not handled here.
int dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t return_address);
// The same for a pc the game-row memo remembers without compiled code under the text guard's
// current generation (psx_game_native_row answers null there), in the game text, and no form of
// which the row index names, neither a counted site nor the exception sentinel: those lookups
// and tests are skipped. dirty: dirty_ram_is_dirty_now(pc), found by the caller with nothing
// changed since.
int dirty_ram_dispatch_rowless(CPUState *cpu, uint32_t pc, uint32_t return_address, int dirty);
// The dispatch of pc for its compiled row when the text guard remembers the row intact (see
// psx_game_native_row_remembered): 1 when it ran the row with the dispatch's own steps for it,
// exactly as dirty_ram_dispatch would; 0 when one of the dispatch's guards at entry may fire
// (then nothing was done and dirty_ram_dispatch takes it).
struct PsxGameDispatchRow;
int dirty_ram_dispatch_remembered(CPUState *cpu, uint32_t pc, const PsxGameDispatchRow *row);
// The last steps of that dispatch for pc while its phases are still set (the zero-pc latch, the
// final interrupt pump): its inline form calls it only when `pc` is 0 or the instructions since
// the last pump exceed the largest gap seen or DIRTY_RAM_PUMP_GAP.
void dirty_ram_remembered_finish(CPUState *cpu, uint32_t pc);
// g_dirty_ram_insns_run at the last interrupt check made on the interpreter's behalf.
extern uint64_t g_dirty_irq_pump_mark;
enum : uint32_t { DIRTY_RAM_PUMP_GAP = 4095 };
// The lowest limit the recursion guard can be given (PSX_RECURSION_LIMIT below it is raised to it).
enum : int32_t { DIRTY_RAM_RECURSION_FLOOR = 32 };
// The two sites (physical addresses) whose dispatches the dirty-RAM dispatch counts.
inline bool dirty_ram_counted_site(uint32_t p) { return p == 0x1A954u || p == 0x46264u; }

// Dispatches into RAM code above the overlay floor (or of dirty pages) since boot: how much new
// code runs interpreted, as the autocapture samples it.
uint64_t psx_dirty_window_dispatches(void);

// 1 when the guest reached end, else 0 with the failure record filled.
int dirty_ram_run_span(CPUState *cpu, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_span_get(uint32_t *lo, uint32_t *hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(DirtyRamSpanFailure *out);

// 1 = the block was interpreted and `pc` names where to continue; 0 = run the compiled block.
int psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t insn_count, int force);
int psx_precise_slice_init_from_env(void);

// dirty_ram_irq_ambient_resync_after_restore() and dirty_ram_pump_site() are declared with
// the code guards.

}  // extern "C"

// Differential test only: 1 runs the dispatch through the reference interpreter (the
// step-by-step run it was first built with), 0 through the fast one. Survives resets.
void dirty_ram_dispatch_use_reference(int on);
// Bytes held by the fast interpreter's decoded straight-line runs: at most 4096 runs of 32
// words (2,228,224 bytes), allocated on first use, freed by the machine's reset (0 before).
uint64_t dirty_ram_dispatch_run_bytes(void);
// Tests only: forget the cached switches, clear the entry table, counters and the span.
void dirty_ram_dispatch_reset(void);
// Tests only: clear the span, its failure record and the cached slicing switches.
void dirty_ram_span_reset(void);
// The entry table's DIRTY_RAM_PC_SLOTS slots (the debug server lists them; tests fill them).
DirtyRamPcSlot *dirty_ram_pc_table_slots(void);
