// Native-code guards: kernel bless, the dirty-RAM page bitmap, the game-text guard and the
// overlay watch.
#include "psx_core_hooks.h"
#include "psx_demand_zero.h"
#include "psx_native_guard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "psx_bios_image.h"
#include "psx_dirty_dispatch.h"
#include "psx_env.h"
#include "psx_memory.h"
#include "psx_store_slow.h"

extern "C" {
uint32_t dirty_ram_bitmap[DIRTY_RAM_BITMAP_WORDS];
int g_dirty_ram_code_gen = 1;
int kbless_enabled = -1;
const uint8_t *text_ref_image = nullptr;
uint32_t text_ref_lo = 0, text_ref_hi = 0;
uint32_t text_modified_bitmap[DIRTY_RAM_BITMAP_WORDS];
uint32_t text_diverged_bitmap[DIRTY_RAM_BITMAP_WORDS];
uint32_t overlay_watch_bitmap[DIRTY_RAM_BITMAP_WORDS];
uint32_t overlay_page_gen[DIRTY_RAM_PAGES];

uint64_t kbless_verifies, kbless_mismatches, kbless_native_hits, kbless_invalidations, kbless_patch_skips;

uint64_t g_text_native_blocked;
uint32_t g_text_diverged_pages;
uint8_t g_dirty_ram_env_plain;
uint64_t g_text_exact_mismatches;
uint32_t g_text_exact_last_range_lo, g_text_exact_last_range_len, g_text_exact_last_mismatch,
    g_text_exact_last_live, g_text_exact_last_ref;
}

namespace {

constexpr uint32_t kMaxBodies = 4096;

uint32_t s_kb_lo, s_kb_span, s_kb_rom_off;
const PsxKernelPatchRange *s_kb_pr;
uint32_t s_kb_pr_n;
uint8_t kbless_state[kMaxBodies];   // 0 unchecked, 1 verified, 2 mismatch

int s_force_interp = -1;
int s_shellwin_interp = -1;

// On when set, not empty and not beginning with "0".
int env_on(const char *name) {
    std::string v = psx_env_text(name, "");
    return !v.empty() && v[0] != '0';
}
// Both switches are read at the first test of either, so that the inline test knows when
// both are off.
void read_switches() {
    if (s_force_interp < 0) s_force_interp = env_on("PSX_FORCE_INTERP");
    if (s_shellwin_interp < 0) s_shellwin_interp = env_on("PSX_SHELLWIN_INTERP");
    g_dirty_ram_env_plain = s_force_interp == 0 && s_shellwin_interp == 0;
}
inline int force_interp() {
    if (s_force_interp < 0) read_switches();
    return s_force_interp;
}
inline int shellwin_interp() {
    if (s_shellwin_interp < 0) read_switches();
    return s_shellwin_interp;
}

inline void set_bit(uint32_t *map, uint32_t page) { map[page >> 5] |= 1u << (page & 31); }
inline void clear_bit(uint32_t *map, uint32_t page) { map[page >> 5] &= ~(1u << (page & 31)); }
inline bool test_bit(const uint32_t *map, uint32_t page) { return (map[page >> 5] >> (page & 31)) & 1u; }

// Physical RAM offset of a guest address (mirrors folded), or the physical address itself.
inline uint32_t ram_phys(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    return p;
}

// Clips [address, address + length) to RAM: false when nothing is left.
bool clip_range(uint32_t address, uint32_t length, uint32_t *lo, uint32_t *hi) {
    uint32_t p = ram_phys(address);
    if (length == 0 || p >= g_psx_ram_size) return false;
    uint64_t end = (uint64_t)p + length;
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    *lo = p;
    *hi = (uint32_t)end;
    return true;
}

bool kbless_tables_usable() {
    return kbless_enabled > 0 && psx_bios_kernel_body_count >= 1 && psx_bios_kernel_body_count <= kMaxBodies;
}

void kbless_setup() {
    std::string bless = psx_env_text("PSX_KERNEL_BLESS", "");
    kbless_enabled = (psx_bios_kernel_body_count <= kMaxBodies && (bless.empty() || bless[0] != '0')) ? 1 : 0;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    std::string pr = psx_env_text("PSX_KERNEL_PATCH_RANGES", "");
    bool pr_off = !pr.empty() && pr[0] == '0';
    s_kb_pr = pr_off ? nullptr : psx_bios_kernel_patch_ranges;
    s_kb_pr_n = (s_kb_pr == nullptr) ? 0 : psx_bios_kernel_patch_range_count;
    if (s_kb_span == 0) return;
    if ((uint64_t)s_kb_rom_off + s_kb_span > PSX_BIOS_SIZE) {
        fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                s_kb_rom_off, s_kb_span, (unsigned)PSX_BIOS_SIZE);
        exit(1);
    }
}

// Resets the state of the bodies overlapping [lo, hi) (physical), or of every body when
// `all`, provided the range meets the window; counts invalidations.
void kbless_invalidate_overlap(uint32_t lo, uint32_t hi, bool all) {
    if (!kbless_tables_usable()) return;
    if (hi <= s_kb_lo || lo >= s_kb_lo + s_kb_span) return;
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; i++) {
        const PsxKernelBody &b = psx_bios_kernel_bodies[i];
        if (kbless_state[i] && (all || (b.start < hi && lo < b.end))) {
            kbless_state[i] = 0;
            kbless_invalidations++;
        }
    }
}

bool ram_equals_ref(uint32_t p, uint32_t n) {
    return std::memcmp(memory_get_ram_ptr() + p, text_ref_image + (p - text_ref_lo), n) == 0;
}

}  // namespace

extern "C" {

// ---- kernel bless ----------------------------------------------------------------------

int psx_kernel_patch_ends_at(const PsxKernelPatchRange *ranges, uint32_t count, uint32_t phys) {
    for (uint32_t i = 0; ranges && i < count; i++)
        if (ranges[i].end == phys) return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t phys) {
    if (kbless_enabled < 0) kbless_setup();
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, phys);
}

int psx_kernel_patch_cmp(const PsxKernelPatchRange *ranges, uint32_t count, const uint8_t *ram,
                         const uint8_t *rom, uint32_t window_lo, uint32_t rom_off, uint32_t start,
                         uint32_t end, uint64_t *skips) {
    auto differs = [&](uint32_t a, uint32_t b) {
        return std::memcmp(ram + a, rom + rom_off + (a - window_lo), b - a) != 0;
    };
    uint32_t pos = start;
    if (pos >= end) return 0;
    for (uint32_t i = 0; ranges && i < count; i++) {
        const PsxKernelPatchRange &r = ranges[i];
        if (r.end <= pos) continue;
        if (r.start >= end) break;
        if (pos < r.start && differs(pos, r.start)) return 1;
        if (skips) (*skips)++;
        pos = r.end < end ? r.end : end;
        if (pos >= end) return 0;
    }
    return differs(pos, end) ? 1 : 0;
}

int psx_kernel_bless_dispatchable(uint32_t phys) {
    if (kbless_enabled < 0) kbless_setup();
    if (s_kb_span == 0 || kbless_enabled <= 0) return 0;
    if (phys - s_kb_lo >= s_kb_span) return 0;
    uint32_t lo = 0, hi = psx_bios_kernel_body_count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (psx_bios_kernel_bodies[mid].entry < phys) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= psx_bios_kernel_body_count || psx_bios_kernel_bodies[lo].entry != phys) return 0;
    if (kbless_state[lo] == 1) {
        kbless_native_hits++;
        return 1;
    }
    if (kbless_state[lo] == 2) return 0;
    kbless_verifies++;
    const PsxKernelBody &b = psx_bios_kernel_bodies[lo];
    if (psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, memory_get_ram_ptr(), memory_get_bios_ptr(), s_kb_lo,
                             s_kb_rom_off, b.start, b.end, &kbless_patch_skips)) {
        kbless_mismatches++;
        kbless_state[lo] = 2;
        return 0;
    }
    kbless_state[lo] = 1;
    kbless_native_hits++;
    return 1;
}

void psx_kernel_bless_store_invalidate(uint32_t p) {
    if (p > 0xFFFF) return;
    kbless_invalidate_overlap(p, p + 1, false);
}

void psx_kernel_bless_note_range(uint32_t address, uint32_t length) {
    uint32_t lo, hi;
    if (clip_range(address, length, &lo, &hi)) kbless_invalidate_overlap(lo, hi, true);
}

void psx_kernel_bless_stats(PsxKernelBlessStats *out) {
    if (!out) return;
    PsxKernelBlessStats s{};
    s.bodies = psx_bios_kernel_body_count;
    for (uint32_t i = 0; i < psx_bios_kernel_body_count && i < kMaxBodies; i++) {
        s.verified += kbless_state[i] == 1;
        s.mismatched += kbless_state[i] == 2;
    }
    s.native_hits = kbless_native_hits;
    s.verifies = kbless_verifies;
    s.invalidations = kbless_invalidations;
    s.patch_ranges = s_kb_pr_n;
    s.patch_skips = kbless_patch_skips;
    *out = s;
}

void psx_kernel_bless_reset_for_boot(void) {
    kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

void psx_kernel_bless_resync_after_restore(void) { std::memset(kbless_state, 0, sizeof kbless_state); }

// ---- dirty RAM -------------------------------------------------------------------------

int dirty_ram_is_dirty(uint32_t address) {
    uint32_t p = ram_phys(address);
    if (p >= g_psx_ram_size) return 0;
    if (p > 0xFFFF && force_interp()) return 1;
    if (p >= 0x30000 && p <= 0x5AFFF && shellwin_interp()) return 1;
    return dirty_ram_page_dirty(p);
}

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
    uint32_t lo, hi;
    if (!clip_range(address, length, &lo, &hi)) return;
    kbless_invalidate_overlap(lo, hi, true);
    for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; page++) set_bit(dirty_ram_bitmap, page);
    g_dirty_ram_code_gen++;
}

void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= 0x10000) return;
    uint32_t lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    uint32_t hi = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
    for (uint32_t page = lo >> 12; (page << 12) < hi; page++) clear_bit(dirty_ram_bitmap, page);
}

uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }

uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    return index < DIRTY_RAM_BITMAP_WORDS ? dirty_ram_bitmap[index] : 0;
}

uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size / 4096) + 31) / 32; }

void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t n) {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    uint32_t count = dirty_ram_get_bitmap_word_count();
    if (n > count) n = count;
    if (words) std::memcpy(dirty_ram_bitmap, words, n * sizeof(uint32_t));
    g_dirty_ram_code_gen++;
}

namespace {
// The reference text and its range; its pages take the full store sequence.
void set_text_image(const uint8_t *bytes, uint32_t lo, uint32_t hi) {
    text_ref_image = bytes;
    text_ref_lo = lo;
    text_ref_hi = hi;
    psx_store_slow_pages_sync_all();
}

void forget_text_image(void) { set_text_image(nullptr, 0, 0); }
}  // namespace

void dirty_ram_reset_for_boot(void) {
    forget_text_image();
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    std::memset(overlay_watch_bitmap, 0, sizeof overlay_watch_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    psx_store_slow_pages_sync_all();
    psx_demand_zero(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    psx_demand_zero(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap);
    psx_demand_zero(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_dispatch_page_bitmap, 0, sizeof g_dirty_ram_dispatch_page_bitmap);
    g_dirty_ram_code_gen++;
    g_dirty_ram_code_writes++;
}

// ---- game-text guard -------------------------------------------------------------------

// No image (null bytes or size 0) unregisters the one held.
void dirty_ram_register_text_image(uint32_t phys, const uint8_t *bytes, uint32_t size) {
    uint32_t lo = ram_phys(phys);
    if (!bytes || size == 0 || lo >= g_psx_ram_size) {
        forget_text_image();
    } else {
        uint32_t room = g_psx_ram_size - lo;
        set_text_image(bytes, lo, lo + (size < room ? size : room));
    }
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = g_text_exact_last_range_len = g_text_exact_last_mismatch = 0;
    g_text_exact_last_live = g_text_exact_last_ref = 0;
}

int dirty_ram_text_image_registered(void) { return text_ref_image != nullptr; }

int dirty_ram_text_native_ok(uint32_t phys) {
    uint32_t p = ram_phys(phys);
    if (p > 0xFFFF && force_interp()) return 0;
    if (!text_ref_image || p < text_ref_lo || p >= text_ref_hi) return !dirty_ram_is_dirty(p);
    uint32_t page = p >> 12;
    if (test_bit(text_diverged_bitmap, page)) {
        g_text_native_blocked++;
        return 0;
    }
    if (!test_bit(text_modified_bitmap, page) && !dirty_ram_is_dirty(p)) return 1;
    uint32_t n = text_ref_hi - p < 256 ? text_ref_hi - p : 256;
    if (ram_equals_ref(p, n)) return 1;
    g_text_diverged_pages++;
    set_bit(text_diverged_bitmap, page);
    g_text_native_blocked++;
    return 0;
}

int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange *ranges, uint32_t count, uint32_t entry) {
    (void)entry;
    if (!text_ref_image || !ranges || count == 0 || force_interp()) return 0;
    const uint8_t *ram = memory_get_ram_ptr();
    for (uint32_t i = 0; i < count; i++) {
        uint32_t start = ranges[i].start & 0x1FFFFFFFu;
        uint32_t len = ranges[i].length;
        if (len == 0 || start < text_ref_lo || (uint64_t)start + len > text_ref_hi) {
            g_text_native_blocked++;
            return 0;
        }
        bool clean = true;
        for (uint32_t page = start >> 12; page <= (start + len - 1) >> 12 && clean; page++)
            clean = !test_bit(text_modified_bitmap, page) && !dirty_ram_is_dirty(page << 12);
        if (clean) continue;
        const uint8_t *live = ram + start;
        const uint8_t *ref = text_ref_image + (start - text_ref_lo);
        if (std::memcmp(live, ref, len) == 0) continue;
        uint32_t k = 0;
        while (live[k] == ref[k]) k++;
        g_text_exact_last_range_lo = start;
        g_text_exact_last_range_len = len;
        g_text_exact_last_mismatch = start + k;
        g_text_exact_last_live = live[k];
        g_text_exact_last_ref = ref[k];
        g_text_exact_mismatches++;
        g_text_native_blocked++;
        return 0;
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxCodeRange *ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

void dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t length) {
    if (!text_ref_image || !bytes || length == 0) return;
    uint32_t a = ram_phys(address);
    uint64_t lo = a > text_ref_lo ? a : text_ref_lo;
    uint64_t hi = (uint64_t)a + length < text_ref_hi ? (uint64_t)a + length : text_ref_hi;
    if (lo >= hi) return;
    uint8_t *ref = const_cast<uint8_t *>(text_ref_image) + (lo - text_ref_lo);
    const uint8_t *src = bytes + (lo - a);
    if (std::memcmp(ref, src, hi - lo) == 0) return;
    std::memcpy(ref, src, hi - lo);
    for (uint32_t page = (uint32_t)lo >> 12; page <= (uint32_t)(hi - 1) >> 12; page++)
        clear_bit(text_diverged_bitmap, page);
}

void dirty_ram_text_guard_resync_after_restore(void) {
    std::memset(text_modified_bitmap, 0, sizeof text_modified_bitmap);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    if (!text_ref_image) return;
    uint32_t hi = text_ref_hi < g_psx_ram_size ? text_ref_hi : g_psx_ram_size;
    for (uint32_t p = text_ref_lo; p < hi;) {
        uint32_t page_end = ((p >> 12) + 1) << 12;
        uint32_t end = page_end < hi ? page_end : hi;
        if (!ram_equals_ref(p, end - p)) set_bit(text_modified_bitmap, p >> 12);
        p = end;
    }
}

uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    return index < DIRTY_RAM_BITMAP_WORDS ? text_modified_bitmap[index] : 0;
}
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    return index < DIRTY_RAM_BITMAP_WORDS ? text_diverged_bitmap[index] : 0;
}

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, TextMismatchInfo *last) {
    if (count) *count = g_text_exact_mismatches;
    if (last) {
        last->range_start = g_text_exact_last_range_lo;
        last->range_length = g_text_exact_last_range_len;
        last->mismatch_address = g_text_exact_last_mismatch;
        last->live_byte = g_text_exact_last_live;
        last->ref_byte = g_text_exact_last_ref;
    }
}

// ---- overlay watch ---------------------------------------------------------------------

void overlay_watch_set_range(uint32_t address, uint32_t length) {
    uint32_t lo, hi;
    if (!clip_range(address, length, &lo, &hi)) return;
    for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; page++) {
        set_bit(overlay_watch_bitmap, page);
        psx_store_slow_pages_sync(page >> 5);
    }
}

void overlay_watch_clear_range(uint32_t address, uint32_t length) {
    uint32_t lo, hi;
    if (!clip_range(address, length, &lo, &hi)) return;
    for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; page++) {
        clear_bit(overlay_watch_bitmap, page);
        psx_store_slow_pages_sync(page >> 5);
    }
}

uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
    uint32_t lo, hi, sum = 0;
    if (!clip_range(address, length, &lo, &hi)) return 0;
    for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; page++) sum += overlay_page_gen[page];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
    for (uint32_t &g : overlay_page_gen) g++;
    if (g_psx_overlay_hooks.code_written) g_psx_overlay_hooks.code_written();
    dirty_ram_text_guard_resync_after_restore();
    std::memset(kbless_state, 0, sizeof kbless_state);
}

}  // extern "C"

void dirty_ram_test_reset_env(void) {
    s_force_interp = -1;
    s_shellwin_interp = -1;
    g_dirty_ram_env_plain = 0;
}
