// Mod memory arenas: bump allocation, GPU-DMA address resolution, snapshots and the
// render-pass page journal.
#include "psx_mod_arena.h"

#include <cstdlib>
#include <cstring>

#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_demand_zero.h"
#include "psx_log.h"
#include "psx_memory.h"

namespace {
alignas(64) uint8_t s_mod_memory[PSX_MOD_MEMORY_CAP];
alignas(64) uint8_t s_mod_gpu_dma_memory[PSX_MOD_GPU_DMA_CAP];

struct RpModJournalEntry {
    uint8_t *page;
    uint32_t bit;
    uint8_t before[4096];
};
uint8_t s_rp_mod_bits[PSX_RP_MOD_BITS / 8];
RpModJournalEntry *s_rp_mod_log = nullptr;
uint32_t s_rp_mod_n = 0;
uint32_t s_rp_mod_cap = 0;

uint32_t bump(uint8_t *base, uint32_t cap, uint32_t *used, uint32_t guest, uint32_t length, uint32_t alignment) {
    if (alignment == 0) alignment = 1;
    if (!length || (alignment & (alignment - 1)) || alignment > 4096) return 0;
    uint64_t off = ((uint64_t)*used + alignment - 1) & ~(uint64_t)(alignment - 1);
    if (off > cap || cap - off < length) return 0;
    std::memset(base + off, 0, length);
    *used = (uint32_t)off + length;
    return guest + (uint32_t)off;
}

inline bool gpu_arena_holds(uint32_t phys, uint32_t len) {
    if (phys < PSX_MOD_GPU_DMA_PHYS || phys >= PSX_MOD_GPU_DMA_PHYS + PSX_MOD_GPU_DMA_CAP) return false;
    uint32_t off = phys - PSX_MOD_GPU_DMA_PHYS;
    return off < g_mod_arenas.gpu_dma_memory_used && g_mod_arenas.gpu_dma_memory_used - off >= len;
}

inline uint32_t reduce_to_ram(uint32_t a) { return a & g_psx_ram_mask & 0x7FFFFF; }

inline uint32_t le32(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
inline void put32(uint8_t *p, uint32_t v) { for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i)); }

int check_header(const uint8_t *buffer, size_t size) {
    if (!buffer || size < 16) return 0;
    uint32_t m = g_mod_arenas.memory_used, g = g_mod_arenas.gpu_dma_memory_used;
    if (!m && !g) return 0;
    if (size != 16ull + m + g) return 0;
    return le32(buffer) == 1 && le32(buffer + 4) == PSX_MOD_GPU_DMA_CAP && le32(buffer + 8) == m && le32(buffer + 12) == g;
}
}  // namespace

PsxModArenas g_mod_arenas = {.memory = s_mod_memory, .gpu_dma_memory = s_mod_gpu_dma_memory};

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
    return bump(s_mod_memory, PSX_MOD_MEMORY_CAP, &g_mod_arenas.memory_used, PSX_MOD_MEMORY_GUEST, length, alignment);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
    return bump(s_mod_gpu_dma_memory, PSX_MOD_GPU_DMA_CAP, &g_mod_arenas.gpu_dma_memory_used, PSX_MOD_GPU_DMA_GUEST, length, alignment);
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
    uint32_t a = address & 0xFFFFFCu;
    return gpu_arena_holds(a, 4) ? a : reduce_to_ram(a);
}

uint32_t psx_gpu_packet_key(uint32_t address) {
    uint32_t a = address & 0x1FFFFFFCu;
    return gpu_arena_holds(a, 4) ? a : reduce_to_ram(a);
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length) {
    return length && gpu_arena_holds(address & 0x1FFFFFFFu, length) ? 1 : 0;
}

const uint8_t *psx_mod_gpu_dma_read_view(uint32_t address, uint32_t length) {
    if (!psx_mod_gpu_dma_memory_contains(address, length)) return nullptr;
    return s_mod_gpu_dma_memory + ((address & 0x1FFFFFFFu) - PSX_MOD_GPU_DMA_PHYS);
}

int psx_mod_write_gpu_draw_memory(uint32_t address, const void *bytes, uint32_t length) {
    if (psx_mod_hook_host_output_scope() || address >= 0xC0000000u || !bytes || !length) return 0;
    if (!psx_mod_gpu_dma_memory_contains(address, length)) return 0;
    uint32_t off = (address & 0x1FFFFFFFu) - PSX_MOD_GPU_DMA_PHYS;
    if (g_psx_render_pass_active && !rp_mod_journal(s_mod_gpu_dma_memory, PSX_RP_MOD_GPU_DMA_FIRST_BIT, off, length)) return 0;
    std::memmove(s_mod_gpu_dma_memory + off, bytes, length);
    return 1;
}

size_t psx_mod_memory_snapshot_bytes(void) {
    if (!g_mod_arenas.memory_used && !g_mod_arenas.gpu_dma_memory_used) return 0;
    return 16ull + g_mod_arenas.memory_used + g_mod_arenas.gpu_dma_memory_used;
}

uint32_t psx_mod_memory_layout_cookie(void) {
    uint32_t m = g_mod_arenas.memory_used, g = g_mod_arenas.gpu_dma_memory_used;
    if (!m && !g) return 0;
    return g ^ (m * 16777619u) ^ 0x4D4F4402u;
}

void psx_mod_memory_snapshot_write(uint8_t *buffer) {
    if (!buffer || !psx_mod_memory_snapshot_bytes()) return;
    put32(buffer, 1);
    put32(buffer + 4, PSX_MOD_GPU_DMA_CAP);
    put32(buffer + 8, g_mod_arenas.memory_used);
    put32(buffer + 12, g_mod_arenas.gpu_dma_memory_used);
    std::memcpy(buffer + 16, s_mod_memory, g_mod_arenas.memory_used);
    std::memcpy(buffer + 16 + g_mod_arenas.memory_used, s_mod_gpu_dma_memory, g_mod_arenas.gpu_dma_memory_used);
}

int psx_mod_memory_snapshot_validate(const uint8_t *buffer, size_t size) { return check_header(buffer, size); }

int psx_mod_memory_snapshot_read(const uint8_t *buffer, size_t size) {
    if (!check_header(buffer, size)) return 0;
    uint32_t m = g_mod_arenas.memory_used, g = g_mod_arenas.gpu_dma_memory_used;
    if (g_psx_render_pass_active) {
        if (m && !rp_mod_journal(s_mod_memory, 0, 0, m)) return 0;
        if (g && !rp_mod_journal(s_mod_gpu_dma_memory, PSX_RP_MOD_GPU_DMA_FIRST_BIT, 0, g)) return 0;
    }
    std::memcpy(s_mod_memory, buffer + 16, m);
    std::memcpy(s_mod_gpu_dma_memory, buffer + 16 + m, g);
    return 1;
}

size_t psx_mod_memory_snapshot_size(void) { return psx_mod_memory_snapshot_bytes(); }

int psx_mod_memory_snapshot_write_checked(uint8_t *out, size_t size) {
    if (!out || size != psx_mod_memory_snapshot_bytes() || !size) return 0;
    psx_mod_memory_snapshot_write(out);
    return 1;
}

int psx_mod_memory_snapshot_validate_err(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!check_header(in, size))
        return psx_fail(err, err_size, "mod memory: snapshot of %zu bytes does not match arenas of %u and %u bytes", size,
                        g_mod_arenas.memory_used, g_mod_arenas.gpu_dma_memory_used);
    return 1;
}

int psx_mod_memory_snapshot_read_err(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!psx_mod_memory_snapshot_validate_err(in, size, err, err_size)) return 0;
    if (!psx_mod_memory_snapshot_read(in, size)) return psx_fail(err, err_size, "mod memory: render-pass journal cannot grow");
    return 1;
}

int rp_mod_journal(uint8_t *base, uint32_t first_bit, uint32_t offset, uint32_t length) {
    if (!length) return 1;
    for (uint32_t page = offset / 4096; page <= (offset + length - 1) / 4096; page++) {
        uint32_t bit = first_bit + page;
        if (bit >= PSX_RP_MOD_BITS) return 0;
        if (s_rp_mod_bits[bit >> 3] & (1u << (bit & 7))) continue;
        if (s_rp_mod_n == s_rp_mod_cap) {
            uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
            void *grown = std::realloc(s_rp_mod_log, (size_t)cap * sizeof(RpModJournalEntry));
            if (!grown) return 0;
            s_rp_mod_log = static_cast<RpModJournalEntry *>(grown);
            s_rp_mod_cap = cap;
        }
        s_rp_mod_bits[bit >> 3] |= (uint8_t)(1u << (bit & 7));
        RpModJournalEntry &e = s_rp_mod_log[s_rp_mod_n++];
        e.page = base + (size_t)page * 4096;
        e.bit = bit;
        std::memcpy(e.before, e.page, 4096);
        g_mod_arenas.render_pass_pages++;
    }
    return 1;
}

void render_pass_mod_arenas_rollback(void) {
    while (s_rp_mod_n) {
        RpModJournalEntry &e = s_rp_mod_log[--s_rp_mod_n];
        std::memcpy(e.page, e.before, 4096);
        s_rp_mod_bits[e.bit >> 3] &= (uint8_t)~(1u << (e.bit & 7));
    }
}

uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint32_t i = 0; i < g_mod_arenas.memory_used; i++) h = (h ^ s_mod_memory[i]) * 0x100000001B3ull;
    for (uint32_t i = 0; i < g_mod_arenas.gpu_dma_memory_used; i++) h = (h ^ s_mod_gpu_dma_memory[i]) * 0x100000001B3ull;
    return h;
}

int psx_mod_memory_begin_session(int flag) {
    if (!flag) return 1;
    if (g_psx_render_pass_active) return 0;
    render_pass_mod_arenas_rollback();
    std::memset(s_rp_mod_bits, 0, sizeof s_rp_mod_bits);
    psx_demand_zero(s_mod_memory, sizeof s_mod_memory);
    psx_demand_zero(s_mod_gpu_dma_memory, sizeof s_mod_gpu_dma_memory);
    g_mod_arenas.memory_used = 0;
    g_mod_arenas.gpu_dma_memory_used = 0;
    g_mod_arenas.render_pass_pages = 0;
    return 1;
}

int psx_mod_memory_reset_session(void) { return psx_mod_memory_begin_session(1); }
