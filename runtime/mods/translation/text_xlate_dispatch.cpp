// Capture and replacement of the text the argument registers point at, on every dispatch.
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "psx_memory.h"
#include "text_xlate.h"
#include "text_xlate_internal.h"

namespace xlate {
namespace {

constexpr uint32_t kScratchBelowSp = 0x900;
constexpr uint32_t kScratchReach = 0x203;   // a ring entry's text and terminator
constexpr uint32_t kLowestSp = 0x80001000u;

bool allow_nul_controls() {
    static const bool on = [] {
        const char *v = std::getenv("PSX_XLATE_ALLOW_NUL");
        return v && v[0] == '1';
    }();
    return on;
}

// The scratch ring is tested four slots at a time, every slot without an early way out.
static_assert(sizeof(ScratchSlot) == 8 && kScratchRing % 4 == 0, "the ring is read as pairs of words");

// Four slots from `at` on: their addresses and their stack pointers.
void load_slots(const ScratchSlot *at, __m128i *addrs, __m128i *sps) {
    const __m128 lo = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *)at));
    const __m128 hi = _mm_castsi128_ps(_mm_loadu_si128((const __m128i *)(at + 2)));
    *addrs = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    *sps = _mm_castps_si128(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Lanes where a > b, unsigned.
__m128i above(__m128i a, __m128i b) {
    const __m128i sign = _mm_set1_epi32((int)0x80000000u);
    return _mm_cmpgt_epi32(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign));
}

bool in_recent_scratch(const XlateState &s, uint32_t address) {
    const __m128i off = _mm_set1_epi32((int)xl_ram_offset(address));
    const __m128i mask = _mm_set1_epi32((int)(g_psx_ram_mask & 0x1FFFFFFFu));
    const __m128i reach = _mm_set1_epi32((int)kScratchReach), zero = _mm_setzero_si128();
    __m128i outside = _mm_set1_epi32(-1);   // lanes where every slot so far missed
    for (uint32_t i = 0; i < kScratchRing; i += 4) {
        __m128i addrs, sps;
        load_slots(s.scratch_ring + i, &addrs, &sps);
        const __m128i miss = _mm_or_si128(_mm_cmpeq_epi32(addrs, zero),
                                          above(_mm_sub_epi32(off, _mm_and_si128(addrs, mask)), reach));
        outside = _mm_and_si128(outside, miss);
    }
    return _mm_movemask_epi8(outside) != 0xFFFF;
}

// Whether a slot of an enclosing dispatch (a higher stack pointer) overlaps [slot, slot + kSlotBytes).
bool enclosing_overlap(const XlateState &s, uint32_t slot, uint32_t sp) {
    const __m128i lo = _mm_set1_epi32((int)slot), hi = _mm_set1_epi32((int)(slot + kSlotBytes));
    const __m128i below = _mm_set1_epi32((int)sp), bytes = _mm_set1_epi32((int)kSlotBytes);
    const __m128i zero = _mm_setzero_si128();
    __m128i any = zero;
    for (uint32_t i = 0; i < kScratchRing; i += 4) {
        __m128i addrs, sps;
        load_slots(s.scratch_ring + i, &addrs, &sps);
        const __m128i live = _mm_andnot_si128(_mm_cmpeq_epi32(addrs, zero), above(sps, below));
        const __m128i meets = _mm_and_si128(above(_mm_add_epi32(addrs, bytes), lo), above(hi, addrs));
        any = _mm_or_si128(any, _mm_and_si128(live, meets));
    }
    return _mm_movemask_epi8(any) != 0;
}

// The record starts a string: what stands before it is outside RAM, a zero byte or FF FF.
bool starts_string(const uint8_t *ram, uint32_t address) {
    if (!xl_in_ram(address - 1)) return true;
    const uint8_t before = ram[xl_ram_offset(address - 1)];
    if (before == 0) return true;
    return before == 0xFF && xl_in_ram(address - 2) && ram[xl_ram_offset(address - 2)] == 0xFF;
}

void capture(XlateState &s, const CPUState *cpu, uint32_t pc, uint32_t address, const uint8_t *rec, size_t len,
             uint8_t term, uint64_t hash) {
    std::lock_guard<std::mutex> lock(s.mtx);
    auto it = s.inv.find(hash);
    if (it == s.inv.end()) {
        if (s.inv.size() >= kInventoryMax) return;
        Captured c{};
        c.len = (uint16_t)len;
        std::memcpy(c.bytes, rec, len < kCaptureBytes ? len : kCaptureBytes);
        c.term = term;
        c.translated = s.table.count(hash) ? 1 : 0;
        it = s.inv.emplace(hash, c).first;
    }
    Captured &c = it->second;
    c.count++;
    c.addr = address;
    c.pc = pc;
    c.ra = cpu->gpr[R_RA];
}

// Control bytes other than line feed and 0x10 in a zero-ended record: not text to replace.
bool holds_controls(const uint8_t *rec, size_t len) {
    for (size_t i = 0; i < len; i++) {
        const uint8_t b = rec[i];
        if (sj_lead(b)) {
            if (i + 1 >= len) break;
            i++;
            continue;
        }
        if (b < 0x20 && b != 0x0A && b != 0x10) return true;
    }
    return false;
}

void map_controls(const std::vector<uint8_t> &in, uint8_t term, std::vector<uint8_t> &out) {
    out.clear();
    for (uint8_t b : in) {
        if (b == 0x0A) {
            if (term == TERM_FFFF) {
                out.push_back(0xFE);
                out.push_back(0xFF);
            }
        } else if (b == 0x0C || b == 0x0D) {
            out.push_back(b == 0x0C ? 0x30 : 0x10);
            out.push_back(0xFC);
        } else {
            out.push_back(b);
        }
    }
}

bool first_pair_listed(const XlateState &s, const uint8_t *ram, uint32_t off) {
    if (off + 1 >= g_psx_ram_size) return false;
    const uint32_t pair = (uint32_t)ram[off] << 8 | ram[off + 1];
    return (s.first_pairs[pair / 64].load(std::memory_order_relaxed) >> (pair % 64)) & 1;
}

// The slot for a redirection: the next one down from the last this call used, below every slot
// an enclosing dispatch (a higher stack pointer) still holds; 0 when RAM has no room for it.
uint32_t pick_slot(const XlateState &s, uint32_t top, uint32_t sp, size_t bytes) {
    uint32_t slot = top;
    for (uint32_t round = 0; round <= kScratchRing; round++) {
        if (!enclosing_overlap(s, slot, sp)) break;
        bool moved = false;
        for (const ScratchSlot &e : s.scratch_ring) {
            if (!e.addr || e.sp <= sp) continue;
            if (slot < e.addr + kSlotBytes && e.addr < slot + kSlotBytes) {
                if (e.addr < kSlotBytes) return 0;
                slot = (e.addr - kSlotBytes) & ~7u;
                moved = true;
            }
        }
        if (!moved) break;
    }
    if (slot < kLowestSp || (slot >> 29) != (sp >> 29) || !xl_range_in_ram(slot, bytes)) return 0;
    return slot;
}

}  // namespace

void xl_prepare_entry(TableEntry &e) {
    std::vector<uint8_t> coded;
    sj_transcode(e.text.c_str(), coded);
    map_controls(coded, TERM_NUL, e.written[0]);
    map_controls(coded, TERM_FFFF, e.written[1]);
    if (coded.empty()) e.written[0].clear(), e.written[1].clear();
}

}  // namespace xlate

using namespace xlate;

namespace {

XlateState &s_state = xl_state();   // main thread: the hook's tables, reached without a call

// A register pointing at RAM whose first byte may start Shift-JIS text.
inline bool may_hold_text(const uint8_t *ram, uint32_t address) {
    if ((address & 0x1F800000u) != 0) return false;
    const uint32_t off = xl_ram_offset(address);
    return off < g_psx_ram_size && sj_first_byte_textish(ram[off]);
}

// The argument registers from `first` on (those before it hold no text), each looked up,
// captured and redirected.
__attribute__((noinline)) void registers_from(CPUState *cpu, uint32_t pc, int first, bool cap, bool apply) {
    XlateState &s = s_state;
    const uint8_t *ram = xl_ram_bytes();
    const uint32_t sp = cpu->gpr[R_SP];
    uint32_t next_slot = ((sp - kScratchBelowSp) & ~7u);
    for (int r = first; r <= R_A3; r++) {
        const uint32_t address = cpu->gpr[r];
        if (!may_hold_text(ram, address)) continue;
        const uint32_t off = xl_ram_offset(address);
        // Replacing alone, a record whose first two bytes start no source is passed by unread.
        if (!cap && !first_pair_listed(s, ram, off)) continue;
        if (in_recent_scratch(s, address)) continue;
        uint8_t rec[512];
        size_t len = 0;
        uint8_t rec_term = 0;
        if (!sj_read_record(ram, address, rec, &len, &rec_term)) continue;
        const uint64_t hash = xl_source_hash(rec, len);
        if (cap && starts_string(ram, address) && sj_capture_worthy(rec, len))
            capture(s, cpu, pc, address, rec, len, rec_term, hash);
        if (!apply) continue;
        uint8_t out[512 + 2];
        size_t out_len = 0;
        uint8_t term = 0;
        {
            std::lock_guard<std::mutex> lock(s.mtx);
            auto it = s.table.find(hash);
            if (it == s.table.end()) continue;
            term = it->second.term == TERM_NUL ? rec_term : it->second.term;
            const std::vector<uint8_t> &written = it->second.written[term == TERM_FFFF];
            if (written.empty() || written.size() > 512) continue;
            out_len = written.size();
            std::memcpy(out, written.data(), out_len);
        }
        if (rec_term != TERM_FFFF && !allow_nul_controls() && holds_controls(rec, len)) continue;
        const size_t tail = term == TERM_FFFF ? 2 : 1;
        if (sp < kLowestSp || !xl_in_ram(sp - kScratchBelowSp)) continue;
        const uint32_t slot = pick_slot(s, next_slot, sp, out_len + tail);
        if (!slot) continue;
        out[out_len] = term == TERM_FFFF ? 0xFF : 0;
        out[out_len + 1] = 0xFF;
        xl_ram_write(slot, out, out_len + tail);
        const uint32_t at = s.scratch_pos.load(std::memory_order_relaxed);
        s.scratch_pos.store(at + 1, std::memory_order_relaxed);
        const uint32_t pos = at % kScratchRing;
        s.scratch_ring[pos] = {slot, sp};
        next_slot = slot - kSlotBytes;
        cpu->gpr[r] = slot;
        s.hits.store(s.hits.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

}  // namespace

void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc) {
    XlateState &s = s_state;
    const bool cap = s.capture_on.load(std::memory_order_relaxed) != 0;
    const bool apply = s.apply_armed.load(std::memory_order_relaxed) != 0;
    if ((!cap && !apply) || !xl_ram_ready()) return;
    // The dispatching thread alone writes the counters and the ring's position: a load and a store
    // each, no locked increment.
    const uint64_t n = s.calls.load(std::memory_order_relaxed);
    s.calls.store(n + 1, std::memory_order_relaxed);
    if (apply && (n & 511) == 0) {
        if (s.glyph_pending) glyph_label_pass();
        if (s.msg_inplace_pending) msg_inplace_pass();
        if (s.msg_sep_pending) msg_sep_pass();
    }
    const uint8_t *ram = xl_ram_bytes();
    for (int r = R_A0; r <= R_A3; r++)
        if (may_hold_text(ram, cpu->gpr[r])) return registers_from(cpu, pc, r, cap, apply);
}
