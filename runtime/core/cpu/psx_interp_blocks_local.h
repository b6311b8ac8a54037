// The local path of the decoded runs: the steps of the common words with the CPU's
// load-delay bookkeeping, the cycles and the instruction count held in locals. Internal to the
// decoded runs (psx_interp_blocks.cpp).
//
// While no other module can look, a run keeps the CPU's load-delay bookkeeping, the cycles it
// charges and its instruction count in locals, and writes them back before every step that
// may call out (a store off the inline RAM path, any word through the full step) and at its
// end. Cycles go into the batch in one add; a record runs here only while its most cycles
// still fit the batch's fast path, where one add equals the steps' charges one by one. The
// instruction cache is not asked per word: every word of the run hit at entry, and with the
// cache not isolated only a miss can change a tag.
//
// The load-delay slots stay in the CPU but for the one the fetch counts down (`index`), held
// in `count`; `live` has a bit for every other slot below 32 that may be nonzero, so that a
// clear of a slot known to be 0 (most of them) costs no store.
//
// With PGXP active the path runs as its kPgxp instance: each handler runs the CPU hook the
// full step calls, with the same arguments, after the same register or memory write; the
// hooks' plain paths run in place (pgxp_cpu_inline.h). The hooks read none of the fields held
// in locals (only the instruction's operands and PGXP's own state), so nothing is written back
// around them. A steady pass (psx_interp_blocks_loop.h) runs the hooks' steady instance
// (kPgxp == kPgxpSteady) when pgxp_steady holds at its start.
#pragma once
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pgxp_cpu_inline.h"
#include "psx_interp_blocks_records.h"
#include "psx_interp_step.h"
#include "psx_loadstore.h"
#include "psx_page_maps.h"
#include "psx_ram_store_fast.h"
#include "psx_stall.h"
#include "psx_syscall.h"
#include "psx_timed_load.h"

namespace interp_blocks {

// kPgxp of the local path: 0 PGXP off, 1 active, kPgxpSteady active with pgxp_steady holding.
constexpr int kPgxpSteady = 2;

struct LocalTiming {
    uint32_t index, count, live, pending, latency, last;
    uint32_t room;       // cycles still fitting the batch's fast path (0: every record in full)
    uint32_t budget;     // room when the fields were read
    uint32_t batch;      // the batch then, and its limit (for a batch opened from 0, the one it takes)
    uint32_t limit;
    const void *from;    // the record the count starts at
    bool loads;          // main-RAM loads can take the local path
    uint32_t calm;       // LocalCalm
};

// What a timing step of the local fields has to do. Calm fields: no slot but the fetch's may be
// nonzero, no load in flight and its retirement already recorded (last 0x20, slot 0x20 holding
// the latency). kQuiet: calm with the fetch's slot 0 too, so a step only charges its fetch's
// cycle; kCounting: calm with the fetch's slot counting down. kLoaded: a main-RAM load issued
// from calm fields, every slot 0 and the index at 0; kRetiring: the step after it, the load
// retired into the fetch's slot, every other slot 0. kBusy: none of these.
enum LocalCalm : uint32_t { kQuiet, kCounting, kLoaded, kRetiring, kBusy };

// The calm of the local fields as they are.
__attribute__((always_inline)) inline uint32_t fields_calm(const uint8_t *ld, const LocalTiming &t) {
    if (t.live != 0 || t.pending != 0x20 || t.last != 0x20 || ld[0x20] != (uint8_t)t.latency) return kBusy;
    return t.count == 0 ? kQuiet : kCounting;
}

// Bit k set for every nonzero byte k of the 32 slots.
__attribute__((always_inline)) inline uint32_t nonzero_slots(const uint8_t *ld) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ld));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ld + 16));
    const uint32_t zeros = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(lo, zero)) |
                           ((uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(hi, zero)) << 16);
    return ~zeros;
#else
    uint32_t m = 0;
    for (uint32_t k = 0; k < 32; k++) m |= (uint32_t)(ld[k] != 0) << k;
    return m;
#endif
}

// The room of the batch the next charge opens: its limit is the distance to the deadline, at
// most 64 (none while the deadline is reached or charges are deferred).
__attribute__((always_inline)) inline void new_batch_room(LocalTiming &t) {
    if ((int32_t)g_psx_cyc_bb_defer <= 0 && psx_cycle_count < psx_next_service_cycle) {
        uint64_t dist = psx_next_service_cycle - psx_cycle_count;
        t.limit = dist < 64 ? (uint32_t)dist : 64;
        t.room = t.limit - 1;
    }
}

// The batch's room, counting from record `from`, with the fields in the locals as the CPU
// holds them (read by timing_in, or just written back); icache, kPgxp and kEntry as for
// timing_in. kLoop: where the modes, t.loads and the fields' ranges are as the last read of the
// fields found them (a loop of one run's next pass, or the run a transfer went on into: only the
// local path and the safe point's fast path ran in between).
template <bool kPgxp, bool kEntry = false, bool kLoop = false>
__attribute__((always_inline)) inline void timing_cycles_in(CPUState *cpu, LocalTiming &t, int32_t icache,
                                                            const void *from) {
    t.from = from;
    t.room = 0;
    t.budget = 0;
    t.limit = 0;
    t.batch = g_psx_cyc_batch;
    if (!kLoop) t.loads = g_psx_load_delay > 0 && (g_ls_mode | g_ds_recording | g_ram_read_watch_active) == 0;
    if (!kEntry) {
        const uint32_t pgxp = kPgxp ? 0 : (uint32_t)g_pgxp_active;
        if ((g_psx_clock_slow | (uint32_t)psx_in_device_service | pgxp) != 0) return;
        if (g_psx_icache.active != icache || (cpu->cop0[PSX_COP0_SR] & 0x10000u)) return;
    }
    // Outside the model's ranges: every step in full.
    if (!kLoop && (t.index > 0x1F || t.pending > 0x20)) return;
    if (t.batch != 0) {
        // psx_cyc_charge adds to an open batch while the sum stays below the limit.
        t.limit = g_psx_cyc_batch_limit;
        if ((uint64_t)t.batch + 1 < t.limit) t.room = t.limit - 1 - t.batch;
    } else {
        new_batch_room(t);
    }
    t.budget = t.room;
}

// Reads the fields and the batch's room, counting from record `from`. `icache`: the cache
// model at entry, when every word of the run hit. kEntry: at the run's entry, where
// local_path_open has just tested the modes and the cache. kPgxp: the instance that calls the
// PGXP hooks, which may run whatever the PGXP flag.
template <bool kPgxp, bool kEntry = false>
__attribute__((always_inline)) inline void timing_in(CPUState *cpu, LocalTiming &t, int32_t icache, const void *from) {
    const uint8_t *ld = cpu->load_delay;
    t.index = cpu->load_delay_index;
    t.pending = cpu->pending_load_reg;
    t.latency = cpu->pending_load_latency;
    t.last = cpu->last_load_reg;
    t.count = ld[t.index & 0x1F];
    t.live = nonzero_slots(ld) & ~(1u << (t.index & 0x1F));
    t.calm = fields_calm(ld, t);
    timing_cycles_in<kPgxp, kEntry>(cpu, t, icache, from);
}

// Writes the load-delay fields back.
__attribute__((always_inline)) inline void timing_fields_out(CPUState *cpu, const LocalTiming &t) {
    cpu->load_delay[t.index & 0x1F] = (uint8_t)t.count;
    cpu->load_delay_index = (uint8_t)t.index;
    cpu->pending_load_reg = (uint8_t)t.pending;
    cpu->pending_load_latency = t.latency;
    cpu->last_load_reg = (uint8_t)t.last;
}

// Adds the cycles charged since the room was read to the batch (t.limit is the limit of the
// batch they go into, an open one's as it was read).
__attribute__((always_inline)) inline void timing_cycles_out(const LocalTiming &t) {
    uint32_t cycles = t.budget - t.room;
    if (cycles) {
        g_psx_cyc_batch_limit = t.limit;
        g_psx_cyc_batch = t.batch + cycles;
    }
}

// Writes the fields and the cycles back; the records from t.from up to `at` count as run.
__attribute__((always_inline)) inline void timing_out(CPUState *cpu, const LocalTiming &t, const void *at) {
    timing_fields_out(cpu, t);
    timing_cycles_out(t);
    g_dirty_ram_insns_run += (uint64_t)((const Rec *)at - (const Rec *)t.from);
}

// The fold of pending charges (psx_fold_pending_charges) on the local fields, then `extra`
// cycles charged at once: the batch and the cycles charged since the room was read go into
// the count, and the room is read again for a batch opened from 0. The room kept the sum
// short of the deadline; the caller has checked that the extra cycles keep it short too.
__attribute__((always_inline)) inline void fold_local(LocalTiming &t, uint32_t extra) {
    const uint32_t pending = t.batch + (t.budget - t.room);
    if (pending) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    psx_cycle_count += pending + extra;
    t.batch = 0;
    t.room = 0;
    t.limit = 0;
    new_batch_room(t);
    t.budget = t.room;
}

// The fetch of psx_helper_fetch: the selected countdown, else a cycle.
__attribute__((always_inline)) inline void fetch_local(LocalTiming &t) {
    const uint32_t z = t.count == 0;
    t.room -= z;
    t.count -= z ^ 1;
}

// Clears the slots of `mask` (below 32).
__attribute__((always_inline)) inline void clear_slots(uint8_t *ld, LocalTiming &t, uint32_t mask) {
    if ((mask >> t.index) & 1) t.count = 0;
    uint32_t hit = mask & t.live;
    if (__builtin_expect(hit != 0, 0)) {
        t.live &= ~hit;
        do {
            ld[__builtin_ctz(hit)] = 0;
            hit &= hit - 1;
        } while (hit);
    }
}

// Slot k (below 32) set to v.
__attribute__((always_inline)) inline void set_slot(uint8_t *ld, LocalTiming &t, uint32_t k, uint32_t v) {
    if (k == t.index) {
        t.count = v & 0xFF;
    } else {
        ld[k] = (uint8_t)v;
        if (v & 0xFF) t.live |= 1u << k;
        else t.live &= ~(1u << k);
    }
}

// The fetch's index moves to n.
__attribute__((always_inline)) inline void move_index(uint8_t *ld, LocalTiming &t, uint32_t n) {
    if (n == t.index) return;
    ld[t.index] = (uint8_t)t.count;
    if (t.count) t.live |= 1u << t.index;
    t.count = ld[n];
    t.live &= ~(1u << n);
    t.index = n;
}

// timing_step_fields on the local fields. Calm fields stay calm: of the slots it clears only
// the fetch's may be nonzero, and the retirement writes what its fields hold.
__attribute__((always_inline)) inline void timing_local(uint8_t *ld, LocalTiming &t, uint32_t clear) {
    if (__builtin_expect(t.calm == kQuiet, 1)) {
        t.room -= 1;
        return;
    }
    if (t.calm == kCounting) {
        t.count--;
        if ((clear >> t.index) & 1) t.count = 0;
        if (t.count == 0) t.calm = kQuiet;
        return;
    }
    if (t.calm == kLoaded) {
        // The fetch charges its cycle, the clears find every slot 0 (none names slot 0) and the
        // load retires into its register's slot, which the fetch selects from now on.
        const uint32_t p = t.pending;
        t.room -= 1;
        if (p != 0) {
            ld[0] = 0;   // the fetch's slot is written back when the index moves on
            t.index = p;
        }
        t.count = t.latency & 0xFF;
        t.last = p;
        t.pending = 0x20;
        t.calm = kRetiring;
        return;
    }
    if (t.calm == kRetiring) {
        fetch_local(t);
        if ((clear >> t.index) & 1) t.count = 0;
        ld[0x20] = (uint8_t)t.latency;
        t.last = 0x20;
        t.calm = t.count == 0 ? kQuiet : kCounting;
        return;
    }
    fetch_local(t);
    clear_slots(ld, t, clear);
    const uint32_t p = t.pending;
    if (__builtin_expect(p >= 0x20, 1)) {
        ld[0x20] = (uint8_t)t.latency;
        t.last = 0x20;
        t.calm = t.live != 0 || p != 0x20 ? kBusy : t.count == 0 ? kQuiet : kCounting;
        return;
    }
    set_slot(ld, t, p, t.latency);
    t.last = p;
    move_index(ld, t, t.index | p);
    t.pending = 0x20;
}

// ram_load_timing on the local fields (the load-delay model is on); returns the load's own
// charge, taken from the room after the fetch's.
__attribute__((always_inline)) inline uint32_t ram_load_local(uint8_t *ld, LocalTiming &t, uint32_t rs, uint32_t rt) {
    if (__builtin_expect(t.calm <= kCounting, 1)) {
        // With no load in flight only the fetch's slot can be nonzero, and the clears end with
        // every slot 0 and the index at 0.
        t.room -= (t.calm == kQuiet) + 7;
        if (t.index != 0) ld[t.index] = 0;
        t.index = 0;
        t.count = 0;
        t.latency = 5;
        t.pending = rt;
        t.calm = kLoaded;
        return 7;
    }
    fetch_local(t);
    clear_slots(ld, t, (1u << rs) & ~1u);
    uint32_t x = t.pending;
    if (x == rt) x = 0;
    if (x < 0x20) set_slot(ld, t, x, t.latency);
    else ld[0x20] = (uint8_t)t.latency;
    t.last = x;
    clear_slots(ld, t, 1u << ((x & 0x1F) | t.index));
    move_index(ld, t, 0);
    t.latency = 5;
    const uint32_t n = x == PSX_LOAD_REG_NONE ? 7 : 5;
    t.room -= n;
    t.pending = rt;
    t.calm = kBusy;
    return n;
}

// L_FULL: the record and the rest of the run take the full step; L_STEP: the record alone.
enum LocalOutcome { L_DONE, L_STORED, L_FULL, L_STEP };

// A main-RAM load of the local path at this address, aligned to `align` bytes.
__attribute__((always_inline)) inline bool local_load_ok(const LocalTiming &t, uint32_t address, uint32_t align) {
    return t.loads && (address & (align - 1)) == 0 && address < 0xC0000000u && (address & 0x1F800000u) == 0;
}

// A byte load of the local path: psx_cyc_load_byte reads RAM directly, with no extra cycles
// for polls.
__attribute__((always_inline)) inline bool byte_load_ok(const LocalTiming &t, uint32_t address) {
    return local_load_ok(t, address, 1) && (g_ram_read_watch_active | g_psx_poll_proof) == 0 && g_dma_exec_depth <= 0;
}

// Whether a load or store record at this address can take the local path (any other kind can).
__attribute__((always_inline)) inline bool memory_local_ok(const LocalTiming &t, uint32_t kind, uint32_t address) {
    switch (kind) {
    case K_LW: return local_load_ok(t, address, 4);
    case K_LH: case K_LHU: return local_load_ok(t, address, 2);
    case K_SW: return (address & 3) == 0;
    case K_SH: return (address & 1) == 0;
    default: return true;
    }
}

// A store of the local path: the bus's callback with its RAM store inline, else the CPU's
// callback with the fields written back before it.
template <int W>
__attribute__((always_inline)) inline LocalOutcome store_local(CPUState *cpu, const LocalTiming &t, uint32_t address,
                                                               uint32_t value, const void *at) {
    PsxWriteFn const fn = W == 4 ? cpu->write_word : W == 2 ? cpu->write_half : cpu->write_byte;
    PsxWriteFn const bus = W == 4 ? psx_write_word : W == 2 ? psx_write_half : psx_write_byte;
    if (fn == bus && bus_ram_store_fast<W>(address, value)) return L_DONE;
    timing_out(cpu, t, at);
    fn(address, value);
    cpu->gpr[0] = 0;
    return L_STORED;
}

// store_local's inline RAM store alone: L_FULL, with nothing done, where it would call out.
template <int W>
__attribute__((always_inline)) inline LocalOutcome store_inline(CPUState *cpu, uint32_t address, uint32_t value) {
    PsxWriteFn const fn = W == 4 ? cpu->write_word : W == 2 ? cpu->write_half : cpu->write_byte;
    PsxWriteFn const bus = W == 4 ? psx_write_word : W == 2 ? psx_write_half : psx_write_byte;
    return fn == bus && bus_ram_store_fast<W>(address, value) ? L_DONE : L_FULL;
}

// The fields of an ALU record's word that PGXP's plain paths read (pgxp_alu_plain), from its
// kind and its immediate: the function field, the shift amount and the major opcode are then
// constants where the hook inlines.
template <int K>
__attribute__((always_inline)) inline uint32_t pgxp_form(uint32_t imm) {
    switch (K) {
    case K_ADDU: return 0x21;
    case K_SUBU: return 0x23;
    case K_SLL: return 0x00 | (imm & 31) << 6;
    case K_SRL: return 0x02 | (imm & 31) << 6;
    case K_SRA: return 0x03 | (imm & 31) << 6;
    case K_SLLV: return 0x04;
    case K_SRLV: return 0x06;
    case K_SRAV: return 0x07;
    case K_ANDI: return 0x0Cu << 26;
    case K_ORI: return 0x0Du << 26 | (imm & 0xFFFF);
    case K_XORI: return 0x0Eu << 26;
    default: return 0;
    }
}

// One straight-line record of kind K (ALU, NOP, loads, stores, multiply/divide, SYSCALL) on
// the local path. L_FULL and L_STEP: nothing was done and the record takes the full step
// (L_FULL: the rest of the run with it); L_STORED: its store went through the write callback,
// with the fields written back before it (records from t.from up to `at` counted).
// kPgxp: the PGXP hook of the full step follows the write (the word 0 of a delay slot has none).
// !kTimed: the record's timing step is left out (a steady pass charges it in one sum), and a
// store the inline RAM path refuses returns L_FULL having done nothing. Such a pass of the kPgxp
// instance starts only while PGXP is active and calls nothing that could change that, so its
// hooks skip the flag.
template <int K, int kPgxp, bool kTimed = true>
__attribute__((always_inline)) inline LocalOutcome exec_kind(CPUState *cpu, LocalTiming &t, const Rec &x, uint32_t pc,
                                                             const void *at) {
    using namespace interp_step;
    constexpr bool kActive = !kTimed, kSteady = kPgxp == kPgxpSteady;
    uint32_t *g = cpu->gpr;
    uint8_t *ld = cpu->load_delay;
    if constexpr (K == K_LW) {
        const uint32_t rs = x.rs, rt = x.rt, address = g[rs] + x.imm;
        if (!local_load_ok(t, address, 4)) return L_FULL;
        if (kTimed) ram_load_local(ld, t, rs, rt);
        const uint32_t v = rd32(interp_ram() + (address & g_psx_ram_mask & 0x1FFFFFFCu));
        // The steady hook reads no guest register: it goes first, where the address's RAM
        // offset is still at hand.
        if (kSteady) pgxp_load_word_decoded<kActive, kSteady>(cpu, x.word, rt, address, v);
        g[rt] = v;
        g[0] = 0;
        if (kPgxp && !kSteady) pgxp_load_word_decoded<kActive, kSteady>(cpu, x.word, rt, address, v);   // no hook for rt 0
        return L_DONE;
    } else if constexpr (K == K_SW) {
        const uint32_t address = g[x.rs] + x.imm;
        if (address & 3) return L_FULL;
        const uint32_t rt = x.rt, v = g[rt];
        if (kTimed) timing_local(ld, t, x.clear);
        g_debug_last_store_pc = pc;
        const LocalOutcome o = kTimed ? store_local<4>(cpu, t, address, v, at) : store_inline<4>(cpu, address, v);
        if (!kTimed && o != L_DONE) return o;
        // Untimed, the inline RAM path took the store.
        if (kPgxp) pgxp_store_word_decoded<kActive, !kTimed, kSteady>(cpu, x.word, rt, address, kTimed ? g[rt] : v);
        return o;
    } else if constexpr (K == K_LH || K == K_LHU) {
        const uint32_t rs = x.rs, rt = x.rt, address = g[rs] + x.imm;
        if (!local_load_ok(t, address, 2)) return L_FULL;
        if (kTimed) ram_load_local(ld, t, rs, rt);
        const uint32_t v = rd16(interp_ram() + (address & g_psx_ram_mask & 0x1FFFFFFFu));
        g[rt] = K == K_LH ? (uint32_t)(int32_t)(int16_t)v : v;
        g[0] = 0;
        if (kPgxp) psx_pgxp_load(cpu, x.word, address, g[rt]);
        return L_DONE;
    } else if constexpr (K == K_SB || K == K_SH) {
        const uint32_t address = g[x.rs] + x.imm;
        if (K == K_SH && (address & 1)) return L_FULL;
        const uint32_t rt = x.rt;
        if (kTimed) timing_local(ld, t, x.clear);
        g_debug_last_store_pc = pc;
        const LocalOutcome o = !kTimed ? store_inline<K == K_SB ? 1 : 2>(cpu, address, g[rt] & (K == K_SB ? 0xFFu : 0xFFFFu))
                               : K == K_SB ? store_local<1>(cpu, t, address, g[rt] & 0xFFu, at)
                                           : store_local<2>(cpu, t, address, g[rt] & 0xFFFFu, at);
        if (!kTimed && o != L_DONE) return o;
        if (kPgxp) psx_pgxp_store(cpu, x.word, address, g[rt] & (K == K_SB ? 0xFFu : 0xFFFFu));
        return o;
    } else if constexpr (K == K_LB || K == K_LBU) {
        const uint32_t rs = x.rs, rt = x.rt, address = g[rs] + x.imm;
        if (!byte_load_ok(t, address)) return L_FULL;
        // The timed load's own charge is charged at once, with the batch folded in.
        const uint32_t n = ram_load_local(ld, t, rs, rt);
        t.room += n;
        fold_local(t, n);
        const uint32_t v = interp_ram()[address & g_psx_ram_mask & 0x1FFFFFFFu];
        g[rt] = K == K_LB ? (uint32_t)(int32_t)(int8_t)v : v;
        g[0] = 0;
        if (kPgxp) psx_pgxp_load(cpu, x.word, address, g[rt]);
        return L_DONE;
    } else if constexpr (K == K_SWL || K == K_SWR) {
        // The merge's read: the bus's own callback on a page it reads directly.
        const uint32_t address = g[x.rs] + x.imm, aligned = address & ~3u;
        if (cpu->read_word != psx_read_word || g_psx_load_word_fast_map[aligned >> 12] == 0) return L_FULL;
        const uint32_t rt = x.rt;
        timing_local(ld, t, x.clear);
        g_debug_last_store_pc = pc;
        const uint32_t m = rd32(interp_ram() + (aligned & g_psx_ram_mask));
        const uint32_t v = K == K_SWL ? merge_swl(m, g[rt], address & 3) : merge_swr(m, g[rt], address & 3);
        const LocalOutcome o = store_local<4>(cpu, t, aligned, v, at);
        if (kPgxp) psx_pgxp_store(cpu, x.word, address, g[rt]);
        return o;
    } else if constexpr (K >= K_MULT && K <= K_DIVU) {
        const uint32_t a = g[x.rs], b = g[x.rt];
        timing_local(ld, t, x.clear);
        const uint32_t latency = muldiv_result(cpu, 0x18 + (K - K_MULT), a, b);
        fold_local(t, 0);   // psx_muldiv_set
        cpu->hilo_ready_cycle = psx_cycle_count + latency;
        if (kPgxp) pgxp_special(cpu, x.word, a, b);
        return L_DONE;
    } else if constexpr (K == K_MFHI || K == K_MFLO) {
        // A stall ends at the unit's ready cycle, which must come before the deadline.
        if (cpu->hilo_ready_cycle >= psx_next_service_cycle) return L_STEP;
        const uint32_t a = g[x.rs], b = g[x.rt];
        timing_local(ld, t, x.clear);
        // psx_muldiv_stall: the stall elapses a countdown of the fetch's slot.
        const uint64_t now = psx_cycle_count + t.batch + (t.budget - t.room);
        const uint64_t ready = cpu->hilo_ready_cycle;
        uint32_t stall = 0;
        if (ready == now + 1) {
            cpu->hilo_ready_cycle = now;
        } else if (ready > now) {
            stall = (uint32_t)(ready - now);
            t.count = stall >= t.count ? 0 : t.count - stall;
            if (t.calm == kCounting && t.count == 0) t.calm = kQuiet;
        }
        fold_local(t, stall);
        g[x.rd] = K == K_MFHI ? cpu->hi : cpu->lo;
        g[0] = 0;
        if (kPgxp) pgxp_special(cpu, x.word, a, b);
        return L_DONE;
    } else if constexpr (K == K_MTHI || K == K_MTLO) {
        const uint32_t a = g[x.rs], b = g[x.rt];
        timing_local(ld, t, x.clear);
        if (K == K_MTHI) cpu->hi = a;
        else cpu->lo = a;
        if (kPgxp) pgxp_special(cpu, x.word, a, b);
        return L_DONE;
    } else if constexpr (K == K_SYSCALL) {
        // The critical-section services in place (the full step sets pc to the SYSCALL's before
        // them, and they set it to 0); they read and write nothing the locals hold. Any other
        // code takes the full step.
        if (g[R_A0] - 1u > 1u) return L_STEP;
        timing_local(ld, t, x.clear);
        psx_syscall_critical_section(cpu);
        return L_DONE;
    } else if constexpr (K == K_NOP) {
        if (kTimed) timing_local(ld, t, x.clear);
        return L_DONE;
    } else if constexpr (K >= K_ADDIU && K <= K_LUI) {
        const uint32_t a = g[x.rs], rt = x.rt, imm = x.imm;
        if (kTimed) timing_local(ld, t, x.clear);
        uint32_t v;
        switch (K) {
        case K_ADDIU: v = a + imm; break;
        case K_SLTI: v = (int32_t)a < (int32_t)imm; break;
        case K_SLTIU: v = a < imm; break;
        case K_ANDI: v = a & imm; break;
        case K_ORI: v = a | imm; break;
        case K_XORI: v = a ^ imm; break;
        default: v = imm; break;
        }
        g[rt] = v;
        g[0] = 0;
        if (kPgxp) {
            // The full step's immediate hook: ADDIU and the logical forms name their operands.
            // The result is v (the hook ignores a destination 0).
            const uint32_t r = v, f = pgxp_form<K>(imm), rs = x.rs;
            const uint32_t *w = &x.word;
            if (K == K_ADDIU) pgxp_alu_decoded<PGXP_ALU_ADD_IMM, kActive, kSteady>(f, w, rs, rt, x.rd, r, a, imm);
            else if (K == K_SLTI || K == K_SLTIU) pgxp_alu_decoded<PGXP_ALU_SET_IMM, kActive, kSteady>(f, w, rs, rt, x.rd, r, 0, 0);
            else if (K == K_LUI) pgxp_alu_decoded<PGXP_ALU_LUI, kActive, kSteady>(f, w, rs, rt, x.rd, r, 0, 0);
            else pgxp_alu_decoded<PGXP_ALU_LOGIC_IMM, kActive, kSteady>(f, w, rs, rt, x.rd, r, a, imm);
        }
        return L_DONE;
    } else if constexpr (K >= K_ADDU && K <= K_SRAV) {
        const uint32_t a = g[x.rs], b = g[x.rt], rd = x.rd, imm = x.imm;
        if (kTimed) timing_local(ld, t, x.clear);
        uint32_t v;
        switch (K) {
        case K_ADDU: v = a + b; break;
        case K_SUBU: v = a - b; break;
        case K_AND: v = a & b; break;
        case K_OR: v = a | b; break;
        case K_XOR: v = a ^ b; break;
        case K_NOR: v = ~(a | b); break;
        case K_SLT: v = (int32_t)a < (int32_t)b; break;
        case K_SLTU: v = a < b; break;
        case K_SLL: v = b << imm; break;
        case K_SRL: v = b >> imm; break;
        case K_SRA: v = (uint32_t)((int32_t)b >> imm); break;
        case K_SLLV: v = b << (a & 31); break;
        case K_SRLV: v = b >> (a & 31); break;
        default: v = (uint32_t)((int32_t)b >> (a & 31)); break;
        }
        g[rd] = v;
        g[0] = 0;
        if (kPgxp) {
            // The full step's SPECIAL hook: shifts report rt and the amount, comparisons nothing;
            // the result is v (the hook ignores a destination 0).
            const uint32_t r = v, f = pgxp_form<K>(imm), rs = x.rs, rt = x.rt;
            const uint32_t *w = &x.word;
            if (K == K_SLL || K == K_SRL || K == K_SRA) pgxp_alu_decoded<PGXP_ALU_SHIFT, kActive, kSteady>(f, w, rs, rt, rd, r, b, imm);
            else if (K == K_SLLV || K == K_SRLV || K == K_SRAV) pgxp_alu_decoded<PGXP_ALU_SHIFT, kActive, kSteady>(f, w, rs, rt, rd, r, b, a);
            else if (K == K_SLT || K == K_SLTU) pgxp_alu_decoded<PGXP_ALU_SET, kActive, kSteady>(f, w, rs, rt, rd, r, 0, 0);
            else if (K == K_ADDU || K == K_SUBU) pgxp_alu_decoded<PGXP_ALU_ADD, kActive, kSteady>(f, w, rs, rt, rd, r, a, b);
            else if (K == K_OR) pgxp_alu_decoded<PGXP_ALU_OR, kActive, kSteady>(f, w, rs, rt, rd, r, a, b);
            else pgxp_alu_decoded<PGXP_ALU_LOGIC, kActive, kSteady>(f, w, rs, rt, rd, r, a, b);
        }
        return L_DONE;
    } else {
        return L_FULL;
    }
}

// exec_kind for a kind known only at run time (a delay slot, a steady pass).
template <int kPgxp, bool kTimed = true>
__attribute__((always_inline)) inline LocalOutcome exec_local(CPUState *cpu, LocalTiming &t, const Rec &x, uint32_t pc,
                                                              const void *at) {
    switch (x.kind) {
#define PSX_KIND(K) case K: return exec_kind<K, kPgxp, kTimed>(cpu, t, x, pc, at);
        PSX_KIND(K_ADDU) PSX_KIND(K_SUBU) PSX_KIND(K_AND) PSX_KIND(K_OR) PSX_KIND(K_XOR) PSX_KIND(K_NOR)
        PSX_KIND(K_SLT) PSX_KIND(K_SLTU) PSX_KIND(K_SLL) PSX_KIND(K_SRL) PSX_KIND(K_SRA) PSX_KIND(K_SLLV)
        PSX_KIND(K_SRLV) PSX_KIND(K_SRAV) PSX_KIND(K_ADDIU) PSX_KIND(K_SLTI) PSX_KIND(K_SLTIU) PSX_KIND(K_ANDI)
        PSX_KIND(K_ORI) PSX_KIND(K_XORI) PSX_KIND(K_LUI) PSX_KIND(K_LW) PSX_KIND(K_SW) PSX_KIND(K_NOP)
        PSX_KIND(K_LH) PSX_KIND(K_LHU) PSX_KIND(K_SB) PSX_KIND(K_SH)
#undef PSX_KIND
    default: return L_FULL;
    }
}

// A timed delay slot, out of line: one copy of the kinds' steps for every transfer kind.
template <int kPgxp>
__attribute__((noinline)) LocalOutcome exec_slot(CPUState *cpu, LocalTiming &t, const Rec &x, uint32_t pc,
                                                 const void *at) {
    return exec_local<kPgxp>(cpu, t, x, pc, at);
}

// Whether the delay slot of a decoded transfer can run on the local path once the transfer's
// own step has run (a link writes r31 first).
__attribute__((always_inline)) inline bool slot_local_ok(const CPUState *cpu, const LocalTiming &t, const Rec &x,
                                                         const Rec &slot, uint32_t pc) {
    if (slot.kind < K_LW || slot.kind > K_SH) return true;
    const bool link = x.kind == K_BLTZAL || x.kind == K_BGEZAL || x.kind == K_JAL;
    const uint32_t base = link && slot.rs == 31 ? pc + 8 : cpu->gpr[slot.rs];
    return memory_local_ok(t, slot.kind, base + slot.imm);
}

// A final transfer of kind K with its decoded delay slot on the local path (exec_branch's
// steps; for K_JAL up to the call's resolution, cpu->pc the target). False: nothing was done.
// *stored: the slot's store went through the write callback. `to`: the continuation, as
// cpu->pc holds it.
// !kTimed: as exec_kind's, for a transfer that links no register; false also when the slot's
// store would call out.
template <int K, int kPgxp, bool kTimed = true>
__attribute__((always_inline)) inline bool exec_branch_local(CPUState *cpu, LocalTiming &t, const Rec &x, const Rec &slot,
                                                             uint32_t pc, const void *at, bool *stored, uint32_t &to) {
    uint32_t *g = cpu->gpr;
    const uint32_t a = g[x.rs];
    uint32_t target = pc + 4 + (x.imm << 2);
    bool taken;
    switch (K) {
    case K_BEQ: taken = a == g[x.rt]; break;
    case K_BNE: taken = a != g[x.rt]; break;
    case K_BLEZ: taken = (int32_t)a <= 0; break;
    case K_BGTZ: taken = (int32_t)a > 0; break;
    case K_BLTZ: case K_BLTZAL: taken = (int32_t)a < 0; break;
    case K_BGEZ: case K_BGEZAL: taken = (int32_t)a >= 0; break;
    case K_J: case K_JAL:
        taken = true;
        target = x.imm;
        break;
    default:   // K_JR
        if (a & 3) return false;   // the address error's exception takes the full step
        taken = true;
        target = a;
        break;
    }
    if (!slot_local_ok(cpu, t, x, slot, pc)) return false;
    if (kTimed) timing_local(cpu->load_delay, t, x.clear);
    if (K == K_BLTZAL || K == K_BGEZAL || K == K_JAL) g[31] = pc + 8;
    if (slot.kind == K_NOP) {
        if (kTimed) timing_local(cpu->load_delay, t, 0);   // the usual slot
    } else if (kTimed) {
        *stored = exec_slot<kPgxp>(cpu, t, slot, pc + 4, at) == L_STORED;
    } else if (exec_local<kPgxp, false>(cpu, t, slot, pc + 4, at) != L_DONE) {
        return false;
    }
    to = taken ? target : pc + 8;
    cpu->pc = to;
    return true;
}

}  // namespace interp_blocks
