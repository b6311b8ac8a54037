// The passes of a status poll taken at once. Internal to the decoded runs (psx_interp_blocks.cpp).
//
// A poll is a run that loops on itself and whose one load reads I_STAT, with no store, no
// other load and nothing but ALU words and multiplies besides the closing branch. While no
// device needs service and the VBlank bit is clear, that read catches nothing up and returns
// the same word (an I_MASK read brings the devices up to now: not a poll here), so
// each pass finds what the one before it found: the registers as they were, and every count it
// moves moved by as much. Once three passes in a row have shown that, the passes that fit
// before the next device service, the debugger's poll, the guard and the safe point's
// maintenance polls are taken in one step: each count moves by that many times a pass's step.
//
// Under netplay each pass's safe point runs its netplay part out of line, which ends the run:
// the watch goes on at the next run's entry when the loop came straight back to the poll with
// nothing run or charged in between. With nothing pending and no deferred present waiting,
// that part only sets the check pc (the same each pass) and counts a delivery test that found
// nothing; the snapshot, load and resume polls wait for a full check or the maintenance polls,
// and the netplay pump for a device service.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "psx_interp_blocks_records.h"
#include "psx_irq_fast.h"
#include "psx_cycle_freeze.h"
#include "psx_core_hooks.h"
#include "psx_interp.h"
#include "psx_mod_points.h"
#include "pgxp.h"

namespace interp_blocks {

// What a pass leaves unchanged: compared whole between passes.
struct PollFixed {
    uint32_t gpr[32], hi, lo, sr, cause, epc;
    uint8_t load_delay[33], load_delay_index, last_load_reg, pending_load_reg;
    uint32_t pending_load_latency;
    uint64_t gte_ready;
    uint32_t i_stat, i_mask, batch, batch_limit, code_writes, check_pc;
    uint64_t check_cycle, next_service, path_other;
    uint64_t openbus_reads, openbus_writes, kseg2_reads, kseg2_writes, vblank_acks;
};

// What a pass moves by the same step each time.
struct PollCounts {
    uint64_t cycle, hilo_ready, insns_run, pump_mark, chain_insns, mmio, shadow, fast_none, fast_sr, skip_none;
    uint32_t maintenance;
};

struct PollWatch {
    uint32_t pc = 0;
    uint32_t seen = 0;   // passes observed in a row at pc
    uint64_t taken = 0;  // passes taken at once, for reports and tests
    // Where the last pass's safe point ended the run at the poll's start: pc, instructions into
    // the dispatch and clock (back_pc 0: it did not).
    uint32_t back_pc = 0;
    uint64_t back_insns = 0, back_cycle = 0;
    PollFixed fixed;
    PollCounts at, step;
};

inline void poll_fixed(const CPUState *cpu, PollFixed &f) {
    std::memset(&f, 0, sizeof f);
    std::memcpy(f.gpr, cpu->gpr, sizeof f.gpr);
    f.hi = cpu->hi;
    f.lo = cpu->lo;
    f.sr = cpu->cop0[PSX_COP0_SR];
    f.cause = cpu->cop0[PSX_COP0_CAUSE];
    f.epc = cpu->cop0[PSX_COP0_EPC];
    std::memcpy(f.load_delay, cpu->load_delay, sizeof f.load_delay);
    f.load_delay_index = cpu->load_delay_index;
    f.last_load_reg = cpu->last_load_reg;
    f.pending_load_reg = cpu->pending_load_reg;
    f.pending_load_latency = cpu->pending_load_latency;
    f.gte_ready = cpu->gte_ready_cycle;
    f.i_stat = i_stat;
    f.i_mask = i_mask;
    f.batch = g_psx_cyc_batch;
    f.batch_limit = g_psx_cyc_batch_limit;
    f.code_writes = g_dirty_marks.code_writes;
    f.check_pc = g_irq_last_check.pc;
    f.check_cycle = g_irq_last_check.cycle;
    f.next_service = psx_next_service_cycle;
    f.path_other = g_irq_fast.path_other;
    f.openbus_reads = g_bus_counts.openbus_reads;
    f.openbus_writes = g_bus_counts.openbus_writes;
    f.kseg2_reads = g_bus_counts.kseg2_ignored_reads;
    f.kseg2_writes = g_bus_counts.kseg2_ignored_writes;
    f.vblank_acks = g_bus_counts.vblank_acks;
}

inline PollCounts poll_counts(const CPUState *cpu, const InterpChain *chain) {
    uint64_t skip_none = 0;
    psx_interrupt_delivery_diag(nullptr, nullptr, &skip_none, nullptr, nullptr, nullptr);
    return {psx_cycle_count,      cpu->hilo_ready_cycle,   g_dirty_ram_insns_run, g_dirty_irq_pump_mark,
            chain->insns,         g_bus_counts.mmio_accesses, g_bus_counts.shadow_mmio_hits,
            g_irq_fast.fast_none, g_irq_fast.fast_sr,      skip_none,
            (uint32_t)g_irq_fast.maintenance};
}

inline PollCounts poll_step(const PollCounts &a, const PollCounts &b) {
    return {b.cycle - a.cycle,       b.hilo_ready - a.hilo_ready, b.insns_run - a.insns_run,
            b.pump_mark - a.pump_mark, b.chain_insns - a.chain_insns, b.mmio - a.mmio,
            b.shadow - a.shadow,     b.fast_none - a.fast_none, b.fast_sr - a.fast_sr,
            b.skip_none - a.skip_none, b.maintenance - a.maintenance};
}

inline bool poll_alu_kind(uint32_t kind) { return (kind >= K_ADDU && kind <= K_LUI) || kind == K_NOP; }

// Whether run b (its n records, the last a conditional branch back to its start) is a poll of
// I_STAT with the registers in cpu.
inline bool poll_shape(const CPUState *cpu, const Block &b, uint32_t n) {
    if (n < 2 || n != b.count) return false;
    const Rec &br = b.recs[n - 1];
    if (br.kind < K_BEQ || br.kind > K_BGEZ) return false;
    if (!poll_alu_kind(b.slot.kind) && b.slot.kind != K_MULT && b.slot.kind != K_MULTU) return false;
    uint32_t loads = 0;
    for (uint32_t i = 0; i + 1 < n; i++) {
        const Rec &x = b.recs[i];
        if (x.kind == K_LW || x.kind == K_LH || x.kind == K_LHU) {
            const uint32_t p = (cpu->gpr[x.rs] + x.imm) & 0x1FFFFFFFu;
            if (p - PSX_I_STAT_ADDR >= 4 || (x.kind == K_LW && (p & 3)) || (x.kind != K_LW && (p & 1))) return false;
            loads++;
        } else if (!poll_alu_kind(x.kind) && x.kind != K_MULT && x.kind != K_MULTU) {
            return false;
        }
    }
    return loads == 1;
}

// Whether the passes may be taken at once now: the plain clock, the safe point's fast path B
// (under netplay, its netplay part with no deferred present to flush), a quiet I_STAT read, no
// hook that watches the reads or the words (the mods' hooks on calls act at function entries,
// which a poll has none of).
inline bool poll_modes_open(const CPUState *cpu) {
    const uint32_t slow = g_psx_irq_slow;
    if ((slow & ~(PSX_IRQ_SLOW_CLOCK | PSX_IRQ_SLOW_PENDING | PSX_IRQ_SLOW_NETPLAY)) != 0 ||
        (int32_t)g_psx_cyc_bb_defer > 0)
        return false;
    if ((slow & PSX_IRQ_SLOW_NETPLAY) && psx_irq_deferred_waiting()) return false;
    if ((g_psx_clock_slow | g_psx_guest_time_frozen | g_psx_render_pass_active | g_pgxp_active) != 0 ||
        g_psx_cyc_local_acc != nullptr || g_psx_cyc_batch != 0)
        return false;
    if (g_psx_hooks.trace.mmio_read || (g_psx_hooks.mod_watch & PSX_MOD_WATCH_STEP)) return false;
    return psx_irq_fast_finish(cpu, 0) == PSX_IRQ_FINISH_NOTHING_PENDING && psx_istat_read_quiet();
}

// How many passes fit: each ends a step of cycles further and must leave the next pass short
// of the deadline; none may meet the debugger's poll, the guard, the maintenance polls or a
// check already taken at a later cycle (its safe point would pass at once).
inline uint64_t poll_passes(const PollCounts &at, const PollCounts &s) {
    if (s.cycle == 0 || s.chain_insns == 0 || s.maintenance > 1) return 0;
    const uint64_t checked = g_irq_last_check.cycle;
    if (checked > at.cycle && checked != ~0ull) return 0;
    const uint64_t next = psx_next_service_cycle, reserve = 2 * s.cycle + 1;
    if (next < at.cycle + reserve) return 0;
    uint64_t n = (next - at.cycle - reserve) / s.cycle;
    const uint64_t insns = at.chain_insns, poll = (insns | 4095) + 1;
    n = std::min(n, (poll - 1 - insns) / s.chain_insns);
    const uint64_t room = kInterpInstructionGuard - kInterpBlockWords - 2 * s.chain_insns;
    if (insns >= room) return 0;
    n = std::min(n, (room - insns) / s.chain_insns);
    if (s.maintenance) {
        const uint32_t done = at.maintenance & 0x3FFFu;
        if (done >= 0x3FFEu) return 0;
        n = std::min<uint64_t>(n, 0x3FFEu - done);
    }
    return n;
}

// At the start of a pass of run b (n words) at pc, which the last pass of b ended by coming back
// to: observes the pass and, once the poll is steady, takes the passes that fit.
inline void poll_pass(CPUState *cpu, InterpChain *chain, PollWatch &w, const Block &b, uint32_t n, uint32_t pc) {
    if (!poll_modes_open(cpu) || (w.pc != pc && !poll_shape(cpu, b, n))) {
        w.pc = 0;
        w.seen = 0;
        return;
    }
    PollFixed f;
    poll_fixed(cpu, f);
    const PollCounts now = poll_counts(cpu, chain);
    if (w.pc != pc || w.seen == 0 || std::memcmp(&f, &w.fixed, sizeof f) != 0) {
        w.pc = pc;
        w.seen = 1;
        w.fixed = f;
        w.at = now;
        return;
    }
    const PollCounts s = poll_step(w.at, now);
    w.at = now;
    if (w.seen == 1 || std::memcmp(&s, &w.step, sizeof s) != 0) {
        w.step = s;
        w.seen = 2;
        return;
    }
    const uint64_t k = poll_passes(now, s);
    if (k == 0) return;
    psx_cycle_count += k * s.cycle;
    cpu->hilo_ready_cycle += k * s.hilo_ready;
    g_dirty_ram_insns_run += k * s.insns_run;
    g_dirty_irq_pump_mark += k * s.pump_mark;
    chain->insns += k * s.chain_insns;
    g_bus_counts.mmio_accesses += k * s.mmio;
    g_bus_counts.shadow_mmio_hits += k * s.shadow;
    g_irq_fast.fast_none += k * s.fast_none;
    g_irq_fast.fast_sr += k * s.fast_sr;
    if (s.skip_none) psx_interrupt_skip_none_add(k * s.skip_none);
    g_irq_fast.maintenance = (int32_t)((uint32_t)g_irq_fast.maintenance + (uint32_t)k * s.maintenance);
    w.seen = 0;
    w.taken += k;
}

}  // namespace interp_blocks
