// Whether compiled code covers every delay slot of a function's code: each branch's next word
// must be part of the ranges it was compiled from and must not be a branch itself, and the
// branch forms compiled code does not model (branch-likely, coprocessor branches, REGIMM forms
// other than the four plain ones) must not appear at all.
#include <cstring>

#include "overlay_candidates.h"
#include "overlay_modules.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kLimit8M = 0x800000u;

enum class Kind { other, branch, refused };

Kind classify(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, funct = w & 63;
    if (op == 0) return funct == 8 || funct == 9 ? Kind::branch : Kind::other;
    if (op == 1) return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? Kind::branch : Kind::refused;
    if (op >= 2 && op <= 7) return Kind::branch;
    if (op >= 16 && op <= 19 && rs == 8) return Kind::refused;
    if (op >= 20 && op <= 23) return Kind::refused;
    return Kind::other;
}

// A jump or branch of any form (what a delay slot may not hold).
bool any_branch(uint32_t w) {
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, funct = w & 63;
    return (op == 0 && (funct == 8 || funct == 9)) || (op >= 1 && op <= 7) || (op >= 16 && op <= 19 && rs == 8) ||
           (op >= 20 && op <= 23);
}

uint32_t word_at(const uint8_t *ram, uint32_t phys) {
    uint32_t w;
    std::memcpy(&w, ram + (phys & g_psx_ram_mask), 4);
    return w;
}

bool in_ranges(const uint32_t *start, const uint32_t *length, int count, uint32_t phys) {
    for (int i = 0; i < count; i++) {
        const uint32_t s = start[i] & kPhysMask;
        if (phys >= s && phys <= s + length[i] - 4) return true;
    }
    return false;
}

}  // namespace

int ranges_delay_slots_hashed(const uint32_t *start, const uint32_t *length, int count) {
    const uint8_t *ram = memory_get_ram_ptr();
    if (count < 1 || count > OVERLAY_MAX_RANGES || !ram) return 0;
    for (int i = 0; i < count; i++) {
        const uint32_t s = start[i] & kPhysMask;
        if (length[i] <= 3 || (s & 3) || (length[i] & 3) || s >= kLimit8M ||
            (uint64_t)(s & g_psx_ram_mask) + length[i] > g_psx_ram_size)
            return 0;
    }
    for (int i = 0; i < count; i++) {
        const uint32_t s = start[i] & kPhysMask;
        for (uint32_t at = s; at < s + length[i]; at += 4) {
            const Kind k = classify(word_at(ram, at));
            if (k == Kind::refused) return 0;
            if (k == Kind::other) continue;
            const uint32_t slot = at + 4;
            if (slot >= kLimit8M || !in_ranges(start, length, count, slot) || any_branch(word_at(ram, slot))) return 0;
        }
    }
    return 1;
}
