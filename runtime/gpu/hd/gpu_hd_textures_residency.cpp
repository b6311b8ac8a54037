// The texture residency record kept beside a save slot: "PHDR", u32 version 2, the CRC-32 of
// the whole VRAM it describes, the pack identity, then the pack's tracking state. It is accepted
// only by the same pack over the same VRAM, so it never attaches tracking to other textures.
#include <cstdlib>
#include <cstring>

#include "gpu_hd_textures_internal.h"

namespace {

constexpr size_t kHeaderBytes = 16;
constexpr uint32_t kVersion = 2;

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

extern "C" {

int gpu_hd_textures_residency_save(void **out_record, size_t *out_size) {
    if (!out_record) {
        if (out_size) *out_size = 0;
        return 0;
    }
    *out_record = nullptr;
    if (!out_size) return 0;
    *out_size = 0;
    HdTextureSession *s = hd_session::current();
    if (!s || !s->hd_pack || !hd_session::vram()) return 0;
    void *state = nullptr;
    size_t state_size = 0;
    if (!hd_texture_pack_tracking_state_save(s->hd_pack, &state, &state_size)) return 0;
    uint8_t *block = (uint8_t *)std::malloc(kHeaderBytes + state_size);
    if (!block) {
        std::free(state);
        return 0;
    }
    std::memcpy(block, "PHDR", 4);
    put32(block + 4, kVersion);
    put32(block + 8, hd_texture_crc32_words_le(hd_session::vram(), hd_session::kVramWords));
    put32(block + 12, hd_texture_pack_identity(s->hd_pack));
    std::memcpy(block + kHeaderBytes, state, state_size);
    std::free(state);
    *out_record = block;
    *out_size = kHeaderBytes + state_size;
    return 1;
}

int gpu_hd_textures_residency_load(const uint8_t *record, size_t size) {
    if (!record || size < kHeaderBytes) return 0;
    HdTextureSession *s = hd_session::current();
    if (!s || !s->hd_pack || !hd_session::vram()) return 0;
    if (std::memcmp(record, "PHDR", 4) != 0 || get32(record + 4) != kVersion) return 0;
    if (get32(record + 12) != hd_texture_pack_identity(s->hd_pack)) return 0;
    if (get32(record + 8) != hd_texture_crc32_words_le(hd_session::vram(), hd_session::kVramWords)) return 0;
    if (!hd_texture_pack_tracking_state_check(record + kHeaderBytes, size - kHeaderBytes)) return 0;
    return hd_texture_pack_tracking_state_load(s->hd_pack, record + kHeaderBytes, size - kHeaderBytes);
}

}  // extern "C"
