// Lookups in the widescreen engine's tag tables: a tag holds for the packet it was made for
// only while the packet's words are unchanged (word count and content hash) and it is fresh.
#include "gpu.h"
#include "gpu_internal.h"
#include "psx_memory.h"
#include "ws_engine.h"

uint64_t gpu_packet_hash(const uint32_t *words, uint32_t count) {
    const uint64_t prime = 0x100000001b3ull;
    uint64_t h = 0x14650fb0739d0383ull;
    for (uint32_t i = 0; i < count; i++)
        for (int b = 0; b < 4; b++) h = (h ^ ((words[i] >> (8 * b)) & 0xFF)) * prime;
    return (h ^ count) * prime;
}

const WsTag *gpu_ws_tag_lookup(const WsTag *table, uint32_t size, uint32_t key, uint32_t word_count) {
    if (!key || word_count > 16) return nullptr;
    const uint32_t frame = gpu_frame_number();
    const uint64_t hash = gpu_packet_hash(g_gpu.gp0_cmd_buf, word_count);
    for (uint32_t i = 0; i < 8; i++) {
        const WsTag &e = table[((key >> 2) + i) % size];
        const int32_t age = (int32_t)(frame - e.frame);
        if (e.active && e.key == key && age >= 0 && age <= 2 && e.word_count == word_count && e.hash == hash) return &e;
    }
    return nullptr;
}

uint32_t gpu_packet_ram_key(void) {
    if (!gpu_packet_known()) return 0;
    const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFF;
    return (a & 3) == 0 && a < g_psx_ram_size ? a : 0;
}

uint32_t gpu_gp0_command_source(const uint32_t **words, uint32_t *count) {
    if (words) *words = g_gpu.gp0_cmd_buf;
    if (count) *count = g_gpu.gp0_words_needed;
    return g_gpu.gp0_cmd_source_addr;
}
