// Runtime helpers of translated code: direct main-RAM loads, cycle charging with its batch,
// the flush and function-exit bookkeeping, unaligned load/store merges and the per-instruction
// step of the load-delay model.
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
#include "debug_server.h"
#include "dma.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_ls_shadow.h"
#include "psx_memory.h"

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
static inline void psx_cyc_bb_defer_end(void) {
    int32_t d = (int32_t)g_psx_cyc_bb_defer;
    if (d < 0) return;
    if (d > 0) {
        d -= 1;
        g_psx_cyc_bb_defer = (uint32_t)d;
    }
    if (d == 0) psx_cyc_batch_flush();
}

// ---- direct main-RAM loads -------------------------------------------------------------

// Offset of a direct main-RAM access of `width` bytes, or -1 when the access must go through
// the bus.
static inline int64_t psx_helper_span_offset(uint32_t address, uint32_t width) {
    if (address > 0xBFFFFFFFu) return -1;
    if (g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active | g_dma_exec_depth) return -1;
    if (address & 0x1F800000u) return -1;
    uint32_t off = address & g_psx_ram_mask & 0x1FFFFFFFu;
    if (width > 1 && off > g_psx_ram_mask - (width - 1)) return -1;
    if (!g_psx_ram) return -1;
    return off;
}

static inline uint32_t psx_helper_ram_word(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + off, 4);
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
    std::memcpy(&v, g_psx_ram + off, 2);
    return v;
}

static inline uint32_t psx_native_span_byte(CPUState *cpu, uint32_t address) {
    int64_t off = psx_helper_span_offset(address, 1);
    if (off < 0) return cpu->read_byte(address);
    return g_psx_ram[off];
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

// SWL/SWR: read-merge-write of the aligned word; nothing charged.
static inline void psx_swl(CPUState *cpu, uint32_t address, uint32_t value) {
    uint32_t a = address & 0xFFFFFFFCu;
    uint32_t m = cpu->read_word(a);
    uint32_t v;
    switch (address & 3) {
    case 0: v = (m & 0xFFFFFF00u) | (value >> 24); break;
    case 1: v = (m & 0xFFFF0000u) | (value >> 16); break;
    case 2: v = (m & 0xFF000000u) | (value >> 8); break;
    default: v = value; break;
    }
    cpu->write_word(a, v);
}

static inline void psx_swr(CPUState *cpu, uint32_t address, uint32_t value) {
    uint32_t a = address & 0xFFFFFFFCu;
    uint32_t m = cpu->read_word(a);
    uint32_t v;
    switch (address & 3) {
    case 0: v = value; break;
    case 1: v = (m & 0x000000FFu) | (value << 8); break;
    case 2: v = (m & 0x0000FFFFu) | (value << 16); break;
    default: v = (m & 0x00FFFFFFu) | (value << 24); break;
    }
    cpu->write_word(a, v);
}
