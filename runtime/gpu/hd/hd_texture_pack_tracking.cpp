// Upload tracking: every upload into VRAM is remembered as the fragments of it that are still
// there; later uploads and writes cut them. A cell index over VRAM (32 x 16 cells of 32 x 32
// words) keeps the work near the rectangle concerned. Uploads live in a list, so an upload
// arriving or dying patches the index instead of rebuilding it; the index answers the same.
#include <algorithm>
#include <new>

#include "hd_texture_pack_internal.h"

namespace hd_pack {

namespace {

// The rectangles an upload covers with their positions in its image.
std::vector<Fragment> physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Fragment> out;
    if (w < 1 || w > kVramWidth || h < 1 || h > kVramHeight) return out;
    const uint32_t x0 = x & 1023, y0 = y & 511;
    const uint32_t w0 = std::min(w, kVramWidth - x0), h0 = std::min(h, kVramHeight - y0);
    out.push_back({x0, y0, w0, h0, 0, 0});
    if (w > w0) out.push_back({0, y0, w - w0, h0, w0, 0});
    if (h > h0) out.push_back({x0, 0, w0, h - h0, 0, h0});
    if (w > w0 && h > h0) out.push_back({0, 0, w - w0, h - h0, w0, h0});
    return out;
}

bool rects_overlap(const Rect &a, const Rect &b) {
    return b.x < a.x + a.w && a.x < b.x + b.w && b.y < a.y + a.h && a.y < b.y + b.h;
}

}  // namespace

std::vector<Rect> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Rect> out;
    for (const Fragment &f : physical_fragments(x, y, w, h)) out.push_back({f.x, f.y, f.w, f.h});
    return out;
}

Rect rect_union(const Rect &acc, const Rect &add) {
    if (acc.w == 0 || acc.h == 0) return add;
    const uint32_t x0 = std::min(acc.x, add.x), y0 = std::min(acc.y, add.y);
    const uint32_t x1 = std::max(acc.x + acc.w, add.x + add.w), y1 = std::max(acc.y + acc.h, add.y + add.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

void subtract_fragment(const Fragment &f, const Rect &r, std::vector<Fragment> *out) {
    if (!rects_overlap({f.x, f.y, f.w, f.h}, r)) {
        out->push_back(f);
        return;
    }
    const uint32_t iy0 = std::max(f.y, r.y), iy1 = std::min(f.y + f.h, r.y + r.h);
    const uint32_t ix0 = std::max(f.x, r.x), ix1 = std::min(f.x + f.w, r.x + r.w);
    if (iy0 > f.y) out->push_back({f.x, f.y, f.w, iy0 - f.y, f.src_x, f.src_y});
    if (f.y + f.h > iy1) out->push_back({f.x, iy1, f.w, f.y + f.h - iy1, f.src_x, f.src_y + iy1 - f.y});
    if (ix0 > f.x) out->push_back({f.x, iy0, ix0 - f.x, iy1 - iy0, f.src_x, f.src_y + iy0 - f.y});
    if (f.x + f.w > ix1) out->push_back({ix1, iy0, f.x + f.w - ix1, iy1 - iy0, f.src_x + ix1 - f.x, f.src_y + iy0 - f.y});
}

namespace {
// Cell columns and rows under a rectangle; false when it starts past the last cell.
bool cell_span(const Rect &r, uint32_t *c0, uint32_t *c1, uint32_t *r0, uint32_t *r1) {
    if (r.w == 0 || r.h == 0) return false;
    *c0 = r.x / kCellSize;
    *r0 = r.y / kCellSize;
    if (*c0 >= kCellColumns || *r0 >= kCellRows) return false;
    *c1 = std::min(kCellColumns - 1, (r.x + r.w - 1) / kCellSize);
    *r1 = std::min(kCellRows - 1, (r.y + r.h - 1) / kCellSize);
    return true;
}

Rect bounds_of(const std::vector<Fragment> &fragments) {
    Rect b{};
    for (const Fragment &f : fragments) b = rect_union(b, {f.x, f.y, f.w, f.h});
    return b;
}
// Registers an upload in the cells its bounds touch.
void upload_index_add(HdTexturePack *pack, Upload &u) {
    uint32_t c0, c1, r0, r1;
    if (u.fragments.empty() || !cell_span(u.bounds, &c0, &c1, &r0, &r1)) return;
    for (uint32_t cy = r0; cy <= r1; cy++)
        for (uint32_t cx = c0; cx <= c1; cx++) {
            const uint16_t cell = (uint16_t)(cx + kCellColumns * cy);
            pack->cells[cell].push_back(u.serial);
            u.cells.push_back(cell);
        }
}

// Takes an upload out of the cells it is registered in.
void upload_index_remove(HdTexturePack *pack, Upload &u) {
    for (uint16_t cell : u.cells) {
        std::vector<uint64_t> &list = pack->cells[cell];
        list.erase(std::remove(list.begin(), list.end(), u.serial), list.end());
    }
    u.cells.clear();
}

void upload_index_clear(HdTexturePack *pack) {
    for (std::vector<uint64_t> &cell : pack->cells) cell.clear();
    for (Upload &u : pack->uploads) u.cells.clear();
}

}  // namespace

void upload_index_rebuild(HdTexturePack *pack) {
    upload_index_clear(pack);
    pack->upload_by_serial.clear();
    pack->tracked_bounds = {};
    for (auto it = pack->uploads.begin(); it != pack->uploads.end(); ++it) {
        pack->upload_by_serial[it->serial] = it;
        upload_index_add(pack, *it);
        pack->tracked_bounds = rect_union(pack->tracked_bounds, it->bounds);
    }
}

std::vector<uint64_t> upload_index_collect(const HdTexturePack *pack, const std::vector<Rect> &rects) {
    std::vector<uint64_t> out;
    for (const Rect &r : rects) {
        uint32_t c0, c1, r0, r1;
        if (!cell_span(r, &c0, &c1, &r0, &r1)) continue;
        for (uint32_t cy = r0; cy <= r1; cy++)
            for (uint32_t cx = c0; cx <= c1; cx++) {
                const std::vector<uint64_t> &cell = pack->cells[cx + kCellColumns * cy];
                out.insert(out.end(), cell.begin(), cell.end());
            }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

// Cuts the rectangles out of every upload that holds part of them; dead uploads leave the
// list and the index. Each upload is looked at once, whichever cells it shares with them.
void cut_uploads(HdTexturePack *pack, const std::vector<Rect> &rects) {
    const uint64_t stamp = ++pack->visit_clock;
    std::vector<std::list<Upload>::iterator> hit;
    for (const Rect &r : rects) {
        uint32_t c0, c1, r0, r1;
        if (!cell_span(r, &c0, &c1, &r0, &r1)) continue;
        for (uint32_t cy = r0; cy <= r1; cy++)
            for (uint32_t cx = c0; cx <= c1; cx++)
                for (uint64_t serial : pack->cells[cx + kCellColumns * cy]) {
                    auto found = pack->upload_by_serial.find(serial);
                    if (found == pack->upload_by_serial.end() || found->second->visit == stamp) continue;
                    found->second->visit = stamp;
                    hit.push_back(found->second);
                }
    }
    std::vector<Fragment> cut;
    for (auto it : hit) {
        Upload &u = *it;
        bool changed = false;
        for (const Rect &r : rects) {
            if (!rects_overlap(u.bounds, r)) continue;
            cut.clear();
            for (const Fragment &f : u.fragments) subtract_fragment(f, r, &cut);
            u.fragments.swap(cut);
            changed = true;
        }
        if (!changed) continue;
        upload_index_remove(pack, u);
        if (u.fragments.empty()) {
            pack->upload_by_serial.erase(u.serial);
            pack->uploads.erase(it);
        } else {
            u.bounds = bounds_of(u.fragments);
            upload_index_add(pack, u);
        }
    }
}

// Drops every upload and empties the index (serials go on from next_serial); cannot fail.
void forget_all(HdTexturePack *pack) {
    pack->uploads.clear();
    for (std::vector<uint64_t> &cell : pack->cells) cell.clear();
    pack->upload_by_serial.clear();
    pack->tracked_bounds = {};
}

}  // namespace

}  // namespace hd_pack

using namespace hd_pack;

int hd_texture_pack_track_upload(HdTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                 const uint16_t *words, size_t word_count, uint32_t *out_hash) {
    if (out_hash) *out_hash = 0;
    if (!pack || !words || w < 1 || w > kVramWidth || h < 1 || h > kVramHeight || word_count < (size_t)w * h) return 0;
    const uint32_t hash = hd_texture_crc32_words_le(words, (size_t)w * h);
    try {
        std::vector<Fragment> fragments = physical_fragments(x, y, w, h);
        std::vector<Rect> rects;
        for (const Fragment &f : fragments) rects.push_back({f.x, f.y, f.w, f.h});
        if (pack->tracked_bounds.w && pack->tracked_bounds.h) cut_uploads(pack, rects);
        Upload u{pack->next_serial++, hash, w, h, bounds_of(fragments), std::move(fragments), {}, 0};
        pack->tracked_bounds = rect_union(pack->tracked_bounds, u.bounds);
        pack->uploads.push_back(std::move(u));
        auto it = std::prev(pack->uploads.end());
        pack->upload_by_serial[it->serial] = it;
        upload_index_add(pack, *it);
    } catch (const std::bad_alloc &) {
        forget_all(pack);   // out of memory part-way: start over rather than keep a torn index
        return 0;
    }
    if (out_hash) *out_hash = hash;
    return 1;
}

void hd_texture_pack_invalidate(HdTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
    if (!pack || w < 1 || w > kVramWidth || h < 1 || h > kVramHeight) return;
    const Rect &tb = pack->tracked_bounds;
    if (tb.w == 0 || tb.h == 0) return;
    if ((uint32_t)x + w <= kVramWidth && (uint32_t)y + h <= kVramHeight && !rects_overlap(tb, {x, y, w, h})) return;
    try {
        cut_uploads(pack, physical_rects(x, y, w, h));
    } catch (const std::bad_alloc &) {
        forget_all(pack);
    }
}

void hd_texture_pack_reset_tracking(HdTexturePack *pack) {
    if (pack) forget_all(pack);
}

size_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack) { return pack ? pack->uploads.size() : 0; }
