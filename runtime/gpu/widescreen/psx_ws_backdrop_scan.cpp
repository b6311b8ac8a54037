/*
 * Recognises, in MIPS code words, a multiply of a camera-derived register by 0x66666667 and the
 * two instructions that use the resulting quotient. psx_ws_backdrop_kind_at works forward from a
 * matching MULT, while psx_ws_bd_constant and psx_ws_bd_camera work backward to learn where its
 * operands came from. Both backward walks rest on writer_of and continue from the writer it finds,
 * so an operand is resolved as it stood at that point. Nothing is kept between calls, so a caller
 * that asks often has to cache the answer.
 */
#include "psx_ws_backdrop_scan.h"

#include <cstdlib>

namespace {

constexpr uint32_t kReciprocal = 0x66666667u, kCameraAddress = 0x1F800176u;
constexpr int kLookBack = 47, kQuotientScan = 18, kHitScan = 8, kMaxSites = 32;

uint32_t op(uint32_t w) { return w >> 26; }
int rs(uint32_t w) { return (int)(w >> 21 & 31); }
int rt(uint32_t w) { return (int)(w >> 16 & 31); }
int rd(uint32_t w) { return (int)(w >> 11 & 31); }
uint32_t fn(uint32_t w) { return w & 63; }
int32_t simm(uint32_t w) { return (int16_t)(w & 0xFFFF); }
uint32_t imm(uint32_t w) { return w & 0xFFFF; }

bool is_jr_jalr(uint32_t w) { return op(w) == 0 && (fn(w) == 8 || fn(w) == 9); }
bool is_branch(uint32_t w) { return op(w) == 1 || (op(w) >= 4 && op(w) <= 7); }
// ADDU or OR with the zero register on one side is a register move. With both operands zero,
// copy_source gives 0, which the scan uses to spot a register being cleared.
bool is_copy(uint32_t w) { return op(w) == 0 && (fn(w) == 0x21 || fn(w) == 0x25) && (rs(w) == 0 || rt(w) == 0); }
int copy_source(uint32_t w) { return rs(w) == 0 ? rt(w) : rs(w); }

// The general register an instruction writes, -1 for none.
int dest(uint32_t w) {
    const uint32_t o = op(w);
    if (o == 0) {
        const uint32_t f = fn(w);
        if (f == 8 || (f >= 0x0C && f <= 0x0F) || (f >= 0x11 && f <= 0x13 && f != 0x12) || (f >= 0x18 && f <= 0x1B))
            return -1;  // jr, syscall/break/sync, mthi/mtlo, mult/div
        return rd(w);
    }
    // REGIMM branches with bit 4 of rt set are the linking forms, which write r31 whether or not
    // they are taken.
    if (o == 1) return (rt(w) & 0x10) ? 31 : -1;
    if (o == 3) return 31;
    if ((o >= 0x08 && o <= 0x0F) || (o >= 0x20 && o <= 0x26)) return rt(w);
    if ((o == 0x10 || o == 0x12) && (rs(w) == 0 || rs(w) == 2)) return rt(w);
    return -1;
}

// The index of the instruction before n that last wrote reg (walking back to lowest, through
// join points); -1 when there is none in reach or the path cannot be told.
int writer_of(const uint32_t *words, int n, int lowest, int reg) {
    int i = n - 1;
    while (i >= lowest) {
        // With a J at 14 and its slot at 15, a branch at 10 with offset 5 targets 10 + 1 + 5 = 16,
        // so the walk resumes at 11, that branch's delay slot.
        if (i - 1 >= lowest && op(words[i - 1]) == 2) {
            // i is a J's delay slot: control reached i + 1 through a branch to it.
            int from = -1, found = 0;
            for (int b = lowest; b < i - 1; b++)
                if (is_branch(words[b]) && b + 1 + simm(words[b]) == i + 1) {
                    from = b;
                    found++;
                }
            // No such branch, or several, leaves the path ambiguous, and a guessed writer might
            // not have run.
            if (found != 1) return -1;
            i = from + 1;
        }
        const uint32_t w = words[i];
        // A call may change registers outside r16 to r23, which the calling convention makes the
        // callee preserve. A write in the call's delay slot has already been seen, as it lies at a
        // higher index.
        if ((op(w) == 3 || (op(w) == 0 && fn(w) == 9)) && (reg < 16 || reg > 23)) return -1;
        if (dest(w) == reg) return i;
        i--;
    }
    return -1;
}

struct Site {
    uint32_t address;
    int kind, step;
};

}  // namespace

extern "C" {

// Folds LUI, ADDIU, ORI and moves; a different writer makes the value undetermined. depth counts
// writers: LUI 0x6666 with ORI 0x6667 takes two, so a depth of 3 leaves room for one move.
int psx_ws_bd_constant(const uint32_t *words, int n, int lowest, int reg, int depth, uint32_t *value) {
    if (reg == 0) {
        *value = 0;
        return 1;
    }
    const int i = writer_of(words, n, lowest, reg);
    if (i < 0) return 0;
    const uint32_t w = words[i];
    auto nested = [&](int r, uint32_t *v) {
        if (r == 0) {
            *v = 0;
            return 1;
        }
        // The search restarts at the writer itself, so ADDIU r2, r2, 4 takes the r2 from before
        // it.
        return depth > 1 ? psx_ws_bd_constant(words, i, lowest, r, depth - 1, v) : 0;
    };
    uint32_t base = 0;
    switch (op(w)) {
    case 0x0F: *value = imm(w) << 16; return 1;
    case 0x09:
        if (!nested(rs(w), &base)) return 0;
        *value = base + (uint32_t)simm(w);
        return 1;
    case 0x0D:
        if (!nested(rs(w), &base)) return 0;
        *value = base | imm(w);
        return 1;
    default:
        if (!is_copy(w)) return 0;
        return nested(copy_source(w), value);
    }
}

// Follows additions, moves and the minuend of SUBU back to an LH or LHU of kCameraAddress.
// step_limit drops by one per writer, which bounds the recursion, including the two-way split at
// ADDU.
int psx_ws_bd_camera(const uint32_t *words, int n, int lowest, int reg, int step_limit) {
    if (reg == 0 || step_limit <= 0) return 0;
    const int i = writer_of(words, n, lowest, reg);
    if (i < 0) return 0;
    const uint32_t w = words[i];
    const uint32_t o = op(w);
    if (o == 0x08 || o == 0x09) return psx_ws_bd_camera(words, i, lowest, rs(w), step_limit - 1);
    // The base must itself resolve to a constant: LUI 0x1F80 and a load offset of 0x176 give
    // 0x1F800176.
    if (o == 0x21 || o == 0x25) {
        uint32_t base = 0;
        return psx_ws_bd_constant(words, i, lowest, rs(w), 3, &base) && base + (uint32_t)simm(w) == kCameraAddress;
    }
    if (o != 0) return 0;
    if (fn(w) == 0x21)
        return psx_ws_bd_camera(words, i, lowest, rs(w), step_limit - 1) ||
               psx_ws_bd_camera(words, i, lowest, rt(w), step_limit - 1);
    if (fn(w) == 0x23) return psx_ws_bd_camera(words, i, lowest, rs(w), step_limit - 1);
    if (fn(w) == 0x25 && is_copy(w)) return psx_ws_bd_camera(words, i, lowest, copy_source(w), step_limit - 1);
    return 0;
}

// The window is scanned in full before target is looked up, since a site is known by its partner
// and the MULT ahead of it, not by its own word. On 0, *step is left as it was.
int psx_ws_backdrop_kind_at(const uint32_t *words, int count, uint32_t start, uint32_t target, int *step) {
    Site sites[kMaxSites];
    int n_sites = 0;
    // Two multiplies can lead to the same uses; the first record of an address stands, and records
    // beyond kMaxSites are dropped.
    auto add = [&](uint32_t address, int kind, int s) {
        for (int k = 0; k < n_sites; k++)
            if (sites[k].address == address) return;
        if (n_sites < kMaxSites) sites[n_sites++] = Site{address, kind, s};
    };
    for (int i = 0; i < count; i++) {
        const uint32_t w = words[i];
        if (op(w) != 0 || fn(w) != 0x18 || rs(w) == rt(w)) continue;
        const int lowest = i - kLookBack > 0 ? i - kLookBack : 0;
        bool matched = false;
        const int sides[2][2] = {{rs(w), rt(w)}, {rt(w), rs(w)}};
        for (const auto &side : sides) {
            uint32_t v = 0;
            if (side[0] == 0 || side[1] == 0) continue;
            if (psx_ws_bd_constant(words, i, lowest, side[0], 3, &v) && v == kReciprocal &&
                psx_ws_bd_camera(words, i, lowest, side[1], 8)) {
                matched = true;
                break;
            }
        }
        if (!matched) continue;
        // The quotient: MFHI, then SRA by 5 of it.
        int q = -1, sra = -1;
        const int q_end = count < i + kQuotientScan ? count : i + kQuotientScan;
        // The high word of x times 0x66666667, shifted right by 5, is x / 80: x = 400 gives 160,
        // then 5. A branch or jump before the shift ends the attempt.
        for (int j = i + 2; j < q_end; j++) {
            const uint32_t x = words[j];
            if (op(x) == 0 && fn(x) == 0x10) {
                q = rd(x);
            } else if (q >= 0 && op(x) == 0 && fn(x) == 0x03 && (x >> 6 & 31) == 5 && rt(x) == q) {
                q = rd(x);
                sra = j;
                break;
            } else if ((op(x) >= 1 && op(x) <= 7) || is_jr_jalr(x)) {
                break;
            }
        }
        if (sra < 0) continue;
        // The two uses of the quotient.
        int end = count < sra + 1 + kHitScan ? count : sra + 1 + kHitScan;
        int hit_index = -1, hit_dest = -1, second_index = -1;
        int32_t i1 = 0, i2 = 0;
        for (int k = sra + 1; k < end && second_index < 0; k++) {
            const uint32_t x = words[k];
            if (op(x) == 2) {
                // After a J just the delay slot still runs in sequence, so the range shrinks to
                // end behind it.
                if (k + 2 < end) end = k + 2;
                continue;
            }
            if ((op(x) == 1 || (op(x) >= 3 && op(x) <= 7)) || is_jr_jalr(x)) break;
            // A clamp of the quotient's signed low half is stepped over as a unit. BGEZ at k + 2
            // with offset 3 goes to k + 6 after its slot has set q = z + imm; otherwise z is
            // cleared and q becomes the second immediate. Taken word by word, the leading move
            // would count as the first use and the SLL into q would end the scan.
            if (hit_index < 0 && k + 5 < count && is_copy(x) && copy_source(x) == q) {
                const int z = rd(x);
                const uint32_t idiom[5] = {words[k + 1], words[k + 2], words[k + 3], words[k + 4], words[k + 5]};
                const bool sll = op(idiom[0]) == 0 && fn(idiom[0]) == 0 && rd(idiom[0]) == q && rt(idiom[0]) == q &&
                                 (idiom[0] >> 6 & 31) == 16;
                const bool bgez = op(idiom[1]) == 1 && rt(idiom[1]) == 1 && rs(idiom[1]) == q && simm(idiom[1]) == 3;
                const bool add1 = op(idiom[2]) == 9 && rt(idiom[2]) == q && rs(idiom[2]) == z;
                const bool zero = is_copy(idiom[3]) && rd(idiom[3]) == z && copy_source(idiom[3]) == 0;
                const bool add2 = op(idiom[4]) == 9 && rt(idiom[4]) == q && rs(idiom[4]) == z;
                if (sll && bgez && add1 && zero && add2) {
                    k += 5;
                    continue;
                }
            }
            // A sum or difference with the quotient moves the tracked value to a new register, but
            // not once a first use is recorded, as the two uses must share one base.
            const bool three = op(x) == 0 && (fn(x) == 0x21 || fn(x) == 0x23) && !is_copy(x) && (rs(x) == q || rt(x) == q);
            if (three) {
                if (hit_index >= 0) break;
                q = rd(x);
                continue;
            }
            int hd = -1;
            int32_t hi = 0;
            if ((op(x) == 8 || op(x) == 9) && rs(x) == q) {
                hd = rt(x);
                hi = simm(x);
            } else if (is_copy(x) && copy_source(x) == q && rd(x) != q) {
                // A move counts as a use with immediate 0.
                hd = rd(x);
            }
            if (hd >= 0) {
                if (hit_index < 0) {
                    hit_index = k;
                    hit_dest = hd;
                    i1 = hi;
                    continue;
                }
                if (hd == hit_dest || hi == i1) break;
                second_index = k;
                i2 = hi;
                continue;
            }
            const int d = dest(x);
            const bool memory = op(x) >= 0x20 && op(x) <= 0x2E;
            if (!memory && d >= 0 && (d == q || (hit_index >= 0 && d == hit_dest))) break;
        }
        if (second_index < 0) continue;
        // The side follows the immediates, not the code order: -2 then 17 gives kinds 1 and 2 with
        // step 19, and 17 then -2 gives 2 and 1 with the same step.
        const int32_t diff = i2 - i1;
        const int s = std::abs(diff);
        add(start + 4u * (uint32_t)hit_index, diff > 0 ? 1 : 2, s);
        add(start + 4u * (uint32_t)second_index, diff > 0 ? 2 : 1, s);
    }
    for (int k = 0; k < n_sites; k++)
        if (sites[k].address == target) {
            if (step) *step = sites[k].step;
            return sites[k].kind;
        }
    return 0;
}

}  // extern "C"
