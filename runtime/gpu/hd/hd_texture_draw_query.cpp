/*
 * Turns a draw's texture page word, palette position and texel rectangle into the query the packs
 * read. Bounds are checked first, then each axis goes through the texture window on its own. *out
 * is written only on success.
 */
#include "hd_texture_draw_query.h"

namespace {
// The smallest and largest texel of [lo, hi] after the window: the masked bits take the offset's.
void windowed(int32_t lo, int32_t hi, uint32_t mask, uint32_t offset, uint8_t *out_lo, uint8_t *out_hi) {
    if (mask == 0) {
        *out_lo = (uint8_t)lo;
        *out_hi = (uint8_t)hi;
        return;
    }
    const uint32_t clear = ~(mask << 3), set = (offset & mask) << 3;
    uint32_t mn = 255, mx = 0;
    // The ends alone are not enough, because the window can fold the range. With mask 1 and offset
    // 0, texels 4 to 11 become 4-7 and 0-3: the result is 0 to 7, though the ends map to 4 and 3.
    for (int32_t u = lo; u <= hi; u++) {
        const uint32_t w = ((uint32_t)u & clear) | set;
        if (w < mn) mn = w;
        if (w > mx) mx = w;
    }
    *out_lo = (uint8_t)mn;
    *out_hi = (uint8_t)mx;
}
}  // namespace

bool hd_texture_build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t *uv, uint32_t window,
                            const uint16_t *vram, HdTextureDrawQuery *out) {
    const uint8_t mode = (uint8_t)((texpage >> 7) & 3);
    if (!uv || mode == 3) return false;
    if (uv[0] < 0 || uv[1] < 0 || uv[2] > 255 || uv[3] > 255 || uv[0] > uv[2] || uv[1] > uv[3]) return false;
    HdTextureDrawQuery q;
    q.page_x = (uint16_t)((texpage & 15) * 64);
    q.page_y = (texpage & 0x10) ? 256 : 0;
    q.mode = mode;
    windowed(uv[0], uv[2], window & 31, (window >> 10) & 31, &q.u_min, &q.u_max);
    windowed(uv[1], uv[3], (window >> 5) & 31, (window >> 15) & 31, &q.v_min, &q.v_max);
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = vram;
    q.vram_words = 524288;
    *out = q;
    return true;
}
