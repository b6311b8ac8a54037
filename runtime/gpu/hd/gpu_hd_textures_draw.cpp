// Draw replacement: for a textured draw, the replacement image of the one upload it samples
// (upload-hash packs), or of the name-keyed parts that cover it, one image or a composition,
// handed to the renderer with the mapping from texture-page texels to image positions. A
// request never waits for a decode: it asks for what is not ready, and the draw goes with its
// console texture until a later draw finds the image decoded.
#include <new>

#include "gpu_hd_textures_internal.h"

// Only the member the image came from is set.
struct HdTextureImageOwner {
    HdTexturePixels hd;     // the upload-hash pack's pixels
    HdTexturePixels duck;   // the name-keyed pack's pixels
    std::shared_ptr<const Composition> composition;
};

namespace {

int give_up(HdTextureImageOwner *owner) {
    hd_texture_pixels_release(&owner->hd);
    duck_texture_pixels_release(&owner->duck);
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

// Name-keyed replacement: the one part that covers the whole sampled range as it is, or else a
// composition of the parts over the console texels.
int from_names(HdTextureSession *s, const HdTextureDrawQuery &q, int semi, bool probe, HdTextureImageOwner *owner,
               GpuHdTextureImage *out) {
    DuckTextureMatch parts[64];
    size_t count = 0;
    if (duck_texture_pack_match_parts(s->duck_pack, &q, semi, parts, 64, &count) != 1 || count == 0) return 0;
    s->diag.matched_draws++;
    const DuckTextureMatch &m = parts[0];
    if (count == 1 && m.x <= q.u_min && m.y <= q.v_min && q.u_max < m.x + m.width && q.v_max < m.y + m.height) {
        if (probe && hd_session::renderer_holds(m.entry_id, &out->width, &out->height)) {
            out->stride = out->width * 4;
        } else {
            duck_texture_pack_request_decode(s->duck_pack, m.entry_id);
            if (duck_texture_pack_acquire_decoded(s->duck_pack, m.entry_id, &owner->duck) != 1) return 0;
            out->rgba = owner->duck.rgba;
            out->width = owner->duck.width;
            out->height = owner->duck.height;
            out->stride = owner->duck.stride;
        }
        out->source_x = m.origin_x;
        out->source_y = m.origin_y;
        out->source_width = m.region_width;
        out->source_height = m.region_height;
        out->cache_key = m.entry_id;
        out->hd_mode = m.key.semi_transparent ? GPU_HD_MODE_NAMED_SEMI : GPU_HD_MODE_NAMED;
        return 1;
    }
    owner->composition = hd_session::compose(s, q, parts, count);
    if (!owner->composition) return 0;
    const Composition &c = *owner->composition;
    out->rgba = c.rgba.data();
    out->width = c.width;
    out->height = c.height;
    out->stride = c.width * 4;
    out->source_x = q.u_min;
    out->source_y = q.v_min;
    out->source_width = q.u_max - q.u_min + 1;
    out->source_height = q.v_max - q.v_min + 1;
    out->cache_key = c.cache_key;
    out->hd_mode = GPU_HD_MODE_COMPOSED;
    return 1;
}

int acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv, uint32_t window, int32_t semi,
                 GpuHdTextureImage *out, bool probe) {
    if (!out) return 0;
    *out = GpuHdTextureImage{};
    HdTextureSession *s = hd_session::current();
    if (!s) return 0;
    s->diag.draw_queries++;
    HdTextureDrawQuery q;
    if (!hd_session::vram() || !hd_texture_build_query(texpage, clut_x, clut_y, uv, window, hd_session::vram(), &q))
        return 0;
    hd_session::dump_query(s, q, semi);
    if (!s->replacements) return 0;
    auto *owner = new (std::nothrow) HdTextureImageOwner{};
    if (!owner) return 0;
    int ok;
    try {
        ok = s->hd_pack ? from_upload(s, q, owner, out) : from_names(s, q, semi, probe, owner, out);
    } catch (const std::exception &) {
        ok = 0;
    }
    if (!ok) {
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
    return acquire_draw(texpage, clut_x, clut_y, uv, texture_window, semi, out, true);
}

int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv,
                                 uint32_t texture_window, int32_t semi, GpuHdTextureImage *out) {
    return acquire_draw(texpage, clut_x, clut_y, uv, texture_window, semi, out, false);
}

void gpu_hd_textures_release_image(GpuHdTextureImage *image) {
    if (!image) return;
    if (image->owner) give_up(image->owner);
    *image = GpuHdTextureImage{};
}

}  // extern "C"
