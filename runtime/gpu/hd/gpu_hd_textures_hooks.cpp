// The VRAM hooks through which the GPU front end and the renderers report every change of VRAM
// a replacement may depend on, the observation of textured draws for dumping, the restaging of
// tracking after a save-state load, and the renderer's counters. They run for every upload,
// copy, fill and drawn primitive while the session is active, so each rejects bad sizes
// cheaply and does no work beyond what the packs need.
#include <new>

#include "gpu_hd_textures_internal.h"

using hd_session::current;

namespace {

constexpr size_t kRestageMaxEntries = 256;
constexpr uint64_t kRestageMaxTexels = 524288;

uint64_t pack_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return (uint64_t)(x & 0xFFFF) | (uint64_t)(y & 0xFFFF) << 16 | (uint64_t)(w & 0xFFFF) << 32 | (uint64_t)(h & 0xFFFF) << 48;
}

uint64_t rect_texels(uint64_t r) { return (r >> 32 & 0xFFFF) * (r >> 48 & 0xFFFF); }

// Remembers an upload that has a replacement, for restaging after a save-state load: at most
// 256 entries and 524288 texels, oldest out first, the newest always kept.
void remember_for_restage(HdTextureSession *s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint64_t r = pack_rect(x, y, w, h);
    std::vector<uint64_t> &list = s->restage_rects;
    for (uint64_t e : list)
        if (e == r) return;
    list.push_back(r);
    uint64_t texels = 0;
    for (uint64_t e : list) texels += rect_texels(e);
    while (list.size() > 1 && (list.size() > kRestageMaxEntries || texels > kRestageMaxTexels)) {
        texels -= rect_texels(list.front());
        list.erase(list.begin());
    }
}

void invalidate(uint32_t x, uint32_t y, int32_t w, int32_t h) {
    HdTextureSession *s = current();
    if (!s || w <= 0 || h <= 0) return;
    if (w > 1024 || h > 512) {
        hd_session::reset_tracking(s);
        return;
    }
    hd_texture_pack_invalidate(s->hd_pack, (uint16_t)(x & 1023), (uint16_t)(y & 511), (uint16_t)w, (uint16_t)h);
    duck_texture_pack_invalidate(s->duck_pack, x & 1023, y & 511, w, h);
}

// The w x h words at (x, y), wrapping at the VRAM edges, into the session's copy buffer;
// false when it cannot be allocated.
bool copy_words(HdTextureSession *s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const uint16_t *v = hd_session::vram();
    try {
        s->upload_words.resize((size_t)w * h);
    } catch (const std::bad_alloc &) {
        return false;
    }
    uint16_t *out = s->upload_words.data();
    for (uint32_t i = 0; i < h; i++) {
        const uint16_t *row = v + (size_t)((y + i) & 511) * 1024;
        const uint32_t x0 = x & 1023;
        const uint32_t first = w < 1024 - x0 ? w : 1024 - x0;
        std::copy(row + x0, row + x0 + first, out);
        std::copy(row, row + (w - first), out + first);
        out += w;
    }
    return true;
}

}  // namespace

extern "C" {

void gpu_hd_textures_begin_upload(uint32_t x, uint32_t y, int32_t w, int32_t h) { invalidate(x, y, w, h); }

void gpu_hd_textures_invalidate(uint32_t x, uint32_t y, int32_t w, int32_t h) { invalidate(x, y, w, h); }

void gpu_hd_textures_track_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    HdTextureSession *s = current();
    const uint16_t *v = hd_session::vram();
    if (!s || !v || w < 1 || w > 1024 || h < 1 || h > 512) return;
    if (w == 1024 && h == 512) {
        hd_session::reset_tracking(s);
        return;
    }
    if (!copy_words(s, x, y, w, h)) {
        hd_session::reset_tracking(s);
        return;
    }
    x &= 1023;
    y &= 511;
    uint32_t hash = 0;
    hd_texture_pack_track_upload(s->hd_pack, (uint16_t)x, (uint16_t)y, (uint16_t)w, (uint16_t)h, s->upload_words.data(),
                                 s->upload_words.size(), &hash);
    duck_texture_pack_track_upload(s->duck_pack, x, y, w, h, v, hd_session::kVramWords);
    if (s->hd_pack && hd_texture_pack_has_texture(s->hd_pack, hash)) {
        try {
            remember_for_restage(s, x, y, w, h);
        } catch (const std::bad_alloc &) {
            // Restaging is a convenience: without the entry the upload is simply not replayed.
        }
    }
}

void gpu_hd_textures_begin_copy(uint32_t src_x, uint32_t src_y, uint32_t dst_x, uint32_t dst_y, uint32_t w, uint32_t h) {
    HdTextureSession *s = current();
    const uint16_t *v = hd_session::vram();
    if (!s || !v) return;
    s->copy_open = false;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        hd_session::reset_tracking(s);
        return;
    }
    hd_texture_pack_invalidate(s->hd_pack, (uint16_t)(dst_x & 1023), (uint16_t)(dst_y & 511), (uint16_t)w, (uint16_t)h);
    const int rc = duck_texture_pack_begin_copy(s->duck_pack, src_x & 1023, src_y & 511, dst_x & 1023, dst_y & 511, w, h, v,
                                                hd_session::kVramWords);
    s->copy_open = rc > 0;
    if (rc <= 0) duck_texture_pack_invalidate(s->duck_pack, dst_x & 1023, dst_y & 511, (int32_t)w, (int32_t)h);
}

void gpu_hd_textures_end_copy(void) {
    HdTextureSession *s = current();
    if (!s || !s->copy_open) return;
    s->copy_open = false;
    if (duck_texture_pack_end_copy(s->duck_pack, hd_session::vram(), hd_session::kVramWords) < 0)
        hd_session::reset_tracking(s);
}

void gpu_hd_textures_reset_tracking(void) {
    if (HdTextureSession *s = current()) hd_session::reset_tracking(s);
}

void gpu_hd_textures_restage(void) {
    HdTextureSession *s = current();
    if (!s) return;
    hd_session::reset_tracking(s);
    if (!s->hd_pack || !hd_session::vram()) return;
    for (uint64_t r : s->restage_rects) {
        const uint32_t x = (uint32_t)(r & 0xFFFF), y = (uint32_t)(r >> 16 & 0xFFFF);
        const uint32_t w = (uint32_t)(r >> 32 & 0xFFFF), h = (uint32_t)(r >> 48 & 0xFFFF);
        if (!copy_words(s, x, y, w, h)) return;
        const uint32_t hash = hd_texture_crc32_words_le(s->upload_words.data(), s->upload_words.size());
        if (hd_texture_pack_has_texture(s->hd_pack, hash))
            hd_texture_pack_track_upload(s->hd_pack, (uint16_t)x, (uint16_t)y, (uint16_t)w, (uint16_t)h,
                                         s->upload_words.data(), s->upload_words.size(), nullptr);
    }
}

void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv,
                                  uint32_t texture_window, int32_t semi) {
    HdTextureSession *s = current();
    if (!s || !s->dumps || s->dump_failed || !hd_session::vram()) return;
    HdTextureDrawQuery q;
    if (!hd_texture_build_query(texpage, clut_x, clut_y, uv, texture_window, hd_session::vram(), &q)) return;
    s->diag.draw_queries++;
    hd_session::dump_query(s, q, semi);
}

void gpu_hd_textures_note_applied(void) {
    if (HdTextureSession *s = current()) s->diag.applied_draws++;
}

void gpu_hd_textures_note_gl_cache(int32_t evicted) {
    if (HdTextureSession *s = current()) (evicted ? s->diag.gl_evictions : s->diag.gl_uploads)++;
}

}  // extern "C"
