// Composed replacements: when a draw samples texels that several name-keyed replacements cover,
// or one that covers only some of them, one image is made of the console texels with each
// decoded part painted over them, at the largest scale among the parts. Compositions are cached
// by what they were made of (the draw, the hashes of its texels and palette, the parts and which
// of them were decoded), 256 and 64 MiB at most, least recently used first out.
#include <algorithm>
#include <cmath>

#include "gpu_hd_textures_internal.h"

namespace hd_session {

namespace {

// Builds one RGBA image for a draw from its console texels and the decoded replacement parts, and
// keeps finished images in a per-session cache. compose looks for an image with all parts first,
// then collects the parts that are decoded, looks again with that mask, and paints when both
// lookups miss. Painting lays down the console texels and then overlays the parts in order, so a
// later part covers an earlier one. Images are shared pointers, so eviction does not pull pixels
// from under a draw that still holds one.
constexpr size_t kMaxCompositions = 256;
constexpr uint64_t kMaxCompositionBytes = 64ull << 20;
constexpr uint32_t kMaxSide = 8192;
// Must not exceed 64, because part_mask gives each part one bit of a uint64_t.
constexpr size_t kMaxParts = 64;

// Shared by all sessions and not reset by forget_compositions, so a rebuilt image gets a new
// cache_key.
uint64_t s_composition_serial = 0;

// Scales 0..31 to 0..255 with rounding: 31 gives 255, and 16 gives 4095 / 31 = 132.
uint8_t widen5(uint32_t v) { return (uint8_t)((v * 255 + 15) / 31); }

// Alpha class of a replacement texel: 0 transparent, 128 semi-transparent, 255 opaque.
uint8_t texel_class(const uint8_t *t, bool semi_key) {
    if (!semi_key) return t[3] >= 128 ? 255 : 0;
    if (!t[0] && !t[1] && !t[2] && !t[3]) return 0;
    // Alpha 0 with any colour lands here too: (10, 0, 0, 0) is semi-transparent, while (0, 0, 0,
    // 255) falls through to the next line and is transparent.
    if (t[3] <= 242) return 128;
    return t[0] || t[1] || t[2] ? 255 : 0;
}

// Positions outside the image repeat its edge texel, which blend relies on for neighbours at -1 or
// at width. The image must not be empty.
const uint8_t *texel_at(const HdTexturePixels &px, int64_t x, int64_t y) {
    x = std::clamp<int64_t>(x, 0, (int64_t)px.width - 1);
    y = std::clamp<int64_t>(y, 0, (int64_t)px.height - 1);
    return px.rgba + (size_t)y * px.stride + (size_t)x * 4;
}

// The bilinear blend around (fx - 0.5, fy - 0.5) of the texels of the nearest texel's class.
void blend(const HdTexturePixels &px, double fx, double fy, uint8_t cls, bool semi_key, const uint8_t *nearest, uint8_t *out) {
    // Texel centres lie at half positions: fx 2.75 becomes 2.25, which weighs texel 2 by 0.75 and
    // texel 3 by 0.25.
    const double bx = fx - 0.5, by = fy - 0.5;
    const double cx = std::floor(bx), cy = std::floor(by);
    const double ax = bx - cx, ay = by - cy;
    double sum[3] = {0, 0, 0}, weight = 0;
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            const uint8_t *t = texel_at(px, (int64_t)cx + i, (int64_t)cy + j);
            // Leaving out other classes keeps the colour of transparent texels from bleeding into
            // edges; dividing by the collected weight below restores full brightness.
            if (texel_class(t, semi_key) != cls) continue;
            const double w = (i ? ax : 1 - ax) * (j ? ay : 1 - ay);
            for (int c = 0; c < 3; c++) sum[c] += t[c] * w;
            weight += w;
        }
    for (int c = 0; c < 3; c++) {
        if (weight <= 0) {
            out[c] = nearest[c];
            continue;
        }
        const double v = sum[c] / weight + 0.5;
        out[c] = (uint8_t)std::clamp(v, 0.0, 255.0);
    }
}

// Paints one part over the output. The match rectangle says which page texels to cover, and origin
// with region says where the whole replacement image lies on the page, so a match may show just a
// piece of it.
void overlay(const HdTextureDrawQuery &q, const DuckTextureMatch &m, const HdTexturePixels &px, bool linear, uint32_t out_w,
             uint32_t out_h, uint8_t *rgba) {
    const double span_w = (double)q.u_max - q.u_min + 1, span_h = (double)q.v_max - q.v_min + 1;
    const auto clamp_to = [](double v, uint32_t hi) { return (int64_t)std::clamp(v, 0.0, (double)hi); };
    // Bounds are rounded outwards and the texel-centre tests in the loops decide exactly. With 64
    // texels over 256 pixels from u_min 0, a part at x 16 starts at pixel 64.
    const int64_t x0 = clamp_to(std::floor(((double)m.x - q.u_min) * out_w / span_w), out_w);
    const int64_t x1 = clamp_to(std::ceil(((double)m.x + m.width - q.u_min) * out_w / span_w), out_w);
    const int64_t y0 = clamp_to(std::floor(((double)m.y - q.v_min) * out_h / span_h), out_h);
    const int64_t y1 = clamp_to(std::ceil(((double)m.y + m.height - q.v_min) * out_h / span_h), out_h);
    const bool semi_key = m.key.semi_transparent != 0;
    for (int64_t py = y0; py < y1; py++) {
        const double sv = q.v_min + (py + 0.5) * span_h / out_h;
        if (sv < m.y || sv >= (double)m.y + m.height) continue;
        const double fy = (sv - m.origin_y) * px.height / m.region_height;
        for (int64_t pxl = x0; pxl < x1; pxl++) {
            const double su = q.u_min + (pxl + 0.5) * span_w / out_w;
            if (su < m.x || su >= (double)m.x + m.width) continue;
            // With origin_x 32, region_width 64 and an image 256 wide, su 40.5 reads column 34.
            const double fx = (su - m.origin_x) * px.width / m.region_width;
            const uint8_t *nearest = texel_at(px, (int64_t)std::floor(fx), (int64_t)std::floor(fy));
            uint8_t *o = rgba + ((size_t)py * out_w + (size_t)pxl) * 4;
            const uint8_t cls = texel_class(nearest, semi_key);
            if (cls == 0) {
                // A transparent replacement texel erases the console texel beneath it instead of
                // letting it show.
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            if (linear) blend(px, fx, fy, cls, semi_key, nearest, o);
            else o[0] = nearest[0], o[1] = nearest[1], o[2] = nearest[2];
            o[3] = cls;
        }
    }
}

// The identity of a composition without its part mask.
std::vector<uint64_t> keys_of(const HdTextureDrawQuery &q, const DuckTextureMatch *parts, size_t count,
                              const uint16_t *palette, bool linear) {
    // Texels per 16-bit VRAM word: 4, 2 or 1 for modes 0, 1 and 2.
    const uint32_t t = 4u >> q.mode;
    const uint16_t x = (uint16_t)(q.page_x + q.u_min / t), y = (uint16_t)(q.page_y + q.v_min);
    // Counts the words touched, not texels / t: in mode 0, u 6..13 touches words 1 to 3, so w is
    // 3.
    const uint16_t w = (uint16_t)(q.u_max / t - q.u_min / t + 1), h = (uint16_t)(q.v_max - q.v_min + 1);
    const size_t palette_words = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    // Hashing the texels and palette makes a changed VRAM content miss the cache without any
    // explicit invalidation.
    std::vector<uint64_t> keys{(uint64_t)q.page_x | (uint64_t)q.page_y << 16 | (uint64_t)q.mode << 32,
                               (uint64_t)q.u_min | (uint64_t)q.v_min << 8 | (uint64_t)q.u_max << 16 | (uint64_t)q.v_max << 24,
                               duck_texture_hash_rect(q.vram, q.vram_words, x, y, w, h),
                               duck_texture_hash_words_le(palette, palette_words), linear ? 1u : 0u};
    for (size_t i = 0; i < count; i++) {
        const DuckTextureMatch &m = parts[i];
        // The placement is keyed beside entry_id, since the same image at another position or
        // clipped differently paints other pixels.
        for (uint64_t v : {m.entry_id, (uint64_t)(uint32_t)m.origin_x, (uint64_t)(uint32_t)m.origin_y,
                           (uint64_t)m.region_width, (uint64_t)m.region_height, (uint64_t)(uint32_t)m.x,
                           (uint64_t)(uint32_t)m.y, (uint64_t)m.width, (uint64_t)m.height,
                           (uint64_t)m.key.semi_transparent})
            keys.push_back(v);
    }
    return keys;
}

// A hit refreshes last_use, which make_room evicts by. The mask is separate from the keys so that
// compose can try several masks with one key list.
std::shared_ptr<const Composition> find_composition(HdTextureSession *s, const std::vector<uint64_t> &keys, uint64_t mask) {
    for (const auto &c : s->compositions) {
        if (c->part_mask != mask || c->keys != keys) continue;
        s->diag.composition_hits++;
        c->last_use = ++s->composition_clock;
        return c;
    }
    return nullptr;
}

void make_room(HdTextureSession *s, uint64_t bytes) {
    auto &cache = s->compositions;
    // Stops at 255 entries, leaving a slot for the image about to be added.
    while (!cache.empty() && (cache.size() > kMaxCompositions - 1 || s->composition_bytes + bytes > kMaxCompositionBytes)) {
        auto oldest = std::min_element(cache.begin(), cache.end(),
                                       [](const auto &a, const auto &b) { return a->last_use < b->last_use; });
        // The size must be taken off before erase, which invalidates the iterator.
        s->composition_bytes -= (*oldest)->rgba.size();
        cache.erase(oldest);
    }
}

// Releases the acquired pixels on every way out of compose, including an exception from an
// allocation. Slots that were not acquired stay zeroed and are passed to the release as well.
struct HeldParts {
    HdTexturePixels pixels[kMaxParts] = {};
    ~HeldParts() {
        for (HdTexturePixels &p : pixels) duck_texture_pixels_release(&p);
    }
};

}  // namespace

// The caller must have checked that the sampled range stays inside VRAM, as rows and columns are
// not wrapped here.
void paint_composition(const HdTextureDrawQuery &q, const DuckTextureMatch *parts, const HdTexturePixels *pixels,
                       size_t count, const uint16_t *palette, bool linear, uint32_t out_w, uint32_t out_h, uint8_t *rgba) {
    const uint32_t t = 4u >> q.mode;
    const uint64_t span_w = (uint64_t)q.u_max - q.u_min + 1, span_h = (uint64_t)q.v_max - q.v_min + 1;
    for (uint32_t y = 0; y < out_h; y++) {
        // Samples at pixel centres in integers: with a span of 64 over 256 pixels, index 5 gives
        // 11 * 64 / 512 = 1.
        const uint32_t v = q.v_min + (uint32_t)((2ull * y + 1) * span_h / (2ull * out_h));
        const uint16_t *row = q.vram + (size_t)(q.page_y + v) * 1024;
        for (uint32_t x = 0; x < out_w; x++) {
            const uint32_t u = q.u_min + (uint32_t)((2ull * x + 1) * span_w / (2ull * out_w));
            const uint16_t w = row[q.page_x + u / t];
            // The lowest bits hold the leftmost texel: in mode 0 the word 0x4321 at u % 4 = 2
            // gives palette index 3.
            const uint16_t k = q.mode == 0 ? palette[(w >> (4 * (u % 4))) & 15]
                               : q.mode == 1 ? palette[(w >> (8 * (u % 2))) & 255]
                                             : w;
            uint8_t *o = rgba + ((size_t)y * out_w + x) * 4;
            o[0] = widen5(k & 31);
            o[1] = widen5((k >> 5) & 31);
            o[2] = widen5((k >> 10) & 31);
            // Only the all-zero word is transparent; 0x8000 is black with the semi-transparent
            // class.
            o[3] = k == 0 ? 0 : (k & 0x8000) ? 128 : 255;
        }
    }
    for (size_t i = 0; i < count; i++)
        if (pixels[i].rgba) overlay(q, parts[i], pixels[i], linear, out_w, out_h, rgba);
}

std::shared_ptr<const Composition> compose(HdTextureSession *s, const HdTextureDrawQuery &q, const DuckTextureMatch *parts,
                                           size_t count) {
    if (count == 0 || count > kMaxParts) return nullptr;
    uint16_t palette[256] = {};
    const size_t palette_words = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    // The palette wraps within its own row: clut_x 1020 with i 5 reads column 1.
    for (size_t i = 0; i < palette_words; i++) palette[i] = q.vram[(size_t)(q.clut_y & 511) * 1024 + ((q.clut_x + i) & 1023)];
    const bool linear = duck_texture_pack_linear_filter(s->duck_pack) != 0;
    const std::vector<uint64_t> keys = keys_of(q, parts, count, palette, linear);
    // Shifting by 64 would be undefined, hence the separate case; 3 parts give mask 7.
    const uint64_t full = count == 64 ? ~0ull : (1ull << count) - 1;
    // A complete image needs no decoded pixels, so this hit skips the requests and acquisitions
    // below.
    if (auto hit = find_composition(s, keys, full)) return hit;

    HeldParts held;
    uint64_t mask = 0;
    for (size_t i = 0; i < count; i++) {
        duck_texture_pack_request_decode(s->duck_pack, parts[i].entry_id);
        // A part that is not ready leaves its bit clear and shows console texels. Once it is
        // decoded the mask differs, so a later draw builds a fuller image.
        if (duck_texture_pack_acquire_decoded(s->duck_pack, parts[i].entry_id, &held.pixels[i]) == 1) mask |= 1ull << i;
    }
    if (!mask) return nullptr;
    const uint32_t t = 4u >> q.mode;
    if (q.page_x + q.u_max / t > 1023 || q.page_y + q.v_max > 511) return nullptr;
    // Starting from 1 keeps the output at console resolution or above even when a replacement is
    // smaller than its region.
    double scale_x = 1, scale_y = 1;
    for (size_t i = 0; i < count; i++) {
        if (!(mask >> i & 1)) continue;
        scale_x = std::max(scale_x, (double)held.pixels[i].width / parts[i].region_width);
        scale_y = std::max(scale_y, (double)held.pixels[i].height / parts[i].region_height);
    }
    if (auto hit = find_composition(s, keys, mask)) return hit;
    const uint32_t span_w = (uint32_t)q.u_max - q.u_min + 1, span_h = (uint32_t)q.v_max - q.v_min + 1;
    const double out_wf = std::ceil(scale_x * span_w), out_hf = std::ceil(scale_y * span_h);
    // Tested while still double, so an oversized result is refused before the conversion to
    // uint32_t. A span of 256 x 256 at scale 4 takes 4 MiB.
    if (out_wf > kMaxSide || out_hf > kMaxSide || out_wf * out_hf * 4 > (double)kMaxCompositionBytes) return nullptr;
    const uint32_t out_w = (uint32_t)out_wf, out_h = (uint32_t)out_hf;
    const uint64_t bytes = (uint64_t)out_w * out_h * 4;

    make_room(s, bytes);
    auto c = std::make_shared<Composition>();
    c->keys = keys;
    c->width = out_w;
    c->height = out_h;
    c->part_mask = mask;
    s->diag.composition_builds++;
    s->diag.composition_pixels += (uint64_t)out_w * out_h;
    c->rgba.assign(bytes, 0);
    paint_composition(q, parts, held.pixels, count, palette, linear, out_w, out_h, c->rgba.data());
    c->cache_key = ++s_composition_serial | 1ull << 63;
    c->last_use = ++s->composition_clock;
    // Added after painting, and counted after that, so an exception on the way leaves neither a
    // half-made entry nor a wrong byte total.
    s->compositions.push_back(c);
    s->composition_bytes += bytes;
    return c;
}

// List and byte total must be cleared together, or make_room would evict against a stale sum.
void forget_compositions(HdTextureSession *s) {
    s->compositions.clear();
    s->composition_bytes = 0;
}

}  // namespace hd_session
