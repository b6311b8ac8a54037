// Raw write decoders and the RAM store sequence that feeds the code guards, the interpreter's
// caches, the overlay watch and PGXP; the word-store filters of the SCPH-1001 kernel; the page
// map of the inline RAM store.
#include <cassert>
#include <cstring>

#include "dirty_ram.h"
#include "dma.h"
#include "fntrace.h"
#include "interp_diag.h"
#include "pgxp.h"
#include "psx_bus_internal.h"
#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_env.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_loadstore.h"
#include "psx_ls_shadow.h"
#include "psx_machine.h"
#include "psx_mod_arena.h"
#include "psx_store_slow.h"
#include "psx_trace_facts.h"

int g_host_store_depth = 0;
uint32_t g_debug_last_store_pc = 0;
int g_parity_trace_active = 0;
void (*g_overlay_flush_pending_cycles)(void) = nullptr;
constinit PsxLastStore g_last_store{};
uint32_t g_psx_store_slow = 0;
uint32_t g_psx_store_slow_pages[DIRTY_RAM_BITMAP_WORDS] = {psx_store_slow_fixed_pages(0), 0, 0,
                                                           psx_store_slow_fixed_pages(3)};
static_assert(0x79D44u >> 17 == 3, "the logged word's page lies in bitmap word 3");
namespace {
alignas(64) uint8_t s_fast_pages[PSX_PAGE_MAP_ENTRIES];   // zero-initialised
}  // namespace
const uint8_t *const g_psx_store_fast_maps[2] = {s_fast_pages, g_psx_page_map_zero};
const uint8_t *g_psx_store_fast_map = s_fast_pages;
uint64_t g_guest_store_count = 0;
// "d44": word stores to 0x80079D44, logged with the DMA context (the debug server's d44_ring).
uint64_t g_d44_seq = 0;
static D44StoreEntry g_d44_ring[32];
const D44StoreEntry *psx_d44_ring(void) { return g_d44_ring; }

namespace {
constexpr uint32_t kWindowPages = PSX_RAM_RESERVED >> 12;
constexpr uint32_t kSegmentPages[3] = {0x00000000u >> 12, 0x80000000u >> 12, 0xA0000000u >> 12};

// Sets the map entries of every window page that mirrors RAM page `page`. The three segment
// stores are spelled out at fixed offsets from one pointer: as a loop over kSegmentPages they
// are not unrolled.
void fast_map_set(uint32_t page, uint8_t fast) {
    const uint32_t stride = (g_psx_ram_mask >> 12) + 1;  // RAM pages; the size is a power of two
    uint8_t *const end = s_fast_pages + kWindowPages;
    for (uint8_t *e = s_fast_pages + page; e < end; e += stride) {
        e[kSegmentPages[0]] = fast;
        e[kSegmentPages[1]] = fast;
        e[kSegmentPages[2]] = fast;
    }
}

uint8_t page_fast(uint32_t page) { return (g_psx_store_slow_pages[page >> 5] >> (page & 31)) & 1u ? 0 : 1; }

// The map as the initial bitmap and RAM size give it, ready before any boot path runs.
[[maybe_unused]] const bool s_fast_map_ready = (psx_store_slow_pages_sync_all(), true);

// The memory-card event protection (PSX_FENK_CARD_EVCB_PROTECT, "fenk" in its names): -1 until read.
int s_fenk_evcb_protect = -1;

inline uint32_t ram_word(uint32_t p) { return bus_load(g_bus_ram + (p & 0x7FFFFC), 4); }
inline uint32_t rom_word(uint32_t off) { return bus_load(g_bus_bios_rom + off, 4); }

// The guest code at pc is still the ROM's own code at rom_off.
inline bool shell_resident(uint32_t pc_phys, uint32_t rom_off) {
    return memory_bios_is_scph1001() && ram_word(pc_phys) == rom_word(rom_off);
}

bool card_event_protection_on(void) {
    if (s_fenk_evcb_protect < 0) {
        std::string v = psx_env_text("PSX_FENK_CARD_EVCB_PROTECT", "");
        s_fenk_evcb_protect = (!v.empty() && v[0] == '1') ? 1 : 0;
    }
    return s_fenk_evcb_protect == 1;
}

// Word stores dropped once the game has started; p is at most 0xF or pc is the card-event site.
__attribute__((noinline)) bool word_store_filtered_slow(uint32_t p, uint32_t value) {
    uint32_t pc = g_debug_last_store_pc;
    if (!fntrace_is_game_started()) return false;
    if (p <= 0xF && pc == 0x00000F00 && shell_resident(0xF00, 0x10A00)) return true;
    if (p == 0) {
        switch (pc) {
        case 0x80012434: case 0x800125AC: case 0xBFC04E90: case 0xBFC04EF0: case 0xBFC05164: case 0xBFC0D634:
            return true;
        case 0x80056EB4: return shell_resident(0x56EB4, 0x3EEB4);
        case 0x800585E4: return shell_resident(0x585E4, 0x405E4);
        case 0x80058788: return shell_resident(0x58788, 0x40788);
        case 0x80059C50: return shell_resident(0x59C50, 0x41C50);
        default: break;
        }
    }
    if (pc == 0x00001CE4 && value == 0x00002000 && p > 3 && p + 8 <= 0x7FFFFF && card_event_protection_on() &&
        shell_resident(0x1CE4, 0x117E4) && ram_word(p) == 0x00004000 && ram_word(p - 4) == 0xF0000011 &&
        ram_word(p + 8) == 0x00002000) {
        uint32_t mode = ram_word(p + 4);
        if (mode == 0x4 || mode == 0x100 || mode == 0x200 || mode == 0x2000 || mode == 0x8000) return true;
    }
    return false;
}

// Only stores to the first 16 bytes or from the card-event site can be dropped; those cheap
// tests come before the game-start query so that ordinary stores pay one branch.
inline bool word_store_filtered(uint32_t p, uint32_t value) {
    if (__builtin_expect(p > 0xF && g_debug_last_store_pc != 0x00001CE4, 1)) return false;
    return word_store_filtered_slow(p, value);
}

// The dispatch slices are cleared only where a dispatch marked the page since it was last cleared.
void clear_page_slices(uint32_t page) {
    size_t off = (size_t)page * 128;
    std::memset(g_dirty_marks.exec_pc + off, 0, 128);
    const uint32_t bit = 1u << (page & 31);
    if (!(g_dirty_marks.dispatch_page[page >> 5] & bit)) return;
    g_dirty_marks.dispatch_page[page >> 5] &= ~bit;
    std::memset(g_dirty_marks.dispatch_pc + off, 0, 128);
    static_assert(sizeof g_dirty_marks.dispatch_seg / sizeof g_dirty_marks.dispatch_seg[0] == 3,
                  "three segment planes");
    std::memset(g_dirty_marks.dispatch_seg[0] + off, 0, 128);
    std::memset(g_dirty_marks.dispatch_seg[1] + off, 0, 128);
    std::memset(g_dirty_marks.dispatch_seg[2] + off, 0, 128);
}

__attribute__((noinline, cold)) void note_store_at_79d44(uint32_t p, uint32_t value) {
    D44StoreEntry &e = g_d44_ring[g_d44_seq & 31];
    e = D44StoreEntry{g_d44_seq, value, bus_load(g_bus_ram + p, 4), g_debug_last_store_pc, (uint32_t)g_dma_exec_depth,
                      g_dma_ctx.ch, g_dma_ctx.madr, g_dma_ctx.bcr, (uint32_t)psx_frame_count()};
    g_d44_seq++;
}

// The parity trace and the card-data diagnostics, called only while one of them watches.
__attribute__((noinline, cold)) void note_store_watchers(uint32_t p, uint32_t value, int width) {
    uint32_t pc = (g_dma_exec_depth > 0 && g_dma_ctx.initiator_pc) ? g_dma_ctx.initiator_pc : g_debug_last_store_pc;
    if (g_parity_trace_active && g_psx_hooks.trace.parity_store) g_psx_hooks.trace.parity_store(p, width, pc);
    if (g_card_data_writes_watch) card_data_writes_check(p, value, width);
}

// Stores into the first 64 KiB: the kernel-area dirty page and kernel-bless invalidation.
__attribute__((noinline)) void note_kernel_area_store(uint32_t p) {
    uint32_t page = p >> 12;
    if (p < g_psx_ram_size && !(g_dirty_guards.dirty[0] & (1u << page))) {
        g_dirty_guards.dirty[0] |= 1u << page;
        g_dirty_guards.code_gen++;
        g_dirty_guards.text_gen++;
    }
    if (g_dirty_guards.kbless_enabled > 0) psx_kernel_bless_store_invalidate(p);
}

__attribute__((noinline)) void note_exec_page_store(uint32_t page, uint32_t bit) {
    g_dirty_marks.code_writes++;
    clear_page_slices(page);
    g_dirty_marks.exec_page[page >> 5] &= ~bit;
    // Only this page's bit can have changed: it opens unless another rule keeps it closed.
    if (!(psx_store_slow_pages_expected(page >> 5) & bit)) {
        g_psx_store_slow_pages[page >> 5] &= ~bit;
        fast_map_set(page, 1);
    }
}

__attribute__((noinline)) void note_overlay_page_store(uint32_t p, uint32_t page, int width) {
    g_dirty_guards.overlay_page_gen[page]++;
    if (g_psx_hooks.overlays.code_written) g_psx_hooks.overlays.code_written();
    if (g_psx_hooks.overlays.write_checked) g_psx_hooks.overlays.write_checked(p, width);
}

// The common store (no watcher, outside the kernel area and the reference text, page not run
// by the interpreter nor watched for overlays) is a handful of predictable tests and the store.
template <int W>
inline void ram_store_sequence(uint32_t p, uint32_t value) {
    if (W == 4 && __builtin_expect(p == 0x79D44, 0)) note_store_at_79d44(p, value);
    if (__builtin_expect(g_parity_trace_active | g_card_data_writes_watch, 0)) note_store_watchers(p, value, W);
    uint32_t page = p >> 12;
    if (__builtin_expect(p <= 0xFFFF, 0)) note_kernel_area_store(p);
    if (__builtin_expect(g_dirty_guards.text_ref_image != nullptr, 0) && p >= g_dirty_guards.text_ref_lo && (uint64_t)p + (uint32_t)W <= g_dirty_guards.text_ref_hi &&
        bus_load(g_dirty_guards.text_ref_image + (p - g_dirty_guards.text_ref_lo), W) != (value & bus_width_mask(W))) {
        g_dirty_guards.text_modified[page >> 5] |= 1u << (page & 31);
        g_dirty_guards.text_gen++;
    }
    if (page < (g_psx_ram_size >> 12)) {
        uint32_t bit = 1u << (page & 31);
        if (__builtin_expect(g_dirty_marks.exec_page[page >> 5] & bit, 0)) note_exec_page_store(page, bit);
        if (__builtin_expect(g_dirty_guards.overlay_watch[page >> 5] & bit, 0)) note_overlay_page_store(p, page, W);
    }
    if (__builtin_expect(g_dma_exec_depth > 0 || g_host_store_depth > 0, 0)) pgxp_invalidate_word(p);
    bus_store(g_bus_ram + p, value, W);
}

// A CPU store while the cache is isolated goes to the cache (and maybe the scratchpad).
__attribute__((noinline, cold)) void isolated_store_taken(uint32_t address, uint32_t value, int width) {
    if (g_ls_mode == 1) ls_shadow_record_unreplayable();
    psx_icache_isc_store(g_bus_ctrl.cache, address, value);
    if ((g_bus_ctrl.cache & 0x81u) == 0x80u)
        for (int i = 0; i < width; i++) g_bus_scratchpad[(address + (uint32_t)i) & 0x3FF] = (uint8_t)(value >> (8 * i));
}

// The isolated-cache branch; true when it consumed the store. DMA and host stores bypass it.
inline bool isolated_store(uint32_t address, uint32_t value, int width) {
    if (__builtin_expect(!g_bus_sr_ptr || !(*g_bus_sr_ptr & 0x10000u), 1) || g_dma_exec_depth || g_host_store_depth) return false;
    isolated_store_taken(address, value, width);
    return true;
}

inline bool arena_store(uint8_t *base, uint32_t used, uint32_t off, uint32_t value, int width) {
    if (off >= used || used - off < (uint32_t)width) return false;
    bus_store(base + off, value, width);
    return true;
}

// Stores outside the main-RAM window (arenas, scratchpad, I/O).
__attribute__((noinline)) void write_other(uint32_t p, uint32_t value, int width) {
    if (p < 0x01000000) {
        arena_store(g_mod_arenas.gpu_dma_memory, g_mod_arenas.gpu_dma_memory_used, p - PSX_MOD_GPU_DMA_PHYS, value, width);
        return;
    }
    if (p < PSX_MOD_MEMORY_PHYS) return;
    if (p < PSX_SCRATCHPAD_BASE) {
        arena_store(g_mod_arenas.memory, g_mod_arenas.memory_used, p - PSX_MOD_MEMORY_PHYS, value, width);
        return;
    }
    if (p < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE) {
        uint32_t off = p - PSX_SCRATCHPAD_BASE;
        if (off + (uint32_t)width > PSX_SCRATCHPAD_SIZE) return;
        if (g_dma_exec_depth > 0 || g_host_store_depth > 0) pgxp_invalidate_word(p);
        bus_store(g_bus_scratchpad + off, value, width);
        return;
    }
    if (p >= PSX_IO_BASE && p < PSX_IO_END) bus_io_write(p, value, width);
}

template <int W>
inline void write_raw(uint32_t address, uint32_t value) {
    const int width = W;
    g_guest_store_count++;
    if (g_last_store.track) {
        g_last_store.addr = width == 4 ? address : 0xFFFFFFFFu;
        g_last_store.val = value;
    }
    if (isolated_store(address, value, width)) return;
    if (width == 4 && address == PSX_CACHE_CTRL_ADDR) {
        g_bus_ctrl.cache = value;
        return;
    }
    if (address > 0xBFFFFFFFu) {
        g_bus_counts.kseg2_ignored_writes++;
        return;
    }
    uint32_t p = address & 0x1FFFFFFF;
    if (__builtin_expect((p & 0x1F800000) == 0, 1)) {
        uint32_t off = p & g_psx_ram_mask;
        if (W == 4 && word_store_filtered(off, value)) return;
        ram_store_sequence<W>(off, value);
        return;
    }
    write_other(p, value, width);
}
}  // namespace

// The map follows the bitmap word, so only the pages whose bit changed need their entries set.
void psx_store_slow_pages_sync(uint32_t word) {
    uint32_t expected = psx_store_slow_pages_expected(word);
    uint32_t changed = g_psx_store_slow_pages[word] ^ expected;
    g_psx_store_slow_pages[word] = expected;
    uint32_t ram_pages = (g_psx_ram_mask >> 12) + 1;
    for (; changed; changed &= changed - 1) {
        uint32_t page = word * 32 + (uint32_t)__builtin_ctz(changed);
        if (page < ram_pages) fast_map_set(page, page_fast(page));
    }
}

void psx_store_slow_pages_sync_all(void) {
    assert(((g_psx_ram_mask + 1) & g_psx_ram_mask) == 0 && g_psx_ram_mask < PSX_RAM_RESERVED);
    for (uint32_t w = 0; w < DIRTY_RAM_BITMAP_WORDS; w++)
        g_psx_store_slow_pages[w] = psx_store_slow_pages_expected(w);
    for (uint32_t q = 0; q < kWindowPages; q++) {
        uint8_t fast = page_fast(((q << 12) & g_psx_ram_mask) >> 12);
        for (uint32_t seg : kSegmentPages) s_fast_pages[seg + q] = fast;
    }
}

__attribute__((noinline)) void psx_store_slow_page_add(uint32_t page) {
    uint32_t bit = 1u << (page & 31);
    if (g_psx_store_slow_pages[page >> 5] & bit) return;
    g_psx_store_slow_pages[page >> 5] |= bit;
    fast_map_set(page, 0);
}

void memory_note_direct_write(uint32_t p, uint32_t n) {
    if (n == 0 || p >= g_psx_ram_size) return;
    if (g_psx_render_pass_active) memory_pass_pages_note(p, n);
    const uint32_t last = (n > g_psx_ram_size - p ? g_psx_ram_size - 1 : p + n - 1) >> 12;
    for (uint32_t page = p >> 12; page <= last; page++) {
        const uint32_t bit = 1u << (page & 31);
        if (g_dirty_marks.exec_page[page >> 5] & bit) note_exec_page_store(page, bit);
    }
}

void psx_write_word_raw(uint32_t address, uint32_t value) { write_raw<4>(address, value); }
void psx_write_half_raw(uint32_t address, uint32_t value) { write_raw<2>(address, value & 0xFFFF); }
void psx_write_byte_raw(uint32_t address, uint32_t value) { write_raw<1>(address, value & 0xFF); }
