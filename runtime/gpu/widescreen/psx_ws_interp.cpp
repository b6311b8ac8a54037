/*
 * Tells the interpreter whether the instruction at a pc is a cull, BLTZ or backdrop site, and
 * carries out backdrop instructions itself. Site queries go through lookup, a direct-mapped cache;
 * on a miss the caller copies the RAM words around the pc into the shared s_window, runs a
 * recogniser on them and stores the answer in the entry just claimed. The window and caches have
 * no locking, so calls must not overlap.
 */
#include "ws_engine.h"

#include <cstring>

#include "dirty_ram.h"
#include "psx_demand_zero.h"
#include "psx_loadstore.h"
#include "psx_memory.h"
#include "psx_ws_backdrop_scan.h"
#include "psx_ws_sites.h"

namespace {

enum : uint32_t { kEntries = 8192, kCullWords = 257, kBackdropWords = 258 };

struct Entry {
    uint32_t pc, gen, word;
    uint8_t flag;  // cull caches: the result; backdrop: the kind
    int16_t step;
    // Keeps a zero-filled entry from matching pc 0 with a generation and word of 0.
    bool used;
};

Entry s_cull[kEntries], s_bltz[kEntries], s_backdrop[kEntries];
uint32_t s_window[kBackdropWords];

uint32_t ram_word(uint32_t p) {
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (p & g_psx_ram_mask & ~3u), 4);
    return w;
}

Entry *lookup(Entry *cache, uint32_t pc, bool *hit) {
    // The slots span 32 KiB of code, so 0x80010000 and 0x80018000 evict each other; hence the full
    // pc is compared as well.
    Entry &e = cache[(pc >> 2) & (kEntries - 1)];
    const uint32_t word = ram_word(pc & 0x1FFFFFFFu);
    *hit = e.used && e.pc == pc && e.gen == (uint32_t)g_dirty_guards.code_gen && e.word == word;
    // The slot is claimed with flag 0, so the caller must store its result, or that 0 would be
    // served as a hit next time.
    if (!*hit) e = Entry{pc, (uint32_t)g_dirty_guards.code_gen, word, 0, 0, true};
    return &e;
}

// Copies the words of [lo, hi) (at most max) into the window; the count.
int copy_window(uint32_t lo, uint32_t hi, uint32_t max) {
    int n = 0;
    for (uint32_t a = lo; a < hi && (uint32_t)n < max; a += 4) s_window[n++] = ram_word(a);
    return n;
}

// The cull window around pc: 512 bytes either side within RAM.
int cull_window(uint32_t p, uint32_t *lo) {
    *lo = (p > 512 ? p : 512) - 512;
    const uint32_t hi = p + 512 < g_psx_ram_size ? p + 512 : g_psx_ram_size;
    return copy_window(*lo, hi, kCullWords);
}

// A pc outside main RAM (ROM code) has no recogniser window.
bool in_ram(uint32_t pc) { return (pc & 0x1FFFFFFFu) < g_psx_ram_size; }

// The trace's reads: side-effect free, 0 where nothing is mapped.
uint32_t peek(uint32_t address) {
    uint32_t w = 0;
    return psx_peek_word(address & ~3u, &w) ? w : 0;
}

}  // namespace

extern "C" {

int ws_cull_site(uint32_t pc) {
    if (!in_ram(pc)) return 0;
    bool hit;
    Entry *e = lookup(s_cull, pc, &hit);
    if (!hit) {
        uint32_t lo;
        const int n = cull_window(pc & 0x1FFFFFFFu, &lo);
        e->flag = psx_ws_func_has_screen_cull(s_window, n) ? 1 : 0;
    }
    return e->flag;
}

int ws_bltz_site(uint32_t pc) {
    if (!in_ram(pc)) return 0;
    bool hit;
    Entry *e = lookup(s_bltz, pc, &hit);
    if (!hit) {
        const uint32_t p = pc & 0x1FFFFFFFu;
        uint32_t lo;
        const int n = cull_window(p, &lo);
        // Normally 128, but smaller near the start of RAM, where lo stops at 0: p = 0x100 gives
        // 64.
        const int index = (int)((p - lo) / 4);
        e->flag = psx_ws_func_has_screen_cull(s_window, n) && psx_ws_cull_bltz_at(s_window, n, index) ? 1 : 0;
    }
    return e->flag;
}

uint32_t sxy_fold_word(uint32_t position) { return position > 0x7FFFFF ? 0xFFFFFFFFu : ram_word(position); }

int psx_ws_backdrop_rule(CPUState *cpu, uint32_t pc, uint32_t word) {
    if (!in_ram(pc)) return 0;
    bool hit;
    Entry *e = lookup(s_backdrop, pc, &hit);
    if (!hit) {
        const uint32_t p = pc & 0x1FFFFFFFu;
        const uint32_t lo = p < 512 ? 0 : p - 512;
        const uint32_t hi = p + 516 < g_psx_ram_size ? p + 516 : g_psx_ram_size;
        const int n = copy_window(lo, hi, kBackdropWords);
        int step = 0;
        e->flag = (uint8_t)psx_ws_backdrop_kind_at(s_window, n, lo, p, &step);
        e->step = (int16_t)step;
    }
    // No register has been written yet, so on 0 the caller still has to perform the instruction.
    if (!e->flag) return 0;
    uint32_t *r = cpu->gpr;
    const uint32_t op = word >> 26, rs = word >> 21 & 31, rt = word >> 16 & 31, rd = word >> 11 & 31;
    uint32_t x, dest;
    if (op == 0x08 || op == 0x09) {
        x = r[rs] + (uint32_t)(int32_t)(int16_t)(word & 0xFFFF);
        dest = rt;
    } else {
        // The recogniser accepts ADDU and OR as moves, so one of the two registers is r0 and the
        // other is the source.
        x = rt ? r[rt] : r[rs];
        dest = rd;
    }
    // Must precede the call, or psx_ws_backdrop_value would add its own ring entry beside the
    // fuller one made below.
    g_ws_bd_from_interp = 1;
    r[dest] = psx_ws_backdrop_value(x, e->flag == 2, e->step);
    r[0] = 0;
    const int32_t t = (int16_t)(r[R_S7] & 0xFFFF);
    const uint32_t w = peek(0x1F800174);
    const uint32_t at = r[R_S0] + 3;
    // peek returns an aligned word, so the byte is shifted down: an address ending in 3 takes bits
    // 24 to 31.
    const uint32_t b = (peek(at) >> (8 * (at & 3))) & 0xFFu;
    psx_ws_backdrop_ring_note(pc, e->flag, e->step, x, r[dest], t, w >> 16, b, r[R_S4], r[R_S0]);
    // t = 3 reads the word at r[R_S4] + 12. Outside 1 to 256 the previous range stays in place.
    if (t >= 1 && t <= 256) {
        g_ws_backdrop_lo = r[R_S4];
        g_ws_backdrop_hi = r[R_S4] + 0x400 + peek(r[R_S4] + 4 * (uint32_t)t);
    }
    return 1;
}

// s_window needs no clearing, because a miss refills it before the scan.
void psx_ws_interp_reset(void) {
    psx_demand_zero(s_cull, sizeof s_cull);
    psx_demand_zero(s_bltz, sizeof s_bltz);
    psx_demand_zero(s_backdrop, sizeof s_backdrop);
}

}  // extern "C"
