// Code guards fed by the RAM store sequence: the dirty-RAM page bitmap, the game-text
// reference image, the overlay watch and the interpreter's executed-code bitmaps.
#pragma once
#include <cstdint>

enum : uint32_t { DIRTY_RAM_BITMAP_WORDS = 64, DIRTY_RAM_PAGES = 2048 };

extern "C" {

// The code guards the RAM store sequence feeds: the dirty-RAM page bitmap and its generation,
// the kernel blessing's switch, the game-text reference image with its modified pages, and the
// overlay watch with its page generations.
// No overlay floor is ever this.
constexpr uint32_t kDirtyRamNoFloor = 0xFFFFFFFFu;

struct DirtyRamGuards {
    uint32_t dirty[DIRTY_RAM_BITMAP_WORDS];
    int code_gen = 1;
    // Moves whenever a page of RAM may lose the text guard's clean verdict: a dirty or
    // text-modified bit set, the reference image or its bits replaced, a switch re-read. The
    // guard remembers the code ranges it found clean under one value.
    uint32_t text_gen = 1;
    int kbless_enabled = -1;   // the kernel blessing (PSX_KERNEL_BLESS): -1 until queried, then 1 or 0
    const uint8_t *text_ref_image = nullptr;
    uint32_t text_ref_lo = 0, text_ref_hi = 0;   // physical, end exclusive
    uint32_t text_modified[DIRTY_RAM_BITMAP_WORDS];
    uint32_t overlay_watch[DIRTY_RAM_BITMAP_WORDS];
    uint32_t overlay_page_gen[DIRTY_RAM_PAGES];
    // 1 once PSX_FORCE_INTERP and PSX_SHELLWIN_INTERP have been read and both are off: the dirty
    // test of a RAM address above the kernel area then depends on the bitmap and the text bounds
    // alone.
    uint8_t env_plain;
    // The page rules' bounds (overlay floor, text image start, RAM size) the remembered clean
    // ranges were found under.
    uint32_t clean_floor, clean_image_lo, clean_ram_size;
    // clean_floor while the switches are off, a reference text is registered and the bounds are
    // followed, else a value no overlay floor takes: the in-place test of the clean generation
    // then needs no other (the bounds' writers call dirty_ram_text_bounds_moved).
    uint32_t clean_floor_plain = kDirtyRamNoFloor;
};
extern DirtyRamGuards g_dirty_guards;

// The marks of RAM code that ran: the interpreter marks the words it executed (and their pages),
// the dispatcher the entries it dispatched (by segment), and a store into a marked page clears
// that page's marks.
struct DirtyRamRunMarks {
    uint32_t exec_page[DIRTY_RAM_BITMAP_WORDS];
    uint8_t exec_pc[DIRTY_RAM_PAGES * 128];
    // Bumped by every write that may change RAM code the interpreter has run: a store into a
    // page it ran code on, the writers that copy RAM whole (reset, RAM snapshot, boot state) and
    // the direct writes reported to memory_note_direct_write. The decoded runs rely on it: a
    // word marked executed keeps its value while the count stays.
    uint32_t code_writes;
    uint8_t dispatch_pc[DIRTY_RAM_PAGES * 128];
    uint8_t dispatch_seg[3][DIRTY_RAM_PAGES * 128];
    // One bit per 4 KiB page whose slices of the dispatch marks may hold a set bit; a page whose
    // bit is clear has all-zero slices there.
    uint32_t dispatch_page[DIRTY_RAM_BITMAP_WORDS];
};
extern DirtyRamRunMarks g_dirty_marks;
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_dirty_interp_active;
extern uint32_t g_exec_phase;

void dirty_ram_reset_for_boot(void);
void psx_kernel_bless_reset_for_boot(void);
// A RAM store at offset p inside the kernel-bless window resets the bodies that hold it.
void psx_kernel_bless_store_invalidate(uint32_t p);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
void dirty_ram_register_text_image(uint32_t phys, const uint8_t *bytes, uint32_t size);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
// Interpreter pump site (0 none) of the dirty-RAM dispatch.
uint32_t dirty_ram_pump_site(void);

}  // extern "C"
