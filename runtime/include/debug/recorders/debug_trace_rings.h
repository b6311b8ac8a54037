// Room debug/recorders (runtime/debug/recorders): the rings and recorders the server and the
// reports read, the frame history and display ring, trace rings, the guest cycle profile, the
// phase sampler, the BIOS-call and unknown-dispatch recorders, watchpoints and video telemetry. It
// uses the core, the SIO's pad words and the platform.
//
// The debug server's trace rings: what a server start allocates and resets, the start-up
// variables PSX_FNTRACE_ARM, PSX_FN_FILTER and PSX_WTRACE_BOOT_RANGES, the range tables, and the
// freeze-dump emitters. No recorder of this build writes these rings, so they hold what a test
// puts in them through debug_trace_ring_inject. The dumps and clears of the server run on the
// emulation thread; the emitters may run on another.
#pragma once
#include <cstdint>
#include <cstdio>

// Range lists of the trace commands: "lo,hi;lo,hi;..." (numbers strtoul base 0, physical).
struct TraceRange {
    uint32_t lo, hi;   // physical, hi exclusive
};

// The number of ranges; -1 for a malformed text, a null argument or a negative max; -2 when the
// text holds more than max ranges.
int psx_debug_parse_trace_ranges(const char *text, TraceRange *out, int max);

struct WtraceAllEntry {
    uint64_t seq;
    uint32_t addr, val_new, pc, ra, frame;
    uint8_t w;
};

struct WtraceEntry {
    uint64_t seq;
    uint32_t addr, old, val_new, ra, func, pc, cpu_pc, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3, s4, s5, frame;
    uint8_t w;
    int8_t dma_ch;
};

// A write into the stack of a function under study.
struct WtraceTransEntry {
    uint64_t seq;
    uint32_t addr, old, val_new, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t w;
};

struct CallFocusEntry {
    uint64_t seq;
    uint32_t func, ra, pc, frame, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1, s2, s3;
    uint32_t stk10, stk14, stk18, stk20, stk40;
    uint32_t obj, obj10, obj14, obj18, obj30, obj30_0, obj30_1, obj34, obj35, obj36, obj37, obj38, obj3c, obj40, obj44,
        obj45, obj46, obj49, obj4a, obj50, obje0, obje3, obje4, obje5, obje6, obje8, obje9, objea;
};

// An I/O register access (the MMIO write and read traces and the GP1 trace).
struct MmioTraceEntry {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
};

// The saved s-registers of a guest thread.
struct SregTraceEntry {
    uint64_t seq;
    uint32_t tcb, func, ra, sp;
    uint32_t s[8], prev_s[4], a[4];
    uint32_t stk10, stk14, stk18, stk1c, stk20, stk28, stk40;
    uint32_t task_ptr, task_state, task_mode, task_submode, frame;
    uint8_t reason;
};

// A function entry and its exit, each with the other's sequence number; guest values at entry
// and on return, the call depth and the frame.
struct FnEntryRecord {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
};

struct FnExitRecord {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
};

struct ThreadTraceEntry {
    uint64_t seq;
    uint32_t kind;
    uint32_t current_tcb, target_tcb, current_state, target_state, current_ptr, target_pc, func, store_pc, ra, sp, a0, a1,
        a2, a3, s0, s1, s2, s3, sr, epc;
    uint32_t saved_a0, saved_a1, saved_a2, saved_a3, saved_s0, saved_s1, saved_s2, saved_s3, saved_sp, saved_ra, saved_pc,
        saved_sr;
    uint32_t task_ptr, task_state, task_mode, task_submode;
    uint32_t istat, imask, frame;
    uint8_t in_exc;
};

struct RestoreTraceEntry {
    uint64_t seq;
    uint32_t kind;
    uint32_t jmp, target, cpu_pc, func, store_pc, byte_seq, ra, sp;
    uint32_t v0, v1, a0, a1, a2, a3, s0, s1;
    uint32_t sr, epc, istat, imask, frame;
    uint8_t in_exc;
};

// A walk of the guest's event control blocks: the block table, the registers and game words
// around it, and up to 32 blocks of seven words (class, status, spec, mode, handler, two more).
enum { EVCB_SNAPSHOT_ENTRIES = 32, EVCB_ENTRY_WORDS = 7 };
struct EvcbSnapshot {
    uint64_t seq, fn_entry_seq;
    uint32_t tag;   // 0 entry, otherwise exit
    uint32_t evcb_base, evcb_total_bytes, entry_count, a0, a1, v0, counter_7514, flag_755A, flag_75C0, frame;
    uint32_t entries[EVCB_SNAPSHOT_ENTRIES][EVCB_ENTRY_WORDS];
};
static_assert(sizeof(EvcbSnapshot) == 960, "an event control block snapshot is 960 bytes");

// A call of the game's card manager with its arguments and the card state words it keeps.
struct CardMgrTraceEntry {
    uint64_t seq;
    uint32_t func, ra, pc, a0, a1, a2, a3, v0, t0, t1, frame;
    uint32_t s9f20, s9f24, s9f28, s9f2c, s9f30, s9f34, s7258, s725c, s7264, s74bc, s7500, s7504, s7508, s750c, s7510,
        s7514, s7518, s751c, s7520, s7528, s752c, s7558, s7568, s756c, rep;
    uint8_t src;
};

// A guest write of an SIO control register with the CPU's registers around it.
struct SioCtrlRegEntry {
    uint64_t seq;
    uint32_t pc, func, value, byte_seq, cpu_pc, ra, sp, v0, v1, a0, a1, a2, a3, sr, epc, istat, imask;
    uint8_t width, in_exc, ctr;
};

// Ring ids for the counters and the test injector.
enum DebugTraceRing {
    DTR_WTRACE,
    DTR_WTRACE_BOOT,
    DTR_WTRACE_ALL,
    DTR_WTRACE_TRANS,
    DTR_FN_ENTRY,
    DTR_FN_EXIT,
    DTR_CALL_FOCUS,
    DTR_EVCB,
    DTR_MMIO,
    DTR_GP1,
    DTR_MMIO_READ,
    DTR_THREAD,
    DTR_RESTORE,
    DTR_SREG,
    DTR_PROBE,
    DTR_CARD_MGR,
    DTR_SIO_CTRL_REG,
    DTR_COUNT
};

uint64_t debug_trace_ring_capacity(int ring);
uint64_t debug_trace_ring_total(int ring);
// A ring's storage (null while it is not allocated, and for the rings that only count) and the
// slot its next entry takes. The boot write trace never wraps: it keeps its first entries.
const void *debug_trace_ring_data(int ring);
uint32_t debug_trace_ring_head(int ring);
// Entry slot mod capacity of a ring holding T entries; null while the ring is not allocated.
template <typename T> const T *debug_trace_ring_slot(int ring, uint64_t slot) {
    const T *data = (const T *)debug_trace_ring_data(ring);
    return data ? data + slot % debug_trace_ring_capacity(ring) : nullptr;
}
// Appends a copy of entry (its seq is set to the ring's counter) to a ring that keeps entries;
// 0 for the rings that only count, or before a ring the server start allocates exists. Test
// use only: nothing records into these rings.
int debug_trace_ring_inject(int ring, const void *entry);
// Empties a ring: counter and head 0, storage handed back to the kernel (never written, never
// freed or moved: a freeze dump may be reading it); a ring never allocated stays so.
void debug_trace_ring_clear(int ring);
// Frame history, display ring, trace rings and byte watchpoints: cleared by every server start.
void debug_server_clear_rings(void);

const char *thread_kind_name(uint32_t kind);
// 1 "restore_escape", 2 "rfe_escape", 3 "restore_resume", 4 "rfe_resume", else "unknown".
const char *restore_kind_name(uint32_t kind);
uint64_t append_thread_entry(char *buf, uint64_t pos, uint64_t size, const ThreadTraceEntry *e, int first);

// Range tables and the start-up results. The write-trace table holds 64 ranges, the I/O-read
// table 8; an add returns the new range's slot, -1 when the table is full.
int debug_wtrace_range_count(void);
const TraceRange *debug_wtrace_ranges(void);
int debug_wtrace_range_add(uint32_t lo, uint32_t hi);
// The table becomes the one range {lo, hi}, or empty when lo equals hi.
void debug_wtrace_range_set_only(uint32_t lo, uint32_t hi);
// Removes the range at slot, the ones behind it moving down; 0 for a slot not in use.
int debug_wtrace_range_delete(int slot);
// No range armed (their values stay).
void debug_wtrace_range_disarm_all(void);
int debug_mmio_rtrace_range_add(uint32_t lo, uint32_t hi);
int debug_wtrace_boot_range_count(void);
int debug_wtrace_trans_range_count(void);
int debug_wtrace_env_ranges(void);
const char *debug_wtrace_env_error(void);
int debug_mmio_rtrace_range_count(void);
const TraceRange *debug_mmio_rtrace_ranges(void);

// Function-trace filter and statistics.
struct DebugFnTraceState {
    uint32_t filter_lo, filter_hi, active;
    int32_t stack_top;
    uint64_t unmatched_returns, stack_overflows, tail_calls, direct_seen, direct_no_cpu, direct_filtered;
};
DebugFnTraceState *debug_fn_trace_state(void);

// Emitters: one JSON array each; nothing when file is null.
void debug_server_freeze_dump_wtrace_all_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_wtrace_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_frame_history_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_sio_pc_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_thread_trace_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_restore_trace_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_fn_entry_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_dirty_block_json(FILE *file, unsigned limit);
