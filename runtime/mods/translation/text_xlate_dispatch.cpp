// Capture and replacement of the text the argument registers point at, on every dispatch.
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

bool in_recent_scratch(const XlateState &s, uint32_t address) {
    const uint32_t off = xl_ram_offset(address);
    for (const ScratchSlot &e : s.scratch_ring)
        if (e.addr && off >= xl_ram_offset(e.addr) && off - xl_ram_offset(e.addr) <= kScratchReach) return true;
    return false;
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

// The slot for a redirection: the next one down from the last this call used, below every slot
// an enclosing dispatch (a higher stack pointer) still holds; 0 when RAM has no room for it.
uint32_t pick_slot(const XlateState &s, uint32_t top, uint32_t sp, size_t bytes) {
    uint32_t slot = top;
    for (uint32_t round = 0; round <= kScratchRing; round++) {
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
}  // namespace xlate

using namespace xlate;

void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc) {
    XlateState &s = xl_state();
    const bool cap = s.capture_on.load(std::memory_order_relaxed) != 0;
    const bool apply = s.apply_armed.load(std::memory_order_relaxed) != 0;
    if ((!cap && !apply) || !xl_ram_ready()) return;
    const uint64_t n = s.calls.fetch_add(1, std::memory_order_relaxed);
    if (apply && (n & 511) == 0) {
        if (s.glyph_pending) glyph_label_pass();
        if (s.msg_inplace_pending) msg_inplace_pass();
        if (s.msg_sep_pending) msg_sep_pass();
    }
    const uint8_t *ram = xl_ram_bytes();
    const uint32_t sp = cpu->gpr[R_SP];
    uint32_t next_slot = ((sp - kScratchBelowSp) & ~7u);
    for (int r = R_A0; r <= R_A3; r++) {
        const uint32_t address = cpu->gpr[r];
        if ((address & 0x1F800000u) != 0) continue;
        const uint32_t off = xl_ram_offset(address);
        if (off >= g_psx_ram_size || !sj_first_byte_textish(ram[off])) continue;
        if (in_recent_scratch(s, address)) continue;
        uint8_t rec[512];
        size_t len = 0;
        uint8_t rec_term = 0;
        if (!sj_read_record(ram, address, rec, &len, &rec_term)) continue;
        const uint64_t hash = xl_source_hash(rec, len);
        if (cap && starts_string(ram, address) && sj_capture_worthy(rec, len))
            capture(s, cpu, pc, address, rec, len, rec_term, hash);
        if (!apply) continue;
        TableEntry hit;
        {
            std::lock_guard<std::mutex> lock(s.mtx);
            auto it = s.table.find(hash);
            if (it == s.table.end()) continue;
            hit = it->second;
        }
        if (rec_term != TERM_FFFF && !allow_nul_controls() && holds_controls(rec, len)) continue;
        std::vector<uint8_t> coded, out;
        sj_transcode(hit.text.c_str(), coded);
        if (coded.empty()) continue;
        const uint8_t term = hit.term == TERM_NUL ? rec_term : hit.term;
        map_controls(coded, term, out);
        const size_t tail = term == TERM_FFFF ? 2 : 1;
        if (out.empty() || out.size() > 512 || sp < kLowestSp || !xl_in_ram(sp - kScratchBelowSp)) continue;
        const uint32_t slot = pick_slot(s, next_slot, sp, out.size() + tail);
        if (!slot) continue;
        static const uint8_t ffff[2] = {0xFF, 0xFF}, nul[1] = {0};
        out.insert(out.end(), term == TERM_FFFF ? ffff : nul, (term == TERM_FFFF ? ffff : nul) + tail);
        xl_ram_write(slot, out.data(), out.size());
        const uint32_t pos = s.scratch_pos.fetch_add(1, std::memory_order_relaxed) % kScratchRing;
        s.scratch_ring[pos] = {slot, sp};
        next_slot = slot - kSlotBytes;
        cpu->gpr[r] = slot;
        s.hits.fetch_add(1, std::memory_order_relaxed);
    }
}
