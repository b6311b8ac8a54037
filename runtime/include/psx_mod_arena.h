// The two mod memory arenas: the mod arena (1 MiB at guest 0x9F000000) and the GPU-DMA arena
// (8 MiB at guest 0x80800000). Bump allocators for one mod session; the bus maps only their
// used part. Render passes journal every arena page they write so the pass can be undone.
#pragma once
#include <cstddef>
#include <cstdint>

enum : uint32_t {
    PSX_MOD_MEMORY_CAP = 0x100000,
    PSX_MOD_MEMORY_GUEST = 0x9F000000,
    PSX_MOD_MEMORY_PHYS = 0x1F000000,
    PSX_MOD_GPU_DMA_CAP = 0x800000,
    PSX_MOD_GPU_DMA_GUEST = 0x80800000,
    PSX_MOD_GPU_DMA_PHYS = 0x00800000,
    PSX_RP_MOD_GPU_DMA_FIRST_BIT = 256,
    PSX_RP_MOD_BITS = 2304,
};

extern "C" {

// The mod arenas the bus maps above main RAM: mod memory and the GPU-DMA arena with the bytes in
// use, and the pages render passes journaled.
struct PsxModArenas {
    uint8_t *memory;
    uint32_t memory_used = 0;
    uint8_t *gpu_dma_memory;
    uint32_t gpu_dma_memory_used = 0;
    uint64_t render_pass_pages = 0;
};
extern PsxModArenas g_mod_arenas;

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
uint32_t psx_gpu_packet_key(uint32_t address);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
const uint8_t *psx_mod_gpu_dma_read_view(uint32_t address, uint32_t length);
int psx_mod_write_gpu_draw_memory(uint32_t address, const void *bytes, uint32_t length);

size_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t *buffer);
int psx_mod_memory_snapshot_validate(const uint8_t *buffer, size_t size);
int psx_mod_memory_snapshot_read(const uint8_t *buffer, size_t size);

int psx_mod_memory_begin_session(int flag);
int psx_mod_memory_reset_session(void);
int rp_mod_journal(uint8_t *base, uint32_t first_bit, uint32_t offset, uint32_t length);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);

}  // extern "C"

// Snapshot quartet in the house form (size, write, validate, read) over the payload above.
size_t psx_mod_memory_snapshot_size(void);
int psx_mod_memory_snapshot_write_checked(uint8_t *out, size_t size);
int psx_mod_memory_snapshot_validate_err(const uint8_t *in, size_t size, char *err, size_t err_size);
int psx_mod_memory_snapshot_read_err(const uint8_t *in, size_t size, char *err, size_t err_size);
