// Runtime helpers of translated code: direct main-RAM loads and stores, cycle charging with its
// batch, the flush and function-exit bookkeeping, unaligned load/store merges, the
// per-instruction step of the load-delay model, and repeated blocks (a loop's iterations run
// at once while nothing can observe the clock or the safe point between them).
//
// Everything here is `static inline`: each generated file, hand-written translated function and
// runtime file that includes this header gets private copies that the compiler can inline and
// specialise for constant arguments. Main thread only; no state of its own.
//
// Batch invariant: while g_psx_cyc_batch is non-zero, psx_cycle_count + batch stays below
// psx_next_service_cycle and below g_psx_cyc_batch_limit (<= 64), so batching never hides a
// device deadline. While g_psx_cyc_bb_defer > 0 step charges stay batched without the limit
// test until the next block end.
//
// This header stands on its own and does not include psx_clock.h: the clock declares
// out-of-line functions under some of the same names.
#pragma once
#include <cassert>
#include <cstdint>
#include <cstring>

#include "cpu_state.h"
#include "dma.h"
#include "psx_cycle_freeze.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_hot_flags.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"
#include "psx_native_guard.h"
#include "psx_page_maps.h"
#include "psx_ram_store_fast.h"
#include "psx_stall.h"
#include "psx_trace_facts.h"
#include "psx_translated_shape.h"

extern "C" {
// Guest clock (owned by the clock module).
extern uint64_t psx_cycle_count;
extern uint64_t psx_next_service_cycle;
extern int32_t psx_in_device_service;
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
extern uint32_t *g_psx_cyc_local_acc;
extern uint32_t g_psx_cyc_bb_defer;
extern uint32_t g_event_step_conservative;
void psx_devices_service_to_now(void);
void psx_advance_cycles_slow(uint32_t n);

// Guest cycle scale: scaled step charges may be batched while set.
extern uint32_t g_psx_gcs_batch;

// Load-delay model switch (-1 until read) and the timed loads (psx_timed_load.h).
extern int g_psx_load_delay;
int psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState *ctx, uint32_t address, uint32_t dest, uint32_t src_mask);
}  // extern "C"

// ---- charging -------------------------------------------------------------------------

// The clock's charge rule for one amount.
static inline void psx_helper_charge_rule(uint32_t m) {
    if (g_ls_replay_active || g_event_step_conservative) {
        psx_advance_cycles_slow(m);
        return;
    }
    psx_cycle_count += m;
    // The deadline first: the service flag only matters once it is reached.
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

// Empties the batch into the amount m and charges the sum.
static inline void psx_helper_fold_and_charge(uint32_t m) {
    uint32_t b = g_psx_cyc_batch;
    if (b == 0) {
        psx_helper_charge_rule(m);
        return;
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    uint32_t s = b + m;
    if (s >= b) {
        psx_helper_charge_rule(s);
        return;
    }
    psx_cycle_count += b;   // the sum overflows 32 bits: the old batch goes first
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
    psx_helper_charge_rule(m);
}

// Scales n by the guest cycle scale, keeping the 16-bit remainder.
static inline uint32_t psx_helper_scale(uint32_t n) {
    uint64_t t = (uint64_t)n * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = (uint32_t)(t & 0xFFFF);
    return (uint32_t)(t >> 16);
}

// The plain charge (no mode in g_psx_clock_slow, no batch): add and service at the deadline.
static inline void psx_helper_charge_plain(uint32_t n) {
    uint64_t c = psx_cycle_count + n;
    psx_cycle_count = c;
    if (__builtin_expect(c >= psx_next_service_cycle, 0) && !psx_in_device_service) psx_devices_service_to_now();
}

// Block charge: scaled, batch folded in, charged at once (a charge of 0 still services a
// deadline that has passed).
static inline void psx_cpu_charge(uint32_t n) {
    assert(psx_hot_flags_consistent());
    if (__builtin_expect((g_psx_clock_slow | g_psx_cyc_batch) == 0, 1)) {
        psx_helper_charge_plain(n);
        return;
    }
    if (g_psx_gcs_recip_q16 != 0x10000) {
        n = psx_helper_scale(n);
        if (n == 0) return;
    }
    psx_helper_fold_and_charge(n);
}

// A block start of n instructions at address charged `charge`: the precise slicer may run the
// block instead (true: it ran), else the block charge. With precise slicing off, no clock mode
// and nothing batched (one test) that is the plain charge; the rest is out of line.
__attribute__((noinline)) static inline bool psx_block_start_slow(CPUState *cpu, uint32_t address, uint32_t n,
                                                                  uint32_t charge) {
    if (g_psx_precise_slice && psx_slice_block_impl(cpu, address, n, 0)) return true;
    psx_cpu_charge(charge);
    return false;
}
__attribute__((always_inline)) static inline bool psx_block_start(CPUState *cpu, uint32_t address, uint32_t n,
                                                                  uint32_t charge) {
    if (__builtin_expect(((uint32_t)g_psx_precise_slice | g_psx_clock_slow | g_psx_cyc_batch) == 0, 1)) {
        psx_helper_charge_plain(charge);
        return false;
    }
    return psx_block_start_slow(cpu, address, n, charge);
}

// Unscaled charge with the batch folded in.
static inline void psx_advance_cycles(uint32_t n) {
    if (n == 0 && g_psx_cyc_batch == 0) return;
    psx_helper_fold_and_charge(n);
}

// Batched step charge: every case (scaled, replay, conservative stepping, device service,
// local accumulator, a new or full batch).
__attribute__((noinline)) static inline void psx_helper_cyc_charge_full(uint32_t n) {
    if (g_psx_gcs_recip_q16 == 0x10000) {
        if (g_event_step_conservative || g_ls_replay_active) {
            psx_helper_fold_and_charge(n);
            return;
        }
        if (psx_in_device_service) {
            psx_cycle_count += n;
            return;
        }
        if (g_psx_cyc_local_acc) {
            uint32_t *acc = g_psx_cyc_local_acc;
            uint32_t s = *acc + n;
            if (s >= *acc && s <= 0x0FFFFFFFu) {
                *acc = s;
                return;
            }
            uint32_t old = *acc;
            *acc = 0;
            g_psx_cyc_local_acc = nullptr;
            psx_helper_fold_and_charge(old);
            psx_set_cyc_local_acc(acc);
            *acc = n;
            return;
        }
        uint32_t b = g_psx_cyc_batch;
        uint32_t s = b + n;
        if (s < b) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            psx_cycle_count += b;
            if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
            psx_helper_charge_rule(n);
            return;
        }
        if ((int32_t)g_psx_cyc_bb_defer > 0) {
            g_psx_cyc_batch = s;
            return;
        }
        if (b != 0) {
            if (s < g_psx_cyc_batch_limit) {
                g_psx_cyc_batch = s;
                return;
            }
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            psx_cycle_count += s;
            if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
            return;
        }
        uint64_t now = psx_cycle_count;
        uint64_t d = psx_next_service_cycle;
        if (now >= d) {
            g_psx_cyc_batch_limit = 1;
            psx_cycle_count += s;
            psx_devices_service_to_now();
            return;
        }
        uint64_t dist = d - now;
        g_psx_cyc_batch_limit = dist < 64 ? (uint32_t)dist : 64;
        if (s < g_psx_cyc_batch_limit) {
            g_psx_cyc_batch = s;
            return;
        }
        psx_cycle_count += s;
        if (psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        return;
    }

    if (!g_psx_gcs_batch) {
        psx_cpu_charge(n);
        return;
    }
    uint32_t m = psx_helper_scale(n);
    if (m == 0) return;
    if (g_event_step_conservative || g_ls_replay_active) {
        psx_helper_fold_and_charge(m);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += m;
        return;
    }
    uint32_t b = g_psx_cyc_batch;
    uint32_t s = b + m;
    if (s < b) {
        psx_advance_cycles(m);
        return;
    }
    if (b == 0) {
        uint64_t now = psx_cycle_count;
        uint64_t d = psx_next_service_cycle;
        if (now >= d) {
            g_psx_cyc_batch_limit = 1;
            psx_advance_cycles(m);
            return;
        }
        uint64_t dist = d - now;
        g_psx_cyc_batch_limit = dist < 64 ? (uint32_t)dist : 64;
    }
    if (s < g_psx_cyc_batch_limit) g_psx_cyc_batch = s;
    else psx_advance_cycles(m);
}

// Batched step charge (instruction fetches, main-RAM loads of the load-delay model). The
// common case, an open batch with room at scale 1.0 and no special mode, only adds to the
// batch; with g_psx_cyc_bb_defer above 0 the full rule gives the same result there.
__attribute__((always_inline)) static inline void psx_cyc_charge(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    uint32_t s = b + n;
    // g_psx_clock_slow is 0 only at scale 1.0 without replay, conservative stepping or a local
    // accumulator (psx_hot_flags.h).
    uint32_t modes = g_psx_clock_slow | (uint32_t)psx_in_device_service;
    if (__builtin_expect(modes == 0 && b != 0 && s >= b && s < g_psx_cyc_batch_limit, 1)) {
        g_psx_cyc_batch = s;
        return;
    }
    // A new batch that fits before the deadline: the full rule's opening case.
    if (modes == 0 && b == 0 && (int32_t)g_psx_cyc_bb_defer <= 0 && psx_cycle_count < psx_next_service_cycle) {
        uint64_t dist = psx_next_service_cycle - psx_cycle_count;
        uint32_t limit = dist < 64 ? (uint32_t)dist : 64;
        if (n < limit) {
            g_psx_cyc_batch_limit = limit;
            g_psx_cyc_batch = n;
            return;
        }
    }
    psx_helper_cyc_charge_full(n);
}

// Folds the local accumulator and the batch into the count (no scaling: batched cycles were
// scaled when charged).
static inline void psx_cyc_batch_flush(void) {
    assert(psx_hot_flags_consistent());
    if (__builtin_expect((g_psx_clock_slow | g_psx_cyc_batch) == 0, 1)) return;   // nothing to fold
    uint32_t *acc = g_psx_cyc_local_acc;
    if (acc && *acc != 0) {
        uint32_t v = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr;
        psx_helper_fold_and_charge(v);
        psx_set_cyc_local_acc(acc);
    }
    uint32_t b = g_psx_cyc_batch;
    if (b != 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_helper_charge_rule(b);
    }
}

// Exit bookkeeping of a translated function: leaves one nesting level and flushes at the last.
// The exit of a function the dispatcher called (depth 1) is tested first.
static inline void psx_cyc_bb_defer_end(void) {
    int32_t d = (int32_t)g_psx_cyc_bb_defer;
    if (__builtin_expect(d == 1, 1)) {
        g_psx_cyc_bb_defer = 0;
        psx_cyc_batch_flush();
        return;
    }
    if (d < 0) return;
    if (d > 0) {
        d -= 1;
        g_psx_cyc_bb_defer = (uint32_t)d;
    }
    if (d == 0) psx_cyc_batch_flush();
}

// Nothing batched, no clock or interrupt mode on and nothing pending: a block end's flush has
// nothing to fold and its safe point finishes on fast path B, counted here; true when the
// maintenance polls of that finish are still to run.
__attribute__((always_inline)) static inline bool psx_helper_block_end_quiet(const CPUState *cpu, bool *polls_due) {
    assert(psx_hot_flags_consistent());
    if (__builtin_expect(psx_irq_busy_or_clock(cpu) != 0, 0)) return false;
    g_irq_fast.fast_none++;
    *polls_due = psx_irq_fast_finish_polls_due();
    return true;
}

// A block end's flush and safe point at t (psx_cyc_batch_flush, psx_check_interrupts_at) with
// one test in the common case.
__attribute__((always_inline)) static inline void psx_block_end(CPUState *cpu, uint32_t t) {
    bool polls_due = false;
    if (__builtin_expect(psx_helper_block_end_quiet(cpu, &polls_due), 1)) {
        if (__builtin_expect(polls_due, 0)) psx_check_interrupts_at_slow(cpu, t, 1);
        return;
    }
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, t);
}

// The same for a block end that leaves the function for t, with the exit's safe point
// (psx_check_interrupts_leaving).
__attribute__((always_inline)) static inline void psx_block_exit(CPUState *cpu, uint32_t t) {
    bool polls_due = false;
    if (__builtin_expect(psx_helper_block_end_quiet(cpu, &polls_due), 1)) {
        if (__builtin_expect(polls_due, 0)) {
            psx_check_interrupts_at_slow(cpu, t, 1);
            return;
        }
        psx_irq_note_exit_pass(t);
        return;
    }
    psx_cyc_batch_flush();
    psx_check_interrupts_leaving(cpu, t);
}

// A direct chain's text check of its target (psx_game_text_native_ok), with the site's memo of
// the last pass the dispatcher remembered: it stands while the text guard's clean generation
// and the tables do.
struct PsxChainMemo {
    uint32_t gen, tables_epoch;
};
__attribute__((always_inline)) static inline bool psx_chain_text_ok(uint32_t target, PsxChainMemo *memo) {
    const uint32_t gen = dirty_ram_text_clean_gen_now();
    if (__builtin_expect(gen != 0 && memo->gen == gen && memo->tables_epoch == g_psx_game.tables_epoch, 1)) return true;
    if (!psx_game_text_native_ok(target)) return false;
    if (psx_game_native_row_remembered(target)) *memo = PsxChainMemo{gen, g_psx_game.tables_epoch};
    return true;
}

// ---- direct main-RAM loads -------------------------------------------------------------

// Offset of a direct main-RAM access of `width` bytes, or -1 when the access must go through
// the bus. g_psx_ram always points at main RAM, the bus's array: the direct accesses read the
// array itself (never null), and the mask, below 0x800000, keeps the offset inside the window.
static inline int64_t psx_helper_span_offset(uint32_t address, uint32_t width) {
    if (address > 0xBFFFFFFFu) return -1;
    assert(g_psx_span_slow == psx_span_slow_expected());
    if (g_psx_span_slow) return -1;
    if (address & 0x1F800000u) return -1;
    assert(g_psx_ram == g_bus_ram && g_psx_ram_mask < 0x800000u);
    uint32_t off = address & g_psx_ram_mask;
    if (width > 1 && off > g_psx_ram_mask - (width - 1)) return -1;
    return off;
}

static inline uint32_t psx_helper_ram_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, g_bus_ram + off, 4);
    return v;
}

static inline uint32_t psx_native_span_word(CPUState *cpu, uint32_t address) {
    int64_t off = psx_helper_span_offset(address, 4);
    if (off < 0) return cpu->read_word(address);
    return psx_helper_ram_word((uint32_t)off);
}

static inline uint32_t psx_native_span_half(CPUState *cpu, uint32_t address) {
    int64_t off = psx_helper_span_offset(address, 2);
    if (off < 0) return cpu->read_half(address);
    uint16_t v;
    std::memcpy(&v, g_bus_ram + off, 2);
    return v;
}

static inline uint32_t psx_native_span_byte(CPUState *cpu, uint32_t address) {
    int64_t off = psx_helper_span_offset(address, 1);
    if (off < 0) return cpu->read_byte(address);
    return g_bus_ram[off];
}

// ---- stores ------------------------------------------------------------------------------

// SW, SH, SB: the store's guest pc for diagnostics, then the bus's inline RAM store when the
// CPU's callback is the bus's own (the callback would make the same store), else the callback.
static inline void psx_native_store_word(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t value) {
    g_debug_last_store_pc = pc;
    if (__builtin_expect(cpu->write_word == psx_write_word && bus_ram_store_fast<4>(address, value), 1)) return;
    cpu->write_word(address, value);
}

// N SW to the consecutive words from address, from the guest pcs given, stored at once where
// psx_native_store_word would take the bus's inline store for each: true when they were. Else
// nothing is stored.
template <int N>
static inline bool psx_native_store_words_at_once(CPUState *cpu, const uint32_t (&pcs)[N], uint32_t address,
                                                  const uint32_t *values) {
    if (__builtin_expect(cpu->write_word != psx_write_word || !bus_ram_store_fast_words<N>(address, pcs, values), 0))
        return false;
    g_debug_last_store_pc = pcs[N - 1];
    return true;
}

static inline void psx_native_store_half(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t value) {
    g_debug_last_store_pc = pc;
    value &= 0xFFFFu;
    if (__builtin_expect(cpu->write_half == psx_write_half && bus_ram_store_fast<2>(address, value), 1)) return;
    cpu->write_half(address, value);
}

static inline void psx_native_store_byte(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t value) {
    g_debug_last_store_pc = pc;
    value &= 0xFFu;
    if (__builtin_expect(cpu->write_byte == psx_write_byte && bus_ram_store_fast<1>(address, value), 1)) return;
    cpu->write_byte(address, value);
}

// ---- multiply/divide timing ----------------------------------------------------------------

// psx_muldiv_set and psx_muldiv_stall (psx_stall.h) inline where they only read and add to the
// clock: nothing to fold, scale 1.0, no replay or conservative stepping, and a stall that stays
// short of the device deadline. Otherwise the functions themselves.
static inline void psx_native_muldiv_set(CPUState *cpu, uint32_t latency) {
    if (__builtin_expect((g_psx_clock_slow | g_psx_cyc_batch) == 0, 1)) {
        cpu->hilo_ready_cycle = psx_cycle_count + latency;
        return;
    }
    psx_muldiv_set(cpu, latency);
}

static inline void psx_native_muldiv_stall(CPUState *cpu) {
    if (__builtin_expect((g_psx_clock_slow | g_psx_cyc_batch) == 0, 1)) {
        const uint64_t now = psx_cycle_count, ready = cpu->hilo_ready_cycle;
        if (now >= ready) return;
        if (ready == now + 1) {
            cpu->hilo_ready_cycle = now;
            return;
        }
        if (ready < psx_next_service_cycle) {
            const uint64_t s = ready - now;
            uint8_t &ld = cpu->load_delay[cpu->load_delay_index & 31];
            ld = s >= ld ? 0 : (uint8_t)(ld - s);
            psx_cycle_count = ready;
            return;
        }
    }
    psx_muldiv_stall(cpu);
}

// ---- GTE timing -----------------------------------------------------------------------------

// psx_gte_stall, psx_gte_read and psx_gte_set (psx_stall.h) inline on the same plain case as
// the multiply/divide pair: the wait, if any, ends short of the device deadline.
static inline bool psx_helper_gte_wait(CPUState *cpu) {
    if (__builtin_expect((g_psx_clock_slow | g_psx_cyc_batch) != 0, 0)) return false;
    const uint64_t ready = cpu->gte_ready_cycle;
    if (psx_cycle_count >= ready) return true;
    if (ready >= psx_next_service_cycle) return false;
    psx_cycle_count = ready;
    return true;
}

static inline void psx_native_gte_stall(CPUState *cpu) {
    if (__builtin_expect(psx_helper_gte_wait(cpu), 1)) return;
    psx_gte_stall(cpu);
}

static inline void psx_native_gte_read(CPUState *cpu, uint32_t dest_reg) {
    const uint64_t waited = cpu->gte_ready_cycle > psx_cycle_count ? cpu->gte_ready_cycle - psx_cycle_count : 0;
    if (__builtin_expect(psx_helper_gte_wait(cpu), 1)) {
        cpu->pending_load_latency = (uint32_t)waited;
        cpu->pending_load_reg = (uint8_t)(dest_reg <= 31 ? dest_reg : PSX_LOAD_REG_NONE);
        return;
    }
    psx_gte_read(cpu, dest_reg);
}

// The start of a command of the given latency: waits for the one before it, then marks when
// its results become readable.
static inline void psx_native_gte_set(CPUState *cpu, uint32_t latency) {
    if (__builtin_expect(psx_helper_gte_wait(cpu), 1)) {
        cpu->gte_ready_cycle = psx_cycle_count + latency;
        return;
    }
    psx_gte_set(cpu, latency);
}

// ---- load-delay model ------------------------------------------------------------------

// Clears the countdowns of the registers an instruction reads (r0 excluded).
static inline void psx_helper_clear_sources(CPUState *cpu, uint32_t mask) {
    mask &= ~1u;
    while (mask) {
        int r = __builtin_ctz(mask);
        cpu->load_delay[r] = 0;
        mask &= mask - 1;
    }
}

// The fetch of one instruction: consumes the selected countdown or costs a cycle.
static inline void psx_helper_fetch(CPUState *cpu) {
    uint8_t i = cpu->load_delay_index & 0x1F;
    if (cpu->load_delay[i] > 0) cpu->load_delay[i]--;
    else psx_cyc_charge(1);
}

// The timed-load step of a main-RAM word load (wait 5) into register rt.
static inline void psx_helper_ram_load_step(CPUState *cpu, uint32_t rt, uint32_t mask) {
    psx_helper_fetch(cpu);
    psx_helper_clear_sources(cpu, mask);
    uint32_t x = cpu->pending_load_reg > 0x20 ? 0x20 : cpu->pending_load_reg;
    uint32_t charge;
    if (x == rt) {
        x = 0;
        charge = 5;
    } else {
        charge = (x & 0x20) ? 7 : 5;
    }
    cpu->load_delay[x] = (uint8_t)cpu->pending_load_latency;
    cpu->last_load_reg = (uint8_t)x;
    cpu->pending_load_reg = 0x20;
    cpu->load_delay[((x & 0x1F) | cpu->load_delay_index) & 0x1F] = 0;
    cpu->load_delay_index = 0;
    cpu->pending_load_latency = 5;
    psx_cyc_charge(charge);
    cpu->pending_load_reg = (uint8_t)(rt & 0x1F);
}

// One executed instruction of the load-delay model; mask names the registers it reads.
static inline void psx_cyc_step(CPUState *cpu, uint32_t mask) {
    psx_helper_fetch(cpu);
    psx_helper_clear_sources(cpu, mask);
    uint32_t x = cpu->pending_load_reg > 0x20 ? 0x20 : cpu->pending_load_reg;
    cpu->load_delay[x] = (uint8_t)cpu->pending_load_latency;
    cpu->last_load_reg = (uint8_t)x;
    cpu->load_delay_index = (uint8_t)(cpu->load_delay_index | (x & 0x1F));
    cpu->pending_load_reg = 0x20;
}

static inline int psx_helper_load_delay_on(void) {
    if (g_psx_load_delay < 0) psx_load_delay_enabled();
    return g_psx_load_delay > 0;
}

// Timed word load with a direct-RAM fast path (a plain LW whose destination an LWL/LWR merges).
static inline uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
    if (address > 0xBFFFFFFFu || g_ls_mode || g_ds_recording || (address & 0x1F800000u))
        return psx_cyc_load_word_slow(cpu, address, rt, mask);
    if (psx_helper_load_delay_on()) psx_helper_ram_load_step(cpu, rt, mask);
    return psx_helper_ram_word(address & g_psx_ram_mask & 0x1FFFFFFFu);
}

static inline uint32_t psx_helper_unaligned_word(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
    uint32_t a = address & 0xFFFFFFFCu;
    if (a > 0xBFFFFFFFu || g_ls_mode || (address & 0x1F800000u) || g_ds_recording)
        return psx_cyc_load_word_slow(cpu, a, rt, mask);
    if (psx_helper_load_delay_on()) psx_helper_ram_load_step(cpu, rt, mask);
    return psx_helper_ram_word(address & g_psx_ram_mask & 0x1FFFFFFCu);
}

// LWL: merges the high bytes of the word into old.
static inline uint32_t psx_lwl(CPUState *cpu, uint32_t address, uint32_t old, uint32_t rt, uint32_t mask) {
    uint32_t w = psx_helper_unaligned_word(cpu, address, rt, mask);
    switch (address & 3) {
    case 0: return (old & 0x00FFFFFFu) | (w << 24);
    case 1: return (old & 0x0000FFFFu) | (w << 16);
    case 2: return (old & 0x000000FFu) | (w << 8);
    default: return w;
    }
}

// LWR: merges the low bytes of the word into old.
static inline uint32_t psx_lwr(CPUState *cpu, uint32_t address, uint32_t old, uint32_t rt, uint32_t mask) {
    uint32_t w = psx_helper_unaligned_word(cpu, address, rt, mask);
    switch (address & 3) {
    case 0: return w;
    case 1: return (old & 0xFF000000u) | (w >> 8);
    case 2: return (old & 0xFFFF0000u) | (w >> 16);
    default: return (old & 0xFFFFFF00u) | (w >> 24);
    }
}

// The merge's read and write of SWL/SWR: the bus callbacks' own inline RAM paths when the
// callbacks are the bus's (they would make the same accesses, in the same order), else the
// callbacks.
static inline uint32_t psx_helper_merge_read(CPUState *cpu, uint32_t a) {
    if (__builtin_expect(cpu->read_word == psx_read_word && g_psx_load_word_fast_map[a >> 12] != 0, 1)) {
        uint32_t v;
        std::memcpy(&v, g_bus_ram + (a & g_psx_ram_mask), 4);
        return v;
    }
    return cpu->read_word(a);
}

static inline void psx_helper_merge_write(CPUState *cpu, uint32_t a, uint32_t v) {
    if (__builtin_expect(cpu->write_word == psx_write_word && bus_ram_store_fast<4>(a, v), 1)) return;
    cpu->write_word(a, v);
}

// SWL/SWR: read-merge-write of the aligned word; nothing charged.
static inline void psx_swl(CPUState *cpu, uint32_t address, uint32_t value) {
    uint32_t a = address & 0xFFFFFFFCu;
    uint32_t m = psx_helper_merge_read(cpu, a);
    uint32_t v;
    switch (address & 3) {
    case 0: v = (m & 0xFFFFFF00u) | (value >> 24); break;
    case 1: v = (m & 0xFFFF0000u) | (value >> 16); break;
    case 2: v = (m & 0xFF000000u) | (value >> 8); break;
    default: v = value; break;
    }
    psx_helper_merge_write(cpu, a, v);
}

static inline void psx_swr(CPUState *cpu, uint32_t address, uint32_t value) {
    uint32_t a = address & 0xFFFFFFFCu;
    uint32_t m = psx_helper_merge_read(cpu, a);
    uint32_t v;
    switch (address & 3) {
    case 0: v = value; break;
    case 1: v = (m & 0x000000FFu) | (value << 8); break;
    case 2: v = (m & 0x0000FFFFu) | (value << 16); break;
    default: v = (m & 0x00FFFFFFu) | (value << 24); break;
    }
    psx_helper_merge_write(cpu, a, v);
}

// ---- repeated blocks -------------------------------------------------------------------
//
// A loop may run many iterations at once, with the guest registers it uses in host locals and
// no call into the runtime, where the block-by-block path would do nothing but charge, pass
// safe points and reach RAM directly: no precise slicing, every block charge on its plain path
// and short of the device deadline, every safe point on its inline fast path (no mode, nothing
// pending, no maintenance polls due), every load and store of those iterations on its
// direct-RAM path. The run then charges its cycles once, counts its safe points and stores
// once and writes the registers back before anything else runs: the same clock, counters,
// registers and memory as block by block. An iteration starts only once all of this is known
// to hold for it; whatever a loop cannot prove, it leaves to the block-by-block path.

struct PsxRepeat {
    uint64_t now;           // the guest clock with this run's charges
    uint64_t last;          // the last cycle the clock may reach without meeting the deadline
    uint32_t safe_left;     // safe points that may still pass without maintenance polls
    uint32_t safe_points;   // safe points passed
    uint64_t stores;        // inline RAM stores made
};

// Starts a run at a loop head: false when the blocks must run one by one.
static inline bool psx_repeat_begin(CPUState *cpu, PsxRepeat *q) {
    assert(psx_hot_flags_consistent());
    uint32_t busy = (g_psx_block_repeat ^ 1u) | (uint32_t)g_psx_precise_slice | g_psx_clock_slow | g_psx_cyc_batch |
                    g_psx_irq_slow | (i_stat & i_mask) | (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u);
    uint64_t now = psx_cycle_count, deadline = psx_next_service_cycle;
    if (busy != 0 || now >= deadline) return false;
    q->now = now;
    q->last = deadline - 1;
    q->safe_left = 0x3FFFu - ((uint32_t)g_irq_fast.maintenance & 0x3FFFu);
    q->safe_points = 0;
    q->stores = 0;
    return true;
}

// Iterations, up to `want`, of `charge` cycles and one safe point each that fit the run.
static inline uint64_t psx_repeat_room(const PsxRepeat *q, uint32_t charge, uint64_t want) {
    const uint64_t n = want < q->safe_left ? want : q->safe_left;   // below 2^14: n * charge fits
    const uint64_t clock = q->last - q->now;
    if (n * charge <= clock) return n;   // the clock has room for all: no division
    const uint64_t fit = clock / charge;
    return fit < n ? fit : n;
}

// n iterations of one block each of `charge` cycles (the caller found room for them).
static inline void psx_repeat_blocks(PsxRepeat *q, uint64_t n, uint32_t charge) {
    q->now += n * charge;
    q->safe_left -= (uint32_t)n;
    q->safe_points += (uint32_t)n;
}

// The run's charges, safe points and stores; last_store_pc is the guest pc of its last store.
static inline void psx_repeat_end(const PsxRepeat *q, uint32_t last_store_pc) {
    psx_cycle_count = q->now;
    g_irq_fast.fast_none += q->safe_points;
    g_irq_fast.maintenance = (int32_t)((uint32_t)g_irq_fast.maintenance + q->safe_points);
    if (q->stores != 0) {
        g_guest_store_count += q->stores;
        g_debug_last_store_pc = last_store_pc;
    }
}

// Whether the loads of a run may take the direct path of psx_native_span_* (no mode sends them
// to the callbacks); nothing a run does changes it.
static inline bool psx_repeat_loads_direct(void) { return g_psx_span_slow == 0; }

// Main RAM behind guest [address, address + bytes) when the loads there take the direct path of
// psx_native_span_* in a run whose loads may (psx_repeat_loads_direct), else null: inside one
// mirror of RAM in the main-RAM window.
static inline const uint8_t *psx_repeat_load_span(uint32_t address, uint32_t bytes) {
    if (address > 0xBFFFFFFFu || (address & 0x1F800000u)) return nullptr;
    uint32_t off = address & g_psx_ram_mask;
    return off <= g_psx_ram_mask - (bytes - 1) ? g_bus_ram + off : nullptr;
}

// How many of n loads of `width` bytes at address, address + width, ... take the direct path of
// psx_native_span_*, counting from the first; *at is main RAM behind the first, and the others
// follow it (no mode, one mirror of RAM inside the main-RAM window, the last inside RAM).
static inline uint64_t psx_repeat_loads(uint32_t address, uint64_t n, uint32_t width, const uint8_t **at) {
    if (n == 0 || !psx_repeat_loads_direct() || address > 0xBFFFFFFFu || (address & 0x1F800000u)) return 0;
    uint32_t off = address & g_psx_ram_mask, end = g_psx_ram_mask - (width - 1);
    if (off > end) return 0;
    uint64_t fit = (end - off) / width + 1;
    *at = g_bus_ram + off;
    return n < fit ? n : fit;
}

// How many of n stores of `width` bytes at address, address + width, ..., made at guest pc
// `pc`, take the bus's inline RAM store (bus_ram_store_fast), counting from the first; *at is
// main RAM behind the first, and the others follow it (inside one mirror of RAM).
static inline uint64_t psx_repeat_stores(const CPUState *cpu, uint32_t address, uint64_t n, uint32_t width, uint32_t pc,
                                         uint8_t **at) {
    PsxWriteFn fn = width == 4 ? cpu->write_word : width == 2 ? cpu->write_half : cpu->write_byte;
    PsxWriteFn bus = width == 4 ? psx_write_word : width == 2 ? psx_write_half : psx_write_byte;
    if (n == 0 || fn != bus || (*g_bus_sr_ptr & 0x10000u) || (width == 4 && pc == 0x00001CE4u)) return 0;
    // Pages outside the main-RAM window never let a store through.
    if (g_psx_store_fast_map[address >> 12] == 0) return 0;
    // The run stays inside one mirror of RAM, so that its stores follow the first in host
    // memory (the kernel area's pages behind a mirror's end are slow as well).
    uint32_t off = address & g_psx_ram_mask;
    uint64_t fit = (g_psx_ram_mask - off) / width + 1;
    if (n > fit) n = fit;
    const uint32_t last = address + (uint32_t)((n - 1) * width);
    for (uint32_t page = (address >> 12) + 1; page <= last >> 12; page++) {
        if (g_psx_store_fast_map[page] == 0) {
            n = (((uint64_t)page << 12) - address + width - 1) / width;   // the stores that start before it
            break;
        }
    }
    *at = g_bus_ram + off;
    return n;
}

// A word of a span.
static inline uint32_t psx_repeat_word(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
static inline void psx_repeat_put_word(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
