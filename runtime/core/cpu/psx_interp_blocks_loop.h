// Steady passes of a loop of one run on the local path. Internal to the decoded runs
// (psx_interp_blocks.cpp).
//
// The timing steps of the local path depend on the load-delay fields and the records' static
// clears only, never on register values. While the fields are calm (psx_interp_blocks_local.h)
// every slot but the fetch's holds 0, a step reads no slot, writes only 0 to a slot and the
// latency to slot 0x20, and the fetch's own slot is written back from `count` before anything
// reads it. So a pass from calm fields, with slot 0x20 holding their latency, that ends with
// those fields and that byte again leaves the slots exactly as it found them, and every pass
// from them does the same with the same cycles. Such a pass runs its records without their
// timing steps and charges its cycles in one subtraction from the room. A record that cannot
// take the local path stops the untimed pass before it has done anything, and the timing steps
// of the records before it are then taken one by one, as the timed pass would have taken them.
// A run keeps the verdict for the fields it was found from until it is decoded again.
#pragma once
#include <cstdint>

#include "psx_interp_blocks_local.h"
#include "psx_interp_blocks_program.h"

namespace interp_blocks {

// Steady tests a loop of one run may make each time the loop is entered: a loop whose passes
// do not settle costs no more than that.
constexpr uint32_t kLoopTries = 2;

// Kinds an untimed pass runs: every straight-line kind of the local path.
__attribute__((always_inline)) inline bool untimed_kind(uint32_t kind) {
    switch (kind) {
    case K_ADDU: case K_SUBU: case K_AND: case K_OR: case K_XOR: case K_NOR: case K_SLT: case K_SLTU:
    case K_SLL: case K_SRL: case K_SRA: case K_SLLV: case K_SRLV: case K_SRAV:
    case K_ADDIU: case K_SLTI: case K_SLTIU: case K_ANDI: case K_ORI: case K_XORI: case K_LUI:
    case K_LW: case K_SW: case K_LH: case K_LHU: case K_SB: case K_SH: case K_NOP:
        return true;
    default:
        return false;
    }
}

// Transfers an untimed pass ends with: those that link no register, so that a slot that stops
// the pass leaves the transfer undone.
__attribute__((always_inline)) inline bool untimed_transfer(uint32_t kind) {
    switch (kind) {
    case K_BEQ: case K_BNE: case K_BLEZ: case K_BGTZ: case K_BLTZ: case K_BGEZ: case K_J: case K_JR:
        return true;
    default:
        return false;
    }
}

inline bool loads_kind(uint32_t kind) { return kind == K_LW || kind == K_LH || kind == K_LHU; }

// The timing step the local path takes for a straight-line record (a delay slot's too).
__attribute__((always_inline)) inline void timing_record(uint8_t *ld, LocalTiming &t, const Rec &x) {
    if (loads_kind(x.kind)) ram_load_local(ld, t, x.rs, x.rt);
    else timing_local(ld, t, x.clear);
}

__attribute__((always_inline)) inline bool pass_fields_same(const LoopPass &p, const LocalTiming &t) {
    return t.live == 0 && ((p.index ^ t.index) | (p.count ^ t.count) | (p.pending ^ t.pending) |
                           (p.latency ^ t.latency) | (p.last ^ t.last) | (p.calm ^ t.calm)) == 0;
}

// Whether the pass over the n records of b from the fields in t is steady: every record of a
// kind the untimed pass runs, every step from calm fields that read no slot (a load from quiet
// or counting fields), and the fields and slot 0x20 at its end as at its start. *cycles: its
// charge, *need: the sum of its records' most cycles.
inline bool pass_steady(const Block &b, uint32_t n, const LocalTiming &t0, uint32_t *cycles, uint32_t *need) {
    LocalTiming t = t0;
    uint8_t ld[33] = {};   // the slots as calm fields hold them; the fetch's own is not read
    ld[0x20] = (uint8_t)t0.latency;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Rec &x = b.recs[i];
        const bool last = i + 1 == n;
        if (last ? !untimed_transfer(x.kind) || !untimed_kind(b.slot.kind) : !untimed_kind(x.kind)) return false;
        if (t.calm == kBusy || (!last && loads_kind(x.kind) && t.calm > kCounting)) return false;
        if (last) {
            timing_local(ld, t, x.clear);
            if (t.calm == kBusy || (loads_kind(b.slot.kind) && t.calm > kCounting)) return false;
            timing_record(ld, t, b.slot);
        } else {
            timing_record(ld, t, x);
        }
        sum += x.cost;
    }
    const LoopPass start{t0.latency, 0, 0, (uint8_t)t0.index, (uint8_t)t0.count, (uint8_t)t0.pending,
                         (uint8_t)t0.last, (uint8_t)t0.calm, kPassUnknown};
    if (t.calm == kBusy || !pass_fields_same(start, t) || ld[0x20] != (uint8_t)t0.latency) return false;
    *cycles = t0.room - t.room;
    *need = sum;
    return sum <= 0xFFFF;
}

// At the start of a pass over the whole run b (n records, the last its transfer), with the
// slots at ld: true when the pass may run untimed. The run's verdict holds for the fields it
// was found from; other fields are tested at most kLoopTries times a loop entry (`tries`).
inline bool loop_steady(Block &b, uint32_t n, const uint8_t *ld, const LocalTiming &t, uint32_t &tries) {
    LoopPass &p = b.pass;
    if (p.verdict == kPassUnknown || !pass_fields_same(p, t)) {
        if (t.live != 0 || t.calm == kBusy || t.index > 0x1F || t.latency > 0xFF || tries >= kLoopTries) return false;
        tries++;
        uint32_t cycles = 0, need = 0;
        const bool steady = pass_steady(b, n, t, &cycles, &need);
        p = {t.latency, cycles, (uint16_t)need, (uint8_t)t.index, (uint8_t)t.count, (uint8_t)t.pending,
             (uint8_t)t.last, (uint8_t)t.calm, steady ? kPassSteady : kPassRefused};
    }
    return p.verdict == kPassSteady && ld[0x20] == (uint8_t)t.latency;
}

// A steady pass over the n records of b from pc without their timing steps: n when every
// record ran (cpu->pc is the transfer's), else the index of the record that stopped it, not run.
// The fields in t are read, never written. Each record's handler dispatches the next by kind
// alone: pass_steady found every record but the last straight-line and the last a transfer.
// A transfer taken back to b's start begins another pass at once, up to `laps` times; *lapped
// counts them, and the caller takes the steps between those passes afterwards.
template <int kPgxp>
__attribute__((noinline)) uint32_t pass_untimed(CPUState *cpu, LocalTiming &t, const Block &b, uint32_t n, uint32_t pc,
                                                uint32_t laps, uint32_t *lapped) {
    static const void *const kUntimed[] = {
        &&stop,                                                                  // K_STEP
        &&k_addu, &&k_subu, &&k_and, &&k_or, &&k_xor, &&k_nor, &&k_slt, &&k_sltu,
        &&k_sll, &&k_srl, &&k_sra, &&k_sllv, &&k_srlv, &&k_srav,
        &&k_addiu, &&k_slti, &&k_sltiu, &&k_andi, &&k_ori, &&k_xori, &&k_lui,
        &&k_lw, &&k_sw, &&k_lh, &&k_lhu, &&k_sb, &&k_sh,
        &&stop, &&stop, &&stop, &&stop,                                          // K_LB .. K_SWR
        &&stop, &&stop, &&stop, &&stop, &&stop, &&stop, &&stop, &&stop,          // K_MULT .. K_MTLO
        &&k_nop,
        &&stop, &&stop,                                                          // K_SYSCALL, K_BRANCH
        &&k_beq, &&k_bne, &&k_blez, &&k_bgtz, &&k_bltz, &&k_bgez, &&stop, &&stop, &&k_j, &&k_jr,
        &&stop,                                                                  // K_JAL
    };
    static_assert(sizeof kUntimed / sizeof kUntimed[0] == K_JAL + 1, "one handler per kind");
    // The hooks of this instance take PGXP as active (exec_kind), and a pass changes none of its
    // session state, so the steady instance runs the whole pass when it may start; the registers
    // it deferred settle at its end.
    // A program pays for its setting up over the passes after the first: a lone pass runs
    // through the records.
    if (kPgxp == 0 && laps != 0) {
        uint32_t done;
        if (program_pass(cpu, t, b, n, pc, laps, lapped, &done)) return done;
    }
    if (kPgxp == 1) {
        if (!g_pgxp_active) return pass_untimed<0>(cpu, t, b, n, pc, laps, lapped);
        if (pgxp_steady()) {
            const uint32_t ran = pass_untimed<kPgxpSteady>(cpu, t, b, n, pc, laps, lapped);
            pgxp_regs_settle();
            return ran;
        }
    }
    const Rec *at = b.recs;
    const uint32_t start = pc;
    uint32_t lap = 0, to;
    bool stored = false;
#define PSX_UNTIMED(label, K)                                                        \
    label:                                                                          \
    if (exec_kind<K, kPgxp, false>(cpu, t, *at, pc, nullptr) != L_DONE) goto stop;  \
    ++at;                                                                           \
    pc += 4;                                                                        \
    goto *kUntimed[at->kind];
#define PSX_UNTIMED_TRANSFER(label, K)                                                  \
    label:                                                                             \
    if (!exec_branch_local<K, kPgxp, false>(cpu, t, *at, b.slot, pc, nullptr, &stored, to)) goto stop; \
    if (to == start && lap < laps) {                                                   \
        lap++;                                                                         \
        at = b.recs;                                                                   \
        pc = start;                                                                    \
        goto *kUntimed[at->kind];                                                      \
    }                                                                                  \
    *lapped = lap;                                                                     \
    return n;

    goto *kUntimed[at->kind];
    PSX_UNTIMED(k_addu, K_ADDU)
    PSX_UNTIMED(k_subu, K_SUBU)
    PSX_UNTIMED(k_and, K_AND)
    PSX_UNTIMED(k_or, K_OR)
    PSX_UNTIMED(k_xor, K_XOR)
    PSX_UNTIMED(k_nor, K_NOR)
    PSX_UNTIMED(k_slt, K_SLT)
    PSX_UNTIMED(k_sltu, K_SLTU)
    PSX_UNTIMED(k_sll, K_SLL)
    PSX_UNTIMED(k_srl, K_SRL)
    PSX_UNTIMED(k_sra, K_SRA)
    PSX_UNTIMED(k_sllv, K_SLLV)
    PSX_UNTIMED(k_srlv, K_SRLV)
    PSX_UNTIMED(k_srav, K_SRAV)
    PSX_UNTIMED(k_addiu, K_ADDIU)
    PSX_UNTIMED(k_slti, K_SLTI)
    PSX_UNTIMED(k_sltiu, K_SLTIU)
    PSX_UNTIMED(k_andi, K_ANDI)
    PSX_UNTIMED(k_ori, K_ORI)
    PSX_UNTIMED(k_xori, K_XORI)
    PSX_UNTIMED(k_lui, K_LUI)
    PSX_UNTIMED(k_lw, K_LW)
    PSX_UNTIMED(k_sw, K_SW)
    PSX_UNTIMED(k_lh, K_LH)
    PSX_UNTIMED(k_lhu, K_LHU)
    PSX_UNTIMED(k_sb, K_SB)
    PSX_UNTIMED(k_sh, K_SH)
    PSX_UNTIMED(k_nop, K_NOP)
    PSX_UNTIMED_TRANSFER(k_beq, K_BEQ)
    PSX_UNTIMED_TRANSFER(k_bne, K_BNE)
    PSX_UNTIMED_TRANSFER(k_blez, K_BLEZ)
    PSX_UNTIMED_TRANSFER(k_bgtz, K_BGTZ)
    PSX_UNTIMED_TRANSFER(k_bltz, K_BLTZ)
    PSX_UNTIMED_TRANSFER(k_bgez, K_BGEZ)
    PSX_UNTIMED_TRANSFER(k_j, K_J)
    PSX_UNTIMED_TRANSFER(k_jr, K_JR)
#undef PSX_UNTIMED_TRANSFER
#undef PSX_UNTIMED
stop:
    *lapped = lap;
    return (uint32_t)(at - b.recs);
}

// The timing steps of the first k records of a pass, as the timed pass takes them.
inline void pass_timing(uint8_t *ld, LocalTiming &t, const Block &b, uint32_t k) {
    for (uint32_t i = 0; i < k; i++) timing_record(ld, t, b.recs[i]);
}

}  // namespace interp_blocks
