// Texture banks: 16-bit pixel images plug-ins define by number (1..65535, 256 MiB in all), lent
// to the OpenGL renderer when a packet names one (a resolver plug-in is asked once per miss),
// and the texture packet memory: the arenas in which 9-word shaded textured triangles carry a
// bank number in their spare colour bytes and, after a "1PTH" tag, perspective weights and
// sub-pixel vertices. No lock: main thread.
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "gl_renderer.h"
#include "mod_runtime_gpu.h"
#include "mod_runtime_session.h"
#include "psx_mod_arena.h"
#include "psx_mod_plugin_api.h"
#include "psx_cycle_freeze.h"

namespace {

// Plug-in pixels are copied into a table slot under a 16-bit number, and the renderer borrows a
// pointer to them by that number; on a miss the resolver gets a chance to define the bank before
// the lookup is repeated. Separately, the list of arenas decides which packets may carry extra
// data: a bank number or a precision block is read only for a packet address inside one. The
// session reset empties the banks and the arena list and drops the resolver, and it is refused
// while a resolver call is running.
constexpr uint32_t kBanks = 65536;
constexpr uint64_t kMaxBankBytes = 268435456;
constexpr uint32_t kMaxArenas = 16;
constexpr uint32_t kPrecisionTag = 0x48545031;   // "1PTH"

struct Bank {
    std::unique_ptr<uint16_t[]> pixels;
    uint32_t width = 0, height = 0;
};
// Allocated at the first definition: most sessions have no bank.
std::unique_ptr<Bank[]> s_banks;
// The sum of width * height * 2 over the defined banks. A 1024x512 bank takes 1 MiB, so 256 of
// them fill the limit.
uint64_t s_bank_bytes;
void (*s_resolve_bank)(uint32_t bank);
// True while the resolver runs. It keeps a lookup made by the resolver from calling it again, and
// makes forget and reset refuse.
bool s_resolving;
bool s_bank_batching;

struct Arena {
    uint32_t address;   // physical
    uint32_t length;
};
Arena s_arenas[kMaxArenas];
uint32_t s_arena_count;

Bank *bank_at(uint32_t id) { return s_banks ? &s_banks[id & 0xFFFF] : nullptr; }

void free_bank(Bank &b) {
    if (!b.pixels) return;
    // The size must be subtracted before width and height are cleared, or the total would never go
    // down.
    s_bank_bytes -= (uint64_t)b.width * b.height * 2;
    b.pixels.reset();
    b.width = b.height = 0;
}

// The arena holding [address, address + length), in physical addresses.
bool in_arena(uint32_t address, uint32_t length) {
    const uint32_t p = address & 0x1FFFFFFFu;
    for (uint32_t i = 0; i < s_arena_count; i++) {
        const Arena &a = s_arenas[i];
        // Subtracting instead of adding keeps the test from wrapping. With an arena at 0x1000 of
        // 40 bytes and a length of 36, p may be 0x1000 to 0x1004.
        if (a.length >= length && p >= a.address && p - a.address <= a.length - length) return true;
    }
    return false;
}

float word_float(uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

}  // namespace

extern "C" {

int psx_mod_define_texture_bank(uint32_t id, uint32_t width, uint32_t height, const uint16_t *pixels) {
    const uint32_t bank = id & 0xFFFF;
    if (!bank || !pixels || width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    if (!s_banks) {
        s_banks.reset(new (std::nothrow) Bank[kBanks]);
        if (!s_banks) return 0;
    }
    Bank &b = s_banks[bank];
    const uint64_t bytes = (uint64_t)width * height * 2;
    // A defined bank is never overwritten: the same size and pixels count as success, anything
    // else fails. Pointers already lent out therefore stay valid until the bank is forgotten or
    // the session is reset.
    if (b.pixels) return b.width == width && b.height == height && std::memcmp(b.pixels.get(), pixels, bytes) == 0;
    if (s_bank_bytes + bytes > kMaxBankBytes) return 0;
    b.pixels.reset(new (std::nothrow) uint16_t[(size_t)width * height]);
    if (!b.pixels) return 0;
    std::memcpy(b.pixels.get(), pixels, bytes);
    b.width = width;
    b.height = height;
    s_bank_bytes += bytes;
    return 1;
}

int psx_mod_forget_texture_bank_range(uint32_t first, uint32_t count) {
    const uint64_t lo = first & 0xFFFF;
    // The sum is taken in 64 bits, so a huge count cannot wrap: first 65535 with count 1 gives
    // 65536 and passes, count 2 is refused.
    if (!lo || !count || lo + count > kBanks || s_resolving) return 0;
    // The renderer is told before the pixels are freed.
    gl_renderer_forget_texture_bank_range((unsigned)lo, count);
    for (uint64_t id = lo; s_banks && id < lo + count; id++) free_bank(s_banks[id]);
    return 1;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
    // A full arena list is refused before allocating, so no memory is handed out that in_arena
    // would not know.
    if (psx_mod_host_output_scope() || s_arena_count == kMaxArenas || length < 40) return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    if (address) s_arenas[s_arena_count++] = {address & 0x1FFFFFFFu, length};
    return address;
}

}  // extern "C"

void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t bank)) { s_resolve_bank = resolver; }
void psx_mod_set_texture_bank_batching(int on) { s_bank_batching = on != 0; }

const uint16_t *mod_texture_bank_pixels(int id, int *width, int *height) {
    if (!width || !height || !(id & 0xFFFF)) return nullptr;
    Bank *b = bank_at((uint32_t)id);
    if ((!b || !b->pixels) && s_resolve_bank && !s_resolving) {
        s_resolving = true;
        s_resolve_bank((uint32_t)id & 0xFFFF);
        s_resolving = false;
        // The table itself may have been allocated during the call, so the bank is looked up
        // afresh.
        b = bank_at((uint32_t)id);
    }
    if (!b || !b->pixels) {
        *width = *height = 0;
        return nullptr;
    }
    *width = (int)b->width;
    *height = (int)b->height;
    // The pixels still belong to the bank; the caller must not free them.
    return b->pixels.get();
}

int mod_texture_bank_batchable(int bank, int mask_check, int draw_class) {
    return s_bank_batching && bank && !mask_check && (draw_class == 0 || draw_class == 1 || draw_class == 3);
}

uint16_t mod_texture_packet_bank(uint32_t packet_address, const uint32_t *words, int count) {
    if (count != 9 || !words || (words[0] >> 26) != 13 || !in_arena(packet_address, 36)) return 0;
    // The high byte comes from word 6 and the low byte from word 3: 0x01 and 0x2C give bank 300.
    // Zero means no bank.
    return (uint16_t)(((words[6] >> 24) << 8) | (words[3] >> 24));
}

int mod_texture_packet_precision(uint32_t packet_address, float *q3, float *xy6) {
    if (!q3 || !xy6) return 0;
    const uint32_t p = packet_address & 0x1FFFFFFFu;
    bool found = false;
    for (uint32_t i = 0; i < s_arena_count && !found; i++) {
        const Arena &a = s_arenas[i];
        // The packet's 36 bytes, the tag's 4 and nine more words make 76; the length test first
        // keeps the subtraction from wrapping.
        found = a.length >= 80 && p >= a.address && p - a.address <= a.length - 76;
    }
    if (!found || psx_mod_read_word(packet_address + 36) != kPrecisionTag) return 0;
    for (uint32_t k = 0; k < 9; k++) {
        const uint32_t word = psx_mod_read_word(packet_address + 40 + 4 * k);
        // With the sign bit masked off, anything above the largest finite float is an infinity or
        // a NaN. A refusal here can come after some outputs are written, so q3 and xy6 count only
        // when 1 is returned.
        if ((word & 0x7FFFFFFFu) > 0x7F7FFFFFu) return 0;
        const float v = word_float(word);
        if (k < 3) {
            if (!(v > 0.0f && v <= 1.0f)) return 0;
            q3[k] = v;
        } else {
            if (!(v >= -2048.0f && v <= 2048.0f)) return 0;
            xy6[k - 3] = v;
        }
    }
    return 1;
}

int mod_texture_banks_reset_session(void) {
    if (s_resolving || g_psx_render_pass_active) return 0;
    gl_renderer_forget_texture_bank_range(1, kBanks - 1);
    for (uint32_t id = 1; s_banks && id < kBanks; id++) free_bank(s_banks[id]);
    s_arena_count = 0;
    s_resolve_bank = nullptr;
    s_bank_batching = false;
    return 1;
}

int mod_texture_banks_begin_session(int clear) { return clear ? mod_texture_banks_reset_session() : 1; }
