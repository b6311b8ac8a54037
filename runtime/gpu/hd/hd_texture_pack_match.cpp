// Matching a draw against the tracked uploads: the one upload that still holds every word the
// draw samples, and the replacement keyed by its hash and the draw's palette. Also the debug
// listing of the uploads at a VRAM point.
#include <cstdio>
#include <new>

#include "hd_texture_pack_internal.h"

using namespace hd_pack;

namespace {

// Whether the fragments together cover r.
bool covered(const std::vector<Fragment> &fragments, const Rect &r) {
    // Starts with the whole of r and cuts away each fragment in turn; r is covered once nothing is
    // left. For r 10 wide, a fragment over its left 6 columns leaves a piece of 4, and one over
    // those 4 leaves none.
    std::vector<Fragment> left = {{r.x, r.y, r.w, r.h, 0, 0}}, next;
    for (const Fragment &f : fragments) {
        next.clear();
        for (const Fragment &piece : left) subtract_fragment(piece, {f.x, f.y, f.w, f.h}, &next);
        left.swap(next);
        if (left.empty()) return true;
    }
    return false;
}

const EntryRecord *entry_for(const HdTexturePack *pack, uint32_t hash, uint32_t palette, uint8_t mode) {
    auto it = pack->entries.find(key_of(hash, palette));
    // An entry for the exact palette wins over the "index" entry. Mode 2 has no palette, so it
    // never falls back.
    if (it == pack->entries.end() && mode != 2) it = pack->entries.find(key_of(hash, kPaletteIndex));
    return it == pack->entries.end() ? nullptr : &it->second;
}

// Returns 1 for one match, 0 for none, 2 when the choice is ambiguous and -1 for a query it cannot
// use.
int match(const HdTexturePack *pack, const HdTextureDrawQuery *q, HdTextureMatch *out) {
    if (!pack || !q || q->mode > 2 || !q->vram || q->vram_words < kVramWords) return -1;
    // Texels per VRAM word: four in mode 0, two in mode 1, one in mode 2. Only u is divided, as
    // each v is a full row.
    const uint32_t divisor = q->mode == 0 ? 4 : q->mode == 1 ? 2 : 1;
    uint32_t us[2][2], vs[2][2];
    int nu = 1, nv = 1;
    // A maximum below the minimum means the range wraps at 256: u from 250 to 5 becomes 250 to 255
    // and 0 to 5. With v wrapping as well, four rectangles result.
    if (q->u_max < q->u_min) {
        us[0][0] = q->u_min, us[0][1] = 255, us[1][0] = 0, us[1][1] = q->u_max, nu = 2;
    } else {
        us[0][0] = q->u_min, us[0][1] = q->u_max;
    }
    if (q->v_max < q->v_min) {
        vs[0][0] = q->v_min, vs[0][1] = 255, vs[1][0] = 0, vs[1][1] = q->v_max, nv = 2;
    } else {
        vs[0][0] = q->v_min, vs[0][1] = q->v_max;
    }
    std::vector<Rect> sampled;
    for (int j = 0; j < nv; j++)
        for (int i = 0; i < nu; i++) {
            // Both ends are inclusive. In mode 0, u 10 to 33 touches words 2 to 8, which is 7
            // words.
            const uint32_t lo = us[i][0] / divisor, hi = us[i][1] / divisor;
            for (const Rect &r : physical_rects(q->page_x + lo, q->page_y + vs[j][0], hi - lo + 1, vs[j][1] - vs[j][0] + 1))
                sampled.push_back(r);
        }
    if (sampled.empty()) return -1;
    // The palette is hashed from VRAM as it is now, so the same upload can match different entries
    // as its palette changes.
    const uint32_t palette = q->mode == 2 ? 0 : hd_texture_hash_clut(q->vram, q->vram_words, q->clut_x, q->clut_y, q->mode);
    const EntryRecord *found = nullptr;
    const Upload *found_upload = nullptr;
    // The index works by cells and may offer uploads that merely lie near the sampled area. The
    // coverage test below decides.
    for (uint64_t serial : upload_index_collect(pack, sampled)) {
        auto at = pack->upload_by_serial.find(serial);
        if (at == pack->upload_by_serial.end()) continue;
        const Upload &u = *at->second;
        const EntryRecord *e = entry_for(pack, u.hash, palette, q->mode);
        if (!e || u.fragments.empty()) continue;
        bool all = true;
        // One sampled word that the upload no longer holds rules it out, since the replacement
        // would then show stale data there.
        for (const Rect &r : sampled)
            if (!covered(u.fragments, r)) {
                all = false;
                break;
            }
        if (!all) continue;
        // Reached only by uploads that hold all sampled words. A second such upload, or an entry
        // with several files, leaves no single answer.
        if (e->ambiguous || found) return 2;
        found = e;
        found_upload = &u;
    }
    if (!found) return 0;
    if (out) {
        // Finds where the draw's first texel lies in the upload, in VRAM words, not texels. In
        // mode 0 with page_x 960 and u_min 8, px is 962; a fragment at x 960 with src_x 4 gives sx
        // 6.
        const uint32_t px = (q->page_x + q->u_min / divisor) & 1023, py = (q->page_y + q->v_min) & 511;
        uint16_t sx = 0, sy = 0;
        for (const Fragment &f : found_upload->fragments)
            if (px >= f.x && px < f.x + f.w && py >= f.y && py < f.y + f.h) {
                sx = (uint16_t)(px - f.x + f.src_x);
                sy = (uint16_t)(py - f.y + f.src_y);
                break;
            }
        *out = HdTextureMatch{found->hash, found->palette, found->path.c_str(), found->name.c_str(),
                              found_upload->serial, found_upload->width, found_upload->height, sx, sy};
    }
    return 1;
}

}  // namespace

// Running out of memory is reported as -1 with *out cleared, so callers see no exception from the
// vectors used in matching.
int hd_texture_pack_match(const HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *out) {
    if (out) *out = HdTextureMatch{};
    try {
        return match(pack, query, out);
    } catch (const std::bad_alloc &) {
        if (out) *out = HdTextureMatch{};
        return -1;
    }
}

// Unpacks texpage: the low four bits times 64 give page x, bit 4 selects y 256, and bits 7 and 8
// give the mode. For 0x95 that is x 320, y 256, mode 1. Mode 3 is refused.
int hd_texture_pack_match_draw(const HdTexturePack *pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t *vram,
                               uint64_t vram_words, HdTextureMatch *out) {
    if (out) *out = HdTextureMatch{};
    const uint8_t mode = (uint8_t)((texpage >> 7) & 3);
    if (mode == 3) return -1;
    HdTextureDrawQuery q{(uint16_t)((texpage & 15) * 64), (uint16_t)((texpage & 0x10) ? 256 : 0), mode, u_min, u_max,
                         v_min, v_max, clut_x, clut_y, vram, vram_words};
    return hd_texture_pack_match(pack, &q, out);
}

// Writes comma-separated JSON objects without enclosing brackets, newest upload first, and returns
// how many were written.
int hd_texture_pack_debug_uploads_at(const HdTexturePack *pack, uint32_t x, uint32_t y, char *out, size_t out_size) {
    if (!out || out_size == 0) return 0;
    out[0] = 0;
    if (!pack) return 0;
    size_t used = 0;
    int count = 0;
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        const Upload &u = *it;
        for (const Fragment &f : u.fragments) {
            if (!(x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h)) continue;
            const int n = std::snprintf(out + used, out_size - used,
                                        "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],"
                                        "\"src\":[%u,%u],\"in_pack\":%d}",
                                        count ? "," : "", (unsigned long long)u.serial, u.hash, (unsigned)u.width,
                                        (unsigned)u.height, f.x, f.y, f.w, f.h, f.src_x, f.src_y,
                                        pack->upload_hashes.count(u.hash) ? 1 : 0);
            // snprintf returns the length it wanted, so a value equal to the room left already
            // means the text was cut.
            if (n < 0 || (size_t)n >= out_size - used) {
                out[used] = 0;   // the object did not fit: keep only whole ones
                return count;
            }
            used += (size_t)n;
            count++;
            // An upload is listed once, by the first of its fragments that holds the point.
            break;
        }
    }
    return count;
}
