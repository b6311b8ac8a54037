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
// State shared by all the guards below. Its generation counters let remembered answers go stale
// cheaply: code that changes what a guard would answer raises text_gen rather than searching for
// the answers affected.
constinit DirtyRamGuards g_dirty_guards{};

namespace {
// Keeps clean_floor_plain in step with the switches, the reference text and clean_floor: it
// names the floor only while the bounds the generation follows are the current ones.
void follow_plain_floor() {
    DirtyRamGuards &g = g_dirty_guards;
    const bool current = g.clean_floor == g_overlay_region_floor && g.clean_image_lo == g_text_image_lo &&
                         g.clean_ram_size == g_psx_ram_size;
    g.clean_floor_plain = g.env_plain && g.text_ref_image && current ? g.clean_floor : kDirtyRamNoFloor;
}
}  // namespace
constinit DirtyRamRunMarks g_dirty_marks{};
// Pages where dirty_ram_text_native_ok() found a difference from the reference. A set bit refuses
// the page without another compare until a bless, a new image, a restore or a boot reset clears
// it.
static uint32_t text_diverged_bitmap[DIRTY_RAM_BITMAP_WORDS];

// "kbless" is the kernel blessing: a body of kernel code that the ROM copied to RAM runs native
// once it is verified against the ROM, until a store touches it. Its counters:
static uint64_t kbless_verifies;
static uint64_t kbless_mismatches;
static uint64_t kbless_native_hits;
static uint64_t kbless_invalidations;
static uint64_t kbless_patch_skips;

static uint64_t g_text_native_blocked;
static uint32_t g_text_diverged_pages;
static uint64_t g_text_exact_mismatches;
static uint32_t g_text_exact_last_range_lo;
static uint32_t g_text_exact_last_range_len;
static uint32_t g_text_exact_last_mismatch;
static uint32_t g_text_exact_last_live;
static uint32_t g_text_exact_last_ref;
}

namespace {

// Size of kbless_state, and so the largest table the blessing accepts; a larger one turns it off
// in kernel_bless_setup().
constexpr uint32_t kMaxBodies = 4096;

PsxKernelTables s_kernel;   // the active back end's, as activation set them
// The blessing's RAM window ("kb": kernel blessing), its ROM offset and patch ranges.
uint32_t s_kb_lo, s_kb_span, s_kb_rom_off;
const PsxKernelPatchRange *s_kb_pr;
uint32_t s_kb_pr_n;
// Indexed like s_kernel.bodies. A mismatch is remembered too, so a body that differs is not
// compared on each dispatch; an invalidation returns it to 0 and the next dispatch checks again.
uint8_t kbless_state[kMaxBodies];   // 0 unchecked, 1 verified, 2 mismatch

// -1 means not read yet. The environment is read once and the answer kept until
// dirty_ram_test_reset_env().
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
    g_dirty_guards.env_plain = s_force_interp == 0 && s_shellwin_interp == 0;
    follow_plain_floor();
}
inline int force_interp() {
    if (s_force_interp < 0) read_switches();
    return s_force_interp;
}
inline int shellwin_interp() {
    if (s_shellwin_interp < 0) read_switches();
    return s_shellwin_interp;
}

// One bit per 4 KB page, 32 pages to a word: page 69 is bit 5 of word 2.
inline void set_bit(uint32_t *map, uint32_t page) { map[page >> 5] |= 1u << (page & 31); }
inline void clear_bit(uint32_t *map, uint32_t page) { map[page >> 5] &= ~(1u << (page & 31)); }
inline bool test_bit(const uint32_t *map, uint32_t page) { return (map[page >> 5] >> (page & 31)) & 1u; }

// Physical RAM offset of a guest address (mirrors folded), or the physical address itself.
inline uint32_t ram_phys(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    // Folds only the first 8 MB, where the RAM mirrors lie. With 2 MB of RAM 0x80212340 becomes
    // 0x12340, while 0x1F801070 is returned unchanged and then fails the callers' RAM size test.
    if ((p & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    return p;
}

// Clips [address, address + length) to RAM: false when nothing is left.
bool clip_range(uint32_t address, uint32_t length, uint32_t *lo, uint32_t *hi) {
    uint32_t p = ram_phys(address);
    if (length == 0 || p >= g_psx_ram_size) return false;
    // Computed in 64 bits so that a huge length cannot wrap. The range stops at the end of RAM and
    // does not go on in the mirror: with 2 MB, 0x20 bytes at 0x801FFFF0 give [0x1FFFF0, 0x200000).
    uint64_t end = (uint64_t)p + length;
    if (end > g_psx_ram_size) end = g_psx_ram_size;
    *lo = p;
    *hi = (uint32_t)end;
    return true;
}

bool kernel_bless_tables_usable() {
    return g_dirty_guards.kbless_enabled > 0 && s_kernel.body_count >= 1 && s_kernel.body_count <= kMaxBodies;
}

// Runs lazily, when a query finds kbless_enabled below zero. It takes the patch ranges from
// s_kernel, so the tables must be set before the first query, and a later change needs
// psx_kernel_bless_reset_for_boot() to be picked up here.
void kernel_bless_setup() {
    std::string bless = psx_env_text("PSX_KERNEL_BLESS", "");
    // On by default: unlike env_on(), an unset or empty variable leaves the blessing enabled, and
    // only a value beginning with "0" turns it off.
    g_dirty_guards.kbless_enabled = (s_kernel.body_count <= kMaxBodies && (bless.empty() || bless[0] != '0')) ? 1 : 0;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    std::string pr = psx_env_text("PSX_KERNEL_PATCH_RANGES", "");
    bool pr_off = !pr.empty() && pr[0] == '0';
    s_kb_pr = pr_off ? nullptr : s_kernel.patch_ranges;
    s_kb_pr_n = (s_kb_pr == nullptr) ? 0 : s_kernel.patch_range_count;
    if (s_kb_span == 0) return;
    // The verification reads ROM at this offset without further checks, so a window reaching past
    // the image stops the program here.
    if ((uint64_t)s_kb_rom_off + s_kb_span > PSX_BIOS_SIZE) {
        fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                s_kb_rom_off, s_kb_span, (unsigned)PSX_BIOS_SIZE);
        exit(1);
    }
}

// Resets the state of the bodies overlapping [lo, hi) (physical), or of every body when
// `all`, provided the range meets the window; counts invalidations.
void kernel_bless_invalidate_overlap(uint32_t lo, uint32_t hi, bool all) {
    if (!kernel_bless_tables_usable()) return;
    // Both ranges are half-open, so a write ending exactly at the window's start does not meet it.
    if (hi <= s_kb_lo || lo >= s_kb_lo + s_kb_span) return;
    for (uint32_t i = 0; i < s_kernel.body_count; i++) {
        const PsxKernelBody &b = s_kernel.bodies[i];
        if (kbless_state[i] && (all || (b.start < hi && lo < b.end))) {
            kbless_state[i] = 0;
            kbless_invalidations++;
        }
    }
}

// Code ranges the guard found clean page by page (no memcmp needed), each valid while text_gen
// and the page rules' bounds stay as they were when it was remembered.
struct CleanRange {
    uint32_t start, length, gen;
};
CleanRange s_clean_ranges[256];

// Direct-mapped by word address. Starts 0x10000 and 0x10400 share slot 0 and evict each other,
// which costs a new page check but no wrong answer, since start and length are compared as well.
CleanRange &clean_range_slot(uint32_t start) { return s_clean_ranges[(start >> 2) & 255]; }

// The page rules read the overlay floor, the text image's start and the RAM size: a change of
// any of them forgets every remembered range.
void clean_ranges_follow_bounds() {
    DirtyRamGuards &g = g_dirty_guards;
    if (g.clean_floor == g_overlay_region_floor && g.clean_image_lo == g_text_image_lo && g.clean_ram_size == g_psx_ram_size)
        return;
    g.clean_floor = g_overlay_region_floor;
    g.clean_image_lo = g_text_image_lo;
    g.clean_ram_size = g_psx_ram_size;
    // Raised only when a bound really moved; otherwise every call would throw away the remembered
    // ranges. The plain floor is updated last because it compares against the bounds stored just
    // above.
    g.text_gen++;
    follow_plain_floor();
}

// The whole of [p, p + n) must lie inside the reference range, for nothing is clipped here.
bool ram_equals_ref(uint32_t p, uint32_t n) {
    return std::memcmp(memory_get_ram_ptr() + p, g_dirty_guards.text_ref_image + (p - g_dirty_guards.text_ref_lo), n) == 0;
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
    if (g_dirty_guards.kbless_enabled < 0) kernel_bless_setup();
    return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, phys);
}

// Returns 1 if RAM differs from ROM in [start, end) outside the patch ranges. The ranges must
// ascend, as the loop stops at the first one starting at or after end. For a body 0x500 to 0x540
// with a patch 0x510 to 0x518, it compares 0x500 to 0x510, counts one skip, then compares 0x518 to
// 0x540.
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
        // pos only moves forward, so overlapping patch ranges are passed over once and nothing
        // behind pos is compared again.
        pos = r.end < end ? r.end : end;
        if (pos >= end) return 0;
    }
    return differs(pos, end) ? 1 : 0;
}

// Returns 1 when the kernel body entered at phys may run native. phys is a physical address that
// must equal a body's entry exactly; an address inside a body gives 0.
int psx_kernel_bless_dispatchable(uint32_t phys) {
    if (g_dirty_guards.kbless_enabled < 0) kernel_bless_setup();
    if (s_kb_span == 0 || g_dirty_guards.kbless_enabled <= 0) return 0;
    // The unsigned subtraction covers both ends of the window: a phys below s_kb_lo wraps to a
    // huge value and is refused too.
    if (phys - s_kb_lo >= s_kb_span) return 0;
    uint32_t lo = 0, hi = s_kernel.body_count;
    // Finds the first body whose entry is not below phys, so the table must be sorted by entry.
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (s_kernel.bodies[mid].entry < phys) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= s_kernel.body_count || s_kernel.bodies[lo].entry != phys) return 0;
    if (kbless_state[lo] == 1) {
        kbless_native_hits++;
        return 1;
    }
    if (kbless_state[lo] == 2) return 0;
    kbless_verifies++;
    const PsxKernelBody &b = s_kernel.bodies[lo];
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

// p must already be a folded RAM offset. Only bodies containing that byte are reset, so a kernel
// variable changing beside verified code does not cost a new verification.
void psx_kernel_bless_store_invalidate(uint32_t p) {
    if (p > 0xFFFF) return;
    kernel_bless_invalidate_overlap(p, p + 1, false);
}

void psx_kernel_bless_note_range(uint32_t address, uint32_t length) {
    uint32_t lo, hi;
    // A bulk write that meets the window resets every body, not just those it overlaps.
    if (clip_range(address, length, &lo, &hi)) kernel_bless_invalidate_overlap(lo, hi, true);
}

void psx_kernel_bless_stats(PsxKernelBlessStats *out) {
    if (!out) return;
    PsxKernelBlessStats s{};
    s.bodies = s_kernel.body_count;
    // The table may hold more bodies than kbless_state when the blessing is off for that reason,
    // hence the second limit.
    for (uint32_t i = 0; i < s_kernel.body_count && i < kMaxBodies; i++) {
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

void psx_kernel_tables_set(const PsxKernelTables *tables) { s_kernel = tables ? *tables : PsxKernelTables{}; }
const PsxKernelTables *psx_kernel_tables(void) { return &s_kernel; }

// Returns to the state before setup, so the next query reads the environment and the BIOS window
// again. The counters are not cleared and run on across boots.
void psx_kernel_bless_reset_for_boot(void) {
    g_dirty_guards.kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
}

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
    kernel_bless_invalidate_overlap(lo, hi, true);
    // The last page is that of the last byte: four bytes at 0x12FFE mark pages 0x12 and 0x13. Bits
    // must be set before a later check relies on the new generations.
    for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; page++) set_bit(g_dirty_guards.dirty, page);
    g_dirty_guards.code_gen++;
    g_dirty_guards.text_gen++;
}

void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= 0x10000) return;
    // The first 64 KB keep their dirty bits whatever the image's start. No generation is raised:
    // clearing bits cannot make a range that was remembered as clean wrong.
    uint32_t lo = g_text_image_lo > 0x10000 ? g_text_image_lo : 0x10000;
    uint32_t hi = g_overlay_region_floor < g_psx_ram_size ? g_overlay_region_floor : g_psx_ram_size;
    for (uint32_t page = lo >> 12; (page << 12) < hi; page++) clear_bit(g_dirty_guards.dirty, page);
}

// Kept for the debug server's dirty-RAM log commands.
uint32_t dirty_ram_get_bitmap(void) { return g_dirty_guards.dirty[0]; }

uint32_t dirty_ram_get_bitmap_word(uint32_t index) {
    return index < DIRTY_RAM_BITMAP_WORDS ? g_dirty_guards.dirty[index] : 0;
}

// Covers only the RAM in use, while the array itself is fixed in size: 2 MB is 512 pages or 16
// words, 8 MB is 64 words.
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size / 4096) + 31) / 32; }

void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t n) {
    // Everything is cleared first, so pages beyond the given words end up clean, and null words
    // leave an empty bitmap.
    std::memset(g_dirty_guards.dirty, 0, sizeof g_dirty_guards.dirty);
    uint32_t count = dirty_ram_get_bitmap_word_count();
    if (n > count) n = count;
    if (words) std::memcpy(g_dirty_guards.dirty, words, n * sizeof(uint32_t));
    g_dirty_guards.code_gen++;
    g_dirty_guards.text_gen++;
}

namespace {
// The reference text and its range; its pages take the full store sequence.
void set_text_image(const uint8_t *bytes, uint32_t lo, uint32_t hi) {
    // The pointer is kept and the bytes are not copied, so the buffer must stay alive until
    // another image or none is set.
    g_dirty_guards.text_ref_image = bytes;
    follow_plain_floor();
    g_dirty_guards.text_ref_lo = lo;
    g_dirty_guards.text_ref_hi = hi;
    g_dirty_guards.text_gen++;
    // Comes last, once the new range is in place, because the slow-store pages are worked out
    // again from the current guards.
    psx_store_slow_pages_sync_all();
}

void forget_text_image(void) { set_text_image(nullptr, 0, 0); }
}  // namespace

void dirty_ram_reset_for_boot(void) {
    // Also raises text_gen, which is why s_clean_ranges needs no clearing here.
    forget_text_image();
    std::memset(g_dirty_guards.dirty, 0, sizeof g_dirty_guards.dirty);
    std::memset(g_dirty_guards.text_modified, 0, sizeof g_dirty_guards.text_modified);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    std::memset(g_dirty_guards.overlay_watch, 0, sizeof g_dirty_guards.overlay_watch);
    std::memset(g_dirty_guards.overlay_page_gen, 0, sizeof g_dirty_guards.overlay_page_gen);
    std::memset(g_dirty_marks.exec_page, 0, sizeof g_dirty_marks.exec_page);
    // Repeated after the overlay watch has been cleared; the call within forget_text_image() ran
    // while the old watch bits were still set.
    psx_store_slow_pages_sync_all();
    psx_demand_zero(g_dirty_marks.exec_pc, sizeof g_dirty_marks.exec_pc);
    psx_demand_zero(g_dirty_marks.dispatch_pc, sizeof g_dirty_marks.dispatch_pc);
    psx_demand_zero(g_dirty_marks.dispatch_seg, sizeof g_dirty_marks.dispatch_seg);
    std::memset(g_dirty_marks.dispatch_page, 0, sizeof g_dirty_marks.dispatch_page);
    g_dirty_guards.code_gen++;
    g_dirty_marks.code_writes++;
}

// ---- game-text guard -------------------------------------------------------------------

// No image (null bytes or size 0) unregisters the one held.
void dirty_ram_register_text_image(uint32_t phys, const uint8_t *bytes, uint32_t size) {
    uint32_t lo = ram_phys(phys);
    if (!bytes || size == 0 || lo >= g_psx_ram_size) {
        forget_text_image();
    } else {
        // Clipping against the room left, rather than testing lo + size, avoids a 32-bit overflow
        // for a very large size.
        uint32_t room = g_psx_ram_size - lo;
        set_text_image(bytes, lo, lo + (size < room ? size : room));
    }
    std::memset(g_dirty_guards.text_modified, 0, sizeof g_dirty_guards.text_modified);
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    g_text_exact_last_range_lo = g_text_exact_last_range_len = g_text_exact_last_mismatch = 0;
    g_text_exact_last_live = g_text_exact_last_ref = 0;
}

int dirty_ram_text_image_registered(void) { return g_dirty_guards.text_ref_image != nullptr; }

// Answers for a single entry point. Outside the reference text the dirty bitmap decides. Inside
// it, a clean page passes at once and a touched one passes if the bytes from phys on still equal
// the reference.
int dirty_ram_text_native_ok(uint32_t phys) {
    uint32_t p = ram_phys(phys);
    if (p > 0xFFFF && force_interp()) return 0;
    if (!g_dirty_guards.text_ref_image || p < g_dirty_guards.text_ref_lo || p >= g_dirty_guards.text_ref_hi) return !dirty_ram_is_dirty(p);
    uint32_t page = p >> 12;
    if (test_bit(text_diverged_bitmap, page)) {
        g_text_native_blocked++;
        return 0;
    }
    if (!test_bit(g_dirty_guards.text_modified, page) && !dirty_ram_is_dirty(p)) return 1;
    // At most 256 bytes are compared, fewer near the end of the text: with 0x40 bytes left, only
    // those 0x40. A difference found here blocks the whole page from then on.
    uint32_t n = g_dirty_guards.text_ref_hi - p < 256 ? g_dirty_guards.text_ref_hi - p : 256;
    if (ram_equals_ref(p, n)) return 1;
    g_text_diverged_pages++;
    set_bit(text_diverged_bitmap, page);
    g_text_native_blocked++;
    return 0;
}

// Returns 1 only if every range passes, either because its pages are clean or because its bytes
// equal the reference exactly. Unlike dirty_ram_text_native_ok(), a difference marks no page, so
// the same ranges pass again once their bytes are restored.
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange *ranges, uint32_t count, uint32_t entry) {
    (void)entry;
    if (!g_dirty_guards.text_ref_image || !ranges || count == 0 || force_interp()) return 0;
    const uint8_t *ram = memory_get_ram_ptr();
    // Must precede the lookups below, since a moved bound raises text_gen and so invalidates the
    // slots they test.
    clean_ranges_follow_bounds();
    for (uint32_t i = 0; i < count; i++) {
        // Only the segment bits are removed; mirrors are not folded. The end is added in 64 bits
        // so that a long range cannot wrap into the reference.
        uint32_t start = ranges[i].start & 0x1FFFFFFFu;
        uint32_t len = ranges[i].length;
        if (len == 0 || start < g_dirty_guards.text_ref_lo || (uint64_t)start + len > g_dirty_guards.text_ref_hi) {
            g_text_native_blocked++;
            return 0;
        }
        CleanRange &remembered = clean_range_slot(start);
        if (remembered.gen == g_dirty_guards.text_gen && remembered.start == start && remembered.length == len) continue;
        bool clean = true;
        for (uint32_t page = start >> 12; page <= (start + len - 1) >> 12 && clean; page++)
            clean = !test_bit(g_dirty_guards.text_modified, page) && !dirty_ram_is_dirty(page << 12);
        if (clean) {
            // Only page-clean ranges are remembered. One that passes by memcmp sits on a touched
            // page and is compared again on the next call.
            remembered = CleanRange{start, len, g_dirty_guards.text_gen};
            continue;
        }
        const uint8_t *live = ram + start;
        const uint8_t *ref = g_dirty_guards.text_ref_image + (start - g_dirty_guards.text_ref_lo);
        if (std::memcmp(live, ref, len) == 0) continue;
        // memcmp has just found a difference, so the search for the first differing byte ends
        // within len.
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

void dirty_ram_text_bounds_moved(void) { clean_ranges_follow_bounds(); }

// Gives callers a generation to store with their own verdicts; equal values later mean that
// nothing guarded here has changed. 0 means there is no image or interpretation is forced, so no
// verdict may be kept.
uint32_t dirty_ram_text_clean_gen(void) {
    if (!g_dirty_guards.text_ref_image || force_interp()) return 0;
    clean_ranges_follow_bounds();
    return g_dirty_guards.text_gen;
}

// Looks up earlier verdicts without testing pages or bytes, so 0 means unknown, not modified. It
// does not follow the bounds itself; dirty_ram_text_clean_gen() does. Two different ranges sharing
// a slot cannot both be found.
int dirty_ram_text_ranges_remembered(const PsxCodeRange *ranges, uint32_t count) {
    if (!ranges || count == 0) return 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t start = ranges[i].start & 0x1FFFFFFFu;
        const CleanRange &remembered = clean_range_slot(start);
        if (remembered.gen != g_dirty_guards.text_gen || remembered.start != start || remembered.length != ranges[i].length)
            return 0;
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxCodeRange *ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

// Kept for text translation's capture and replacement at dispatch.
void dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t length) {
    if (!g_dirty_guards.text_ref_image || !bytes || length == 0) return;
    uint32_t a = ram_phys(address);
    // Clips to the reference range and moves the source along. With the text at 0x10000, 0x20
    // bytes given for 0xFFF0 replace 0x10 bytes from 0x10000, taken from bytes + 0x10.
    uint64_t lo = a > g_dirty_guards.text_ref_lo ? a : g_dirty_guards.text_ref_lo;
    uint64_t hi = (uint64_t)a + length < g_dirty_guards.text_ref_hi ? (uint64_t)a + length : g_dirty_guards.text_ref_hi;
    if (lo >= hi) return;
    // Writes into the buffer given at registration, so that buffer must be writable memory.
    uint8_t *ref = const_cast<uint8_t *>(g_dirty_guards.text_ref_image) + (lo - g_dirty_guards.text_ref_lo);
    const uint8_t *src = bytes + (lo - a);
    // Bytes already equal leave text_gen alone, so a repeated bless does not throw away the
    // remembered ranges.
    if (std::memcmp(ref, src, hi - lo) == 0) return;
    std::memcpy(ref, src, hi - lo);
    g_dirty_guards.text_gen++;
    for (uint32_t page = (uint32_t)lo >> 12; page <= (uint32_t)(hi - 1) >> 12; page++)
        clear_bit(text_diverged_bitmap, page);
}

void dirty_ram_text_guard_resync_after_restore(void) {
    // A restore replaces RAM without going through the noted stores, so the old bits say nothing
    // about the new contents. They are rebuilt by comparing each page with the reference.
    std::memset(g_dirty_guards.text_modified, 0, sizeof g_dirty_guards.text_modified);
    g_dirty_guards.text_gen++;
    std::memset(text_diverged_bitmap, 0, sizeof text_diverged_bitmap);
    g_text_diverged_pages = 0;
    if (!g_dirty_guards.text_ref_image) return;
    uint32_t hi = g_dirty_guards.text_ref_hi < g_psx_ram_size ? g_dirty_guards.text_ref_hi : g_psx_ram_size;
    for (uint32_t p = g_dirty_guards.text_ref_lo; p < hi;) {
        // Steps to page ends, so the first and last pieces may be partial. Text starting at
        // 0x10800 compares 0x10800 to 0x11000 first, then whole pages.
        uint32_t page_end = ((p >> 12) + 1) << 12;
        uint32_t end = page_end < hi ? page_end : hi;
        if (!ram_equals_ref(p, end - p)) set_bit(g_dirty_guards.text_modified, p >> 12);
        p = end;
    }
}

// Kept for the debug server's dirty-RAM log commands.
uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    return index < DIRTY_RAM_BITMAP_WORDS ? g_dirty_guards.text_modified[index] : 0;
}
// Kept for the debug server's dirty-RAM log commands.
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    return index < DIRTY_RAM_BITMAP_WORDS ? text_diverged_bitmap[index] : 0;
}

// Either pointer may be null. The details describe the latest refusal by byte compare; a range
// refused for lying outside the text does not change them.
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
        // Watches add up: a new range does not drop the earlier ones, which last until
        // dirty_ram_reset_for_boot().
        set_bit(g_dirty_guards.overlay_watch, page);
        // The sync works on bitmap words of 32 pages, and must follow the bit it is to pick up.
        psx_store_slow_pages_sync(page >> 5);
    }
}

uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
    uint32_t lo, hi, sum = 0;
    if (!clip_range(address, length, &lo, &hi)) return 0;
    // A caller keeps the sum and compares it later: raising any page's generation changes it. A
    // range with nothing in RAM gives 0.
    for (uint32_t page = lo >> 12; page <= (hi - 1) >> 12; page++) sum += g_dirty_guards.overlay_page_gen[page];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
    // All pages are raised, watched or not, so every sum taken before the restore differs from one
    // taken after it.
    for (uint32_t &g : g_dirty_guards.overlay_page_gen) g++;
    if (g_psx_hooks.overlays.code_written) g_psx_hooks.overlays.code_written();
    if (g_psx_hooks.overlays.ram_restored) g_psx_hooks.overlays.ram_restored();
    dirty_ram_text_guard_resync_after_restore();
    // Cleared directly, so unlike a store or range write this does not count as invalidations.
    // Each body is verified against the ROM again at its next dispatch.
    std::memset(kbless_state, 0, sizeof kbless_state);
}

}  // extern "C"

void dirty_ram_test_reset_env(void) {
    s_force_interp = -1;
    s_shellwin_interp = -1;
    // Until the switches are read again it is not known that both are off, so the plain floor is
    // withdrawn as well. Raising text_gen drops ranges that were judged clean under the old
    // switches.
    g_dirty_guards.env_plain = 0;
    follow_plain_floor();
    g_dirty_guards.text_gen++;
}
