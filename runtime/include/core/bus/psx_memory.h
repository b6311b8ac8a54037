// Room core/bus (runtime/core/bus): the memory bus, the memory map and the I/O dispatch, the load
// and store fronts with their shadows and lockstep, the RAM stores and the guards on code in RAM,
// page maps, timed loads, data shards and the mods' arenas. It uses the clock, the device table
// and the platform and common helpers.
//
// The guest memory bus: main RAM, scratchpad, BIOS ROM, the memory-control, RAM-size,
// cache-control and interrupt registers, and the I/O dispatch of 0x1F801000-0x1F803FFF.
//
// Physical address = guest address AND 0x1FFFFFFF for KUSEG, KSEG0 and KSEG1. The bus reports
// no errors: unmapped reads give 0 (0xFFFFFFFF in the unused part of expansion region 1) and
// unmapped writes are dropped; only I/O-window and KSEG2 accesses are counted.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    PSX_RAM_RESERVED = 0x800000,
    PSX_RAM_2MB = 0x200000,
    PSX_SCRATCHPAD_BASE = 0x1F800000,
    PSX_SCRATCHPAD_SIZE = 1024,
    PSX_BIOS_BASE = 0x1FC00000,
    PSX_BIOS_SIZE = 524288,
    PSX_IO_BASE = 0x1F801000,
    PSX_IO_END = 0x1F804000,          // exclusive
    PSX_EXP2_BASE = 0x1F802000,
    PSX_EXP2_END = 0x1F803000,        // exclusive
    PSX_I_STAT_ADDR = 0x1F801070,
    PSX_I_MASK_ADDR = 0x1F801074,
    PSX_CACHE_CTRL_ADDR = 0xFFFE0130,
    PSX_IMASK_TRACE_SIZE = 4096,
    PSX_SCPH1001_CRC = 0x37157331,
};

// The bus's own storage, which the interpreter's fetch and the inline loads and stores of
// translated code read without a call: main RAM (4 guard bytes keep a misaligned end access
// inside) and the BIOS ROM.
extern uint8_t g_bus_ram[PSX_RAM_RESERVED + 4];
extern uint8_t g_bus_bios_rom[PSX_BIOS_SIZE];

struct PsxDevice;
// The device I/O map of 0x1F801000-0x1F801FFF, built by the machine start from its device list.
void bus_io_bind_devices(const PsxDevice *const *devices, size_t count);

extern "C" {

// Main RAM as translated code reads it: g_psx_ram + (physical AND g_psx_ram_mask).
extern uint8_t *g_psx_ram;
extern uint32_t g_psx_ram_size;   // 0x200000 or 0x800000
extern uint32_t g_psx_ram_mask;   // 0x1FFFFF or 0x7FFFFF

// Registers stored by the bus (interpreted by the interrupt controller and the store path).
extern uint32_t i_stat;
extern uint32_t i_mask;

// The memory control registers the bus keeps: 0x1F801000..0x1F80103F, RAM_SIZE (0x1F801060)
// and the cache control word (0xFFFE0130) the store path interprets.
struct PsxMemoryControl {
    uint32_t regs[16];
    uint32_t ram_size;
    uint32_t cache;
};
extern PsxMemoryControl g_bus_ctrl;

// The bus's tallies for reports and tests.
struct PsxBusCounts {
    uint64_t mmio_accesses = 0;
    uint64_t shadow_mmio_hits = 0;
    uint64_t openbus_reads = 0;
    uint64_t openbus_writes = 0;
    uint64_t kseg2_ignored_reads = 0;
    uint64_t kseg2_ignored_writes = 0;
    uint64_t vblank_acks = 0;
};
extern PsxBusCounts g_bus_counts;

// Raw decoders. Reads expect an address at or below 0xBFFFFFFF; writes handle KSEG2, cache
// isolation and the RAM store sequence themselves.
uint32_t psx_read_word_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

// I/O dispatch (physical addresses). Every access first catches the devices up.
uint32_t mmio_read32(uint32_t phys);
// Whether an I_STAT read now would catch nothing up (no VBlank bit, no device due): the wait's poll.
int psx_istat_read_quiet(void);
void interrupt_write_mask_masked(uint32_t value, uint32_t mask, uint32_t width_bits);
// Register-store callback of render-pass stores; width in bytes (4, 2 or 1).
void render_pass_mmio_write(uint32_t phys, uint32_t value, int width);

// Power-on memory: RAM (sized by the pending request), scratchpad, memory-control, RAM-size and
// interrupt registers, the dirty-RAM and text-image state. The ROM image stays; machine start
// loads it (psx_machine.h).
void memory_reset(void);
// The ROM image (at most PSX_BIOS_SIZE bytes; the rest is zero).
void memory_load_bios(const uint8_t *bytes, size_t size);

// Main-RAM size switch, applied by the next memory_init; whether 8 MiB is asked (a machine
// start takes its size from its record, so the starter passes this on).
int psx_mod_set_main_ram_8mb(int flag);
int psx_mod_main_ram_8mb_requested(void);
void psx_ram_reset_size_request(void);
uint32_t psx_ram_apply_size_request(void);
uint32_t memory_get_ram_bytes(void);
int psx_ram_8mb_active(void);

uint8_t *memory_get_ram_ptr(void);
// Main RAM [p, p + n) (physical) was written through memory_get_ram_ptr or g_psx_ram instead of
// a store: the pages the interpreter has run code on are dropped as a store to them drops them.
void memory_note_direct_write(uint32_t p, uint32_t n);
// The RAM pages written while a render pass runs (every RAM write the bus lets a pass make
// comes through memory_note_direct_write): 64 words of one bit per 4 KiB page, copied into out
// and cleared.
void memory_pass_pages_note(uint32_t p, uint32_t n);
void memory_pass_pages_take(uint32_t out[64]);
uint8_t *memory_get_scratchpad_ptr(void);
const uint8_t *memory_get_bios_ptr(void);
void memory_set_sr_ptr(uint32_t *sr);
uint32_t memory_get_sr(void);
uint32_t *memory_sr_ptr(void);
uint32_t memory_get_bios_checksum(void);
void memory_clear_low_boot_scratch(void);

// CRC-32 of the SCPH-1001 retail image, and whether the active BIOS image is that one.
uint32_t memory_scph1001_crc(void);
int memory_bios_is_scph1001(void);

struct ImaskTraceEntry {
    uint32_t mask_before;
    uint32_t mask_after;
    uint32_t func_addr;      // g_debug_current_func_addr
    uint32_t store_pc;       // g_debug_last_store_pc
    uint8_t width_bits;      // 8, 16 or 32
    uint8_t bit7_on;
    uint8_t bit7_off;
    uint8_t in_exception;
};
// The ring of PSX_IMASK_TRACE_SIZE entries; index_out gets the next slot, count_out the total.
const ImaskTraceEntry *memory_get_imask_trace(int *index_out, uint32_t *count_out);
uint32_t memory_get_imask_bit7_set_count(void);
uint32_t memory_get_imask_bit7_clear_count(void);

// Developer observer of guest writes to expansion region 2 (the test kit's TTY and exit ports).
// The guest-visible behaviour is unchanged: the write is still dropped and not counted.
// width is 8 or 32 (halfword writes there are open bus and are not reported). Null removes it.
typedef void (*PsxExp2WriteHook)(uint32_t phys_addr, uint32_t value, int width);
void memory_set_exp2_write_hook(PsxExp2WriteHook hook);
// Developer answerer of guest reads there (the test kit's TTY input): 1 with the value in
// *value when it answers the address, else 0 and the read gives what it gives without one (0).
// width is 8 or 32. Null removes it; the machine's memory reset removes both hooks.
typedef int (*PsxExp2ReadHook)(uint32_t phys_addr, int width, uint32_t *value);
void memory_set_exp2_read_hook(PsxExp2ReadHook hook);

// Snapshot payloads of main RAM (g_psx_ram_size bytes) and the scratchpad (1024 bytes).
size_t memory_ram_snapshot_size(void);
int memory_ram_snapshot_write(uint8_t *out, size_t size);
int memory_ram_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size);
int memory_ram_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size);
size_t memory_scratchpad_snapshot_size(void);
int memory_scratchpad_snapshot_write(uint8_t *out, size_t size);
int memory_scratchpad_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size);
int memory_scratchpad_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size);

}  // extern "C"

