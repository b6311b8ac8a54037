// Steady passes of a loop of one run on the local path. Internal to the decoded runs
// (psx_interp_blocks.cpp).
//
// The timing steps of the local path depend on the load-delay fields and the records' static
// clears only, never on register values. While the fields are calm (psx_interp_blocks_local.h)
// those steps write slots but read none. So when a pass starts from the fields the pass
// before it started from, a pass of calm steps that ends with those fields again behaves the
// same on every later pass: the same cycles, the same slot bytes written with the same values
// (already in place from the pass before). Such a pass runs its records without their timing
// steps and charges its cycles in one subtraction from the room. A record that cannot take the
// local path stops the untimed pass before it has done anything, and the timing steps of the
// records before it are then taken one by one, as the timed pass would have taken them.
#pragma once
#include <cstdint>

#include "psx_interp_blocks_local.h"

namespace interp_blocks {

// What a loop of one run knows about its passes.
struct LocalLoop {
    uint32_t index, count, live, pending, latency, last, calm;   // the fields at the last pass's start
    uint32_t cycles;   // a steady pass's charge (0: not steady)
    uint32_t need;     // the room a steady pass needs: the sum of its records' most cycles
    bool seen;         // the fields above hold a pass's start
    bool refused;      // the pass from those fields is not steady
};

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

inline LocalLoop loop_note(const LocalTiming &t) {
    return {t.index, t.count, t.live, t.pending, t.latency, t.last, t.calm, 0, 0, true, false};
}

inline bool loop_fields_same(const LocalLoop &l, const LocalTiming &t) {
    return ((l.index ^ t.index) | (l.count ^ t.count) | (l.live ^ t.live) | (l.pending ^ t.pending) |
            (l.latency ^ t.latency) | (l.last ^ t.last) | (l.calm ^ t.calm)) == 0;
}

// Whether the pass over the n records of b from the fields in t is steady: every record of a
// kind the untimed pass runs, every step from calm fields that read no slot (a load from quiet
// or counting fields), and the fields at its end as at its start. *cycles: its charge.
inline bool pass_steady(const Block &b, uint32_t n, const LocalTiming &t0, uint32_t *cycles, uint32_t *need) {
    LocalTiming t = t0;
    uint8_t scratch[33] = {};   // calm steps only write slots; what they write is not read
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; i++) {
        const Rec &x = b.recs[i];
        const bool last = i + 1 == n;
        if (last ? !untimed_transfer(x.kind) || !untimed_kind(b.slot.kind) : !untimed_kind(x.kind)) return false;
        if (t.calm == kBusy || (!last && loads_kind(x.kind) && t.calm > kCounting)) return false;
        if (last) {
            timing_local(scratch, t, x.clear);
            if (t.calm == kBusy || (loads_kind(b.slot.kind) && t.calm > kCounting)) return false;
            timing_record(scratch, t, b.slot);
        } else {
            timing_record(scratch, t, x);
        }
        sum += x.cost;
    }
    if (t.calm == kBusy || !loop_fields_same(loop_note(t0), t)) return false;
    *cycles = t0.room - t.room;
    *need = sum;
    return *cycles != 0;
}

// At the start of a pass over the whole run b (n records, the last its transfer): true when
// the pass may run untimed. Notes the fields of a pass's start until two passes in a row start
// from the same ones: the pass between them, timed, has put every slot byte the pass writes
// in place.
inline bool loop_steady(LocalLoop &l, const Block &b, uint32_t n, const LocalTiming &t) {
    if (l.cycles != 0) return true;
    if (l.refused) return false;
    if (!l.seen || !loop_fields_same(l, t)) {
        l = loop_note(t);
        return false;
    }
    if (!pass_steady(b, n, t, &l.cycles, &l.need)) {
        l.refused = true;
        return false;
    }
    return true;
}

// The transfer that ends an untimed pass, of a kind untimed_transfer takes.
template <bool kPgxp>
__attribute__((always_inline)) inline bool transfer_untimed(CPUState *cpu, LocalTiming &t, const Rec &x, const Rec &slot,
                                                            uint32_t pc) {
    bool stored = false;
    switch (x.kind) {
    case K_BEQ: return exec_branch_local<K_BEQ, kPgxp, false>(cpu, t, x, slot, pc, nullptr, &stored);
    case K_BNE: return exec_branch_local<K_BNE, kPgxp, false>(cpu, t, x, slot, pc, nullptr, &stored);
    case K_BLEZ: return exec_branch_local<K_BLEZ, kPgxp, false>(cpu, t, x, slot, pc, nullptr, &stored);
    case K_BGTZ: return exec_branch_local<K_BGTZ, kPgxp, false>(cpu, t, x, slot, pc, nullptr, &stored);
    case K_BLTZ: return exec_branch_local<K_BLTZ, kPgxp, false>(cpu, t, x, slot, pc, nullptr, &stored);
    case K_BGEZ: return exec_branch_local<K_BGEZ, kPgxp, false>(cpu, t, x, slot, pc, nullptr, &stored);
    case K_J: return exec_branch_local<K_J, kPgxp, false>(cpu, t, x, slot, pc, nullptr, &stored);
    default: return exec_branch_local<K_JR, kPgxp, false>(cpu, t, x, slot, pc, nullptr, &stored);
    }
}

// A steady pass over the n records of b from pc without their timing steps: n when every
// record ran (cpu->pc is the transfer's), else the index of the record that stopped it, not run.
// The fields in t are read, never written.
template <bool kPgxp>
__attribute__((always_inline)) inline uint32_t pass_untimed(CPUState *cpu, LocalTiming &t, const Block &b, uint32_t n,
                                                            uint32_t pc) {
    const uint32_t last = n - 1;
    for (uint32_t i = 0; i < last; i++, pc += 4)
        if (exec_local<kPgxp, false>(cpu, t, b.recs[i], pc, nullptr) != L_DONE) return i;
    return transfer_untimed<kPgxp>(cpu, t, b.recs[last], b.slot, pc) ? n : last;
}

// The timing steps of the first k records of a pass, as the timed pass takes them.
inline void pass_timing(uint8_t *ld, LocalTiming &t, const Block &b, uint32_t k) {
    for (uint32_t i = 0; i < k; i++) timing_record(ld, t, b.recs[i]);
}

}  // namespace interp_blocks
