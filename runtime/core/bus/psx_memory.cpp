// Guest memory storage, the read decoders, the RAM size switch and the machine memory reset.
#include "psx_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dirty_ram.h"
#include "psx_bios_image.h"
#include "psx_bus_internal.h"
#include "psx_demand_zero.h"
#include "psx_hot_flags.h"
#include "psx_log.h"
#include "psx_mod_arena.h"
#include "psx_native_guard.h"
#include "psx_store_slow.h"

// Holds guest RAM, scratchpad and BIOS ROM in host arrays and decodes reads by physical address.
// psx_read_word_raw folds RAM mirrors with the mask and leaves everything else to bus_read_other.
// A requested RAM size takes effect only in psx_ram_apply_size_request, which memory_reset runs
// first, so that size, mask and the store page map move together. Snapshot reads check the exact
// size before they copy, and a RAM restore then reports that code may have changed.
alignas(64) uint8_t g_bus_ram[PSX_RAM_RESERVED + 4];
alignas(64) uint8_t g_bus_scratchpad[PSX_SCRATCHPAD_SIZE];
alignas(64) uint8_t g_bus_bios_rom[PSX_BIOS_SIZE];
namespace {
uint32_t s_no_sr = 0;  // stands for the status register while no context exists
}
uint32_t *g_bus_sr_ptr = &s_no_sr;

uint8_t *g_psx_ram = g_bus_ram;
uint32_t g_psx_ram_size = PSX_RAM_2MB;
// Size minus one works as a mask only because the size is a power of two.
uint32_t g_psx_ram_mask = PSX_RAM_2MB - 1;
uint32_t i_stat = 0;
uint32_t i_mask = 0;

PsxBusCounts g_bus_counts;

constinit PsxMemoryControl g_bus_ctrl{};

namespace {
int s_ram_8mb_requested = 0;
uint32_t s_bios_checksum = 0;
uint32_t s_scph1001_crc = 0;

void bios_checksum_update(void) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_SIZE; i += 4) sum += bus_load(g_bus_bios_rom + i, 4);
    s_bios_checksum = sum;
}

// Bytes of [off, off + width) all lie below limit.
inline bool fits(uint32_t off, int width, uint32_t limit) {
    // Subtracting avoids an overflow of off + width: offset 0x3FE with limit 0x400 leaves 2 bytes,
    // so a word does not fit.
    return off < limit && limit - off >= (uint32_t)width;
}
}  // namespace

// Expects a physical address outside the RAM window; the ranges are tested in ascending order, and
// each test relies on those before it.
uint32_t bus_read_other(uint32_t p, int width) {
    if (p < 0x01000000) {
        // An address below the arena would wrap to a huge offset, which fits rejects.
        uint32_t off = p - PSX_MOD_GPU_DMA_PHYS;
        return fits(off, width, g_mod_arenas.gpu_dma_memory_used) ? bus_load(g_mod_arenas.gpu_dma_memory + off, width) : 0;
    }
    if (p < PSX_MOD_MEMORY_PHYS) return 0;
    if (p < PSX_SCRATCHPAD_BASE) {
        uint32_t off = p - PSX_MOD_MEMORY_PHYS;
        // The unused part of this arena reads as all ones in the access width, whereas the GPU DMA
        // arena above reads as 0.
        return fits(off, width, g_mod_arenas.memory_used) ? bus_load(g_mod_arenas.memory + off, width) : bus_width_mask(width);
    }
    if (p < PSX_SCRATCHPAD_BASE + PSX_SCRATCHPAD_SIZE) {
        uint32_t off = p - PSX_SCRATCHPAD_BASE;
        return fits(off, width, PSX_SCRATCHPAD_SIZE) ? bus_load(g_bus_scratchpad + off, width) : 0;
    }
    if (p >= PSX_IO_BASE && p < PSX_IO_END) return bus_io_read(p, width);
    if (p >= PSX_BIOS_BASE && p < PSX_BIOS_BASE + PSX_BIOS_SIZE) {
        uint32_t off = p - PSX_BIOS_BASE;
        return fits(off, width, PSX_BIOS_SIZE) ? bus_load(g_bus_bios_rom + off, width) : 0;
    }
    return 0;
}

uint32_t psx_read_word_raw(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFF;
    // The test passes for the low 8 MiB; with 2 MiB of RAM, 0x80200010 becomes 0x200010 and the
    // mask folds it to 0x10.
    if ((p & 0x1F800000) == 0) return bus_load(g_bus_ram + (p & g_psx_ram_mask), 4);
    return bus_read_other(p, 4);
}

int psx_mod_set_main_ram_8mb(int flag) {
    // Only remembered here; the running machine keeps its size until the request is applied.
    s_ram_8mb_requested = flag ? 1 : 0;
    return 1;
}

int psx_mod_main_ram_8mb_requested(void) { return s_ram_8mb_requested; }

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

uint32_t psx_ram_apply_size_request(void) {
    g_psx_ram_size = s_ram_8mb_requested ? PSX_RAM_RESERVED : PSX_RAM_2MB;
    g_psx_ram_mask = g_psx_ram_size - 1;
    // Both calls must follow the new size and mask, from which the text bounds and page mirrors
    // are worked out.
    dirty_ram_text_bounds_moved();
    psx_store_slow_pages_sync_all();  // the mirrors of the inline store's page map follow the mask
    return g_psx_ram_mask;
}

uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
int psx_ram_8mb_active(void) { return g_psx_ram_size > PSX_RAM_2MB; }
uint8_t *memory_get_ram_ptr(void) { return g_bus_ram; }
uint8_t *memory_get_scratchpad_ptr(void) { return g_bus_scratchpad; }
const uint8_t *memory_get_bios_ptr(void) { return g_bus_bios_rom; }
void memory_set_sr_ptr(uint32_t *sr) {
    s_no_sr = 0;
    g_bus_sr_ptr = sr ? sr : &s_no_sr;
}
uint32_t memory_get_sr(void) { return *g_bus_sr_ptr; }
uint32_t *memory_sr_ptr(void) { return g_bus_sr_ptr == &s_no_sr ? nullptr : g_bus_sr_ptr; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
void memory_clear_low_boot_scratch(void) { std::memset(g_bus_ram, 0, 16); }

uint32_t memory_scph1001_crc(void) {
    if (!s_scph1001_crc) s_scph1001_crc = PSX_SCPH1001_CRC;
    return s_scph1001_crc;
}

int memory_bios_is_scph1001(void) { return psx_bios_image.crc32 == memory_scph1001_crc(); }

void memory_reset(void) {
    psx_ram_apply_size_request();
    // Clears the whole reserved array and not just the active size, so a later switch to 8 MB
    // finds no old contents.
    psx_demand_zero(g_bus_ram, sizeof g_bus_ram);
    std::memset(g_bus_scratchpad, 0, sizeof g_bus_scratchpad);
    g_bus_ctrl.ram_size = 0;
    std::memset(g_bus_ctrl.regs, 0, sizeof g_bus_ctrl.regs);
    i_stat = 0;
    i_mask = 0;
    psx_irq_mark_pending();
    g_bus_ctrl.cache = 0;
    memory_set_exp2_write_hook(nullptr);
    memory_set_exp2_read_hook(nullptr);
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
}

void memory_load_bios(const uint8_t *bytes, size_t size) {
    // A null image keeps 0 bytes and gives an all-zero ROM; a short one is padded with zeros and a
    // long one is cut.
    const size_t kept = bytes ? (size < (size_t)PSX_BIOS_SIZE ? size : (size_t)PSX_BIOS_SIZE) : 0;
    if (kept) std::memcpy(g_bus_bios_rom, bytes, kept);
    psx_demand_zero(g_bus_bios_rom + kept, sizeof g_bus_bios_rom - kept);
    // Summed after the padding, so the checksum covers the ROM as the guest sees it.
    bios_checksum_update();
}

size_t memory_ram_snapshot_size(void) { return g_psx_ram_size; }

int memory_ram_snapshot_write(uint8_t *out, size_t size) {
    if (!out || size != g_psx_ram_size) return 0;
    std::memcpy(out, g_bus_ram, size);
    return 1;
}

int memory_ram_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in) return psx_fail(err, err_size, "memory: no RAM snapshot");
    if (size != g_psx_ram_size)
        return psx_fail(err, err_size, "memory: RAM snapshot is %zu bytes, want %u", size, g_psx_ram_size);
    return 1;
}

int memory_ram_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    // Checked before anything is copied, so a refused snapshot leaves RAM as it was.
    if (!memory_ram_snapshot_validate(in, size, err, err_size)) return 0;
    std::memcpy(g_bus_ram, in, size);
    // The copy bypasses the store path that normally tracks code changes, so the tracking has to
    // be told here.
    g_dirty_marks.code_writes++;
    psx_kernel_bless_note_range(0, (uint32_t)size);   // the kernel's code may have changed
    dirty_ram_text_guard_resync_after_restore();      // and so may the game's text
    return 1;
}

size_t memory_scratchpad_snapshot_size(void) { return PSX_SCRATCHPAD_SIZE; }

int memory_scratchpad_snapshot_write(uint8_t *out, size_t size) {
    if (!out || size != PSX_SCRATCHPAD_SIZE) return 0;
    std::memcpy(out, g_bus_scratchpad, size);
    return 1;
}

int memory_scratchpad_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in) return psx_fail(err, err_size, "memory: no scratchpad snapshot");
    if (size != PSX_SCRATCHPAD_SIZE)
        return psx_fail(err, err_size, "memory: scratchpad snapshot is %zu bytes, want %u", size, (unsigned)PSX_SCRATCHPAD_SIZE);
    return 1;
}

int memory_scratchpad_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    // The size is fixed, so unlike a RAM snapshot this one does not depend on the active RAM size.
    if (!memory_scratchpad_snapshot_validate(in, size, err, err_size)) return 0;
    std::memcpy(g_bus_scratchpad, in, size);
    return 1;
}
