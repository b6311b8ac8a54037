// Native-code guards: may compiled code run for a guest address, or must it be interpreted?
//
// - Kernel bless: a translated kernel routine in RAM runs natively once its RAM copy matched the
//   BIOS ROM (outside the ranges the kernel patches itself).
// - Dirty RAM: 4 KiB pages whose code is not trusted, plus fixed rules (the region above the
//   game's text, PSX_FORCE_INTERP, PSX_SHELLWIN_INTERP).
// - Game-text guard: the executable's text as translated, kept as a reference; pages that
//   stores changed are compared byte for byte before native entry.
// - Overlay watch: per-page write generations for the overlay loader.
//
// Ranges given by address and length are clipped to the RAM size. The data shared with the
// RAM store sequence is declared in dirty_ram.h.
#pragma once
#include <cstdint>

#include "dirty_ram.h"
#include "psx_dirty_dispatch.h"
#include "psx_memory.h"

#include "dirty_ram.h"

extern "C" {

// The active BIOS back end's kernel routines and self-patched ranges (sorted; end exclusive).
struct PsxKernelBody {
    uint32_t entry;
    uint32_t start;
    uint32_t end;
};
struct PsxKernelPatchRange {
    uint32_t start;
    uint32_t end;
};
struct PsxKernelTables {
    const PsxKernelBody *bodies;
    uint32_t body_count;
    const PsxKernelPatchRange *patch_ranges;
    uint32_t patch_range_count;
};
// Set when the BIOS layer activates a back end (null: none, the tables empty); the guard reads
// them at its next boot-time setup.
void psx_kernel_tables_set(const PsxKernelTables *tables);
const PsxKernelTables *psx_kernel_tables(void);

struct PsxKernelBlessStats {
    uint64_t bodies, verified, mismatched, native_hits, verifies, invalidations, patch_ranges, patch_skips;
};


int psx_kernel_bless_dispatchable(uint32_t phys);
int psx_kernel_patch_range_ends_at(uint32_t phys);
int psx_kernel_patch_ends_at(const PsxKernelPatchRange *ranges, uint32_t count, uint32_t phys);
// 0 when RAM[start, end) equals the ROM outside the patch ranges, 1 otherwise.
int psx_kernel_patch_cmp(const PsxKernelPatchRange *ranges, uint32_t count, const uint8_t *ram,
                         const uint8_t *rom, uint32_t window_lo, uint32_t rom_off, uint32_t start,
                         uint32_t end, uint64_t *skips);
// A write to the range outside the bus; one that meets the kernel window drops every blessing
// (dirty_ram_mark_executable_range does the same).
void psx_kernel_bless_note_range(uint32_t address, uint32_t length);
void psx_kernel_bless_stats(PsxKernelBlessStats *out);


int dirty_ram_is_dirty(uint32_t address);
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t n);

struct PsxCodeRange {
    uint32_t start;
    uint32_t length;
};
struct TextMismatchInfo {
    uint32_t range_start, range_length, mismatch_address, live_byte, ref_byte;
};
int dirty_ram_text_image_registered(void);
int dirty_ram_text_native_ok(uint32_t phys);
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange *ranges, uint32_t count, uint32_t entry);
int dirty_ram_text_native_ok_ranges(const PsxCodeRange *ranges, uint32_t count);
// The generation under which a clean verdict found now stays valid (the page rules' bounds
// followed first); 0 when none can be kept (no reference text, interpretation forced).
uint32_t dirty_ram_text_clean_gen(void);
// Every writer of the page rules' bounds (g_overlay_region_floor, g_text_image_lo,
// g_psx_ram_size) calls this after its write: the generation follows them at once, so that
// dirty_ram_text_clean_gen_now need not compare them.
void dirty_ram_text_bounds_moved(void);
// 1 when every range is remembered clean under the current generation (its pages were neither
// dirty nor modified when it was checked, and nothing that could change that happened since).
int dirty_ram_text_ranges_remembered(const PsxCodeRange *ranges, uint32_t count);
void dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t length);
void dirty_ram_text_guard_resync_after_restore(void);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);
void dirty_ram_text_exact_mismatch_stats(uint64_t *count, TextMismatchInfo *last);

void overlay_watch_set_range(uint32_t address, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);

}  // extern "C"

// dirty_ram_is_dirty's rules past its switches, for a RAM offset p: above the overlay floor,
// between the kernel area and the text image, or on a page marked dirty.
inline bool dirty_ram_page_dirty(uint32_t p) {
    if (p >= g_overlay_region_floor || (p >= 0x10000 && p < g_text_image_lo)) return true;
    return (g_dirty_guards.dirty[p >> 17] >> ((p >> 12) & 31)) & 1u;
}

// dirty_ram_is_dirty, its rules tested in place once its switches are known to be off.
inline bool dirty_ram_is_dirty_now(uint32_t address) {
    if (__builtin_expect(!g_dirty_guards.env_plain, 0)) return dirty_ram_is_dirty(address) != 0;
    uint32_t p = address & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    return p < g_psx_ram_size && dirty_ram_page_dirty(p);
}

// dirty_ram_text_clean_gen, answered in place while the switches are known to be off and a
// reference text is registered (the bounds' writers keep the generation following them).
inline uint32_t dirty_ram_text_clean_gen_now(void) {
    const DirtyRamGuards &g = g_dirty_guards;
    if (__builtin_expect(g.clean_floor_plain != kDirtyRamNoFloor, 1)) return g.text_gen;
    if (!g.text_ref_image) return 0;   // no reference text: nothing is kept, whatever the switches
    return dirty_ram_text_clean_gen();
}

// Tests only: forget the cached PSX_FORCE_INTERP / PSX_SHELLWIN_INTERP answers.
void dirty_ram_test_reset_env(void);
