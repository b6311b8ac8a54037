// Draw replacement: for a textured draw, the replacement image of the one upload it samples,
// handed to the renderer with the mapping from texture-page texels to image positions. A
// request never waits for a decode: it asks for what is not ready, and the draw goes with its
// console texture until a later draw finds the image decoded.
#include <new>

#include "gpu_hd_textures_internal.h"

struct HdTextureImageOwner {
    HdTexturePixels hd;   // the upload-hash pack's pixels
};

namespace {

int give_up(HdTextureImageOwner *owner) {
    hd_texture_pixels_release(&owner->hd);
    delete owner;
    return 0;
}

// Upload-hash replacement of a matched draw.
int from_upload(HdTextureSession *s, const HdTextureDrawQuery &q, HdTextureImageOwner *owner, GpuHdTextureImage *out) {
    HdTextureMatch m;
    if (hd_texture_pack_match(s->hd_pack, &q, &m) != 1) return 0;
    s->diag.matched_draws++;
    hd_texture_pack_request_decode(s->hd_pack, m.hash, m.palette);
    if (hd_texture_pack_acquire_decoded(s->hd_pack, m.hash, m.palette, &owner->hd) != 1) return 0;
    const int32_t t = 4 >> q.mode;
    out->rgba = owner->hd.rgba;
    out->width = owner->hd.width;
    out->height = owner->hd.height;
    out->stride = owner->hd.stride;
    out->source_x = q.u_min - (t * m.src_x + q.u_min % t);
    out->source_y = q.v_min - m.src_y;
    out->source_width = t * m.upload_width;
    out->source_height = m.upload_height;
    out->cache_key = (uint64_t)m.hash << 32 | m.palette;
    out->hd_mode = m.palette == 0xFFFFFFFFu ? GPU_HD_MODE_UPLOAD_INDEX : GPU_HD_MODE_UPLOAD;
    return 1;
}

int acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv, uint32_t window, int32_t semi,
                 GpuHdTextureImage *out) {
    if (!out) return 0;
    *out = GpuHdTextureImage{};
    HdTextureSession *s = hd_session::current();
    if (!s) return 0;
    s->diag.draw_queries++;
    HdTextureDrawQuery q;
    if (!hd_session::vram() || !hd_texture_build_query(texpage, clut_x, clut_y, uv, window, hd_session::vram(), &q))
        return 0;
    hd_session::dump_query(s, q, semi);
    // Only the upload-hash pack replaces draws in this build; the name-keyed pack dumps.
    if (!s->replacements || !s->hd_pack) return 0;
    auto *owner = new (std::nothrow) HdTextureImageOwner{};
    if (!owner) return 0;
    if (!from_upload(s, q, owner, out)) {
        *out = GpuHdTextureImage{};
        return give_up(owner);
    }
    out->cache_generation = hd_session::generation();
    out->owner = owner;
    s->diag.ready_draws++;
    return 1;
}

}  // namespace

extern "C" {

int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv,
                                    uint32_t texture_window, int32_t semi, GpuHdTextureImage *out) {
    return acquire_draw(texpage, clut_x, clut_y, uv, texture_window, semi, out);
}

int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv,
                                 uint32_t texture_window, int32_t semi, GpuHdTextureImage *out) {
    return acquire_draw(texpage, clut_x, clut_y, uv, texture_window, semi, out);
}

void gpu_hd_textures_release_image(GpuHdTextureImage *image) {
    if (!image) return;
    if (image->owner) give_up(image->owner);
    *image = GpuHdTextureImage{};
}

}  // extern "C"
