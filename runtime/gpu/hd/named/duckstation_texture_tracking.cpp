// What the game's writes put into VRAM, for name-keyed packs: snapshots of CPU-to-VRAM writes,
// the parts of them still live while later writes and copies cut them, and the budgets that
// bound it all. Runs on the one thread that executes drawing and transfer commands.
#include <algorithm>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "duckstation_texture_pack_internal.h"

namespace duck_pack {

namespace {

// capture_source retires the oldest sources once either cap is reached; cut_uploads keeps its
// rebuilt list within kMaxUploads as well.
constexpr size_t kMaxSources = 8192;
constexpr size_t kMaxUploads = 8192;

// Two bytes per halfword, the same sum capture_source adds to snapshot_bytes, so subtracting it on
// removal keeps the total balanced.
uint64_t bytes_of(const Source &s) { return 2ull * s.rect.w * s.rect.h; }

// Shared edges count as inside, so a rectangle contains itself and a write of exactly an upload's
// size covers it.
bool contains(const Rect &outer, const Rect &inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Snapshots index rows from the VRAM origin with a stride of 1024 words, so a shorter buffer is
// refused rather than read in part.
bool whole_vram(const uint16_t *vram, size_t vram_words) { return vram && vram_words >= kVramWords; }

// The area wraps at the VRAM edges into up to four pieces.
std::vector<Rect> wrapped_pieces(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    // Expects w <= 1024 and h <= 512, which invalidate checks first. With x = 1000 and w = 48, w0
    // is 24, so one piece covers columns 1000 to 1023 and the next covers columns 0 to 23 of the
    // same rows.
    x %= kVramWidth;
    y %= kVramHeight;
    const uint32_t w0 = std::min(w, kVramWidth - x), h0 = std::min(h, kVramHeight - y);
    std::vector<Rect> pieces;
    for (const Rect &r : {Rect{x, y, w0, h0}, Rect{0, y, w - w0, h0}, Rect{x, 0, w0, h - h0}, Rect{0, 0, w - w0, h - h0}})
        if (r.w && r.h) pieces.push_back(r);
    return pieces;
}

// The CLUT row of a P4 or P8 record.
Rect clut_row(const PaletteRecord &r) { return Rect{r.clut_x, r.clut_y, r.palette_count, 1}; }

// A page entry goes when the area reaches its page or the CLUT row of one of its records.
bool page_touched(const PageSource &p, const Rect &area) {
    if (intersects(p.source->rect, area)) return true;
    // C16 records sample colours directly, so their clut fields name no row to watch.
    for (const PaletteRecord &r : p.source->records)
        if (r.mode != FORMAT_C16 && intersects(clut_row(r), area)) return true;
    return false;
}

// Lets invalidate leave early: a write that reaches nothing tracked or cached must not change the
// revision or rebuild any list.
bool touches_tracking(const DuckTexturePack *pack, const Rect &piece) {
    for (const Upload &u : pack->uploads)
        if (intersects(u.rect, piece)) return true;
    for (const PageSource &p : pack->page_sources)
        if (page_touched(p, piece)) return true;
    for (const HashCacheEntry &e : pack->hash_cache)
        if (intersects(Rect{e.x, e.y, e.w, e.h}, piece)) return true;
    for (const MatchCache &m : pack->match_cache)
        if (match_depends_on(m, piece)) return true;
    return false;
}

// The uploads with the piece cut out of them; true when any was dropped or cut.
bool cut_uploads(DuckTexturePack *pack, const Rect &p) {
    // Built as a second list because one upload can turn into as many as four, while untouched
    // ones keep their tracking order.
    std::vector<Upload> rebuilt;
    rebuilt.reserve(pack->uploads.size());
    bool changed = false;
    for (Upload &u : pack->uploads) {
        if (!intersects(u.rect, p)) {
            if (rebuilt.size() < kMaxUploads) rebuilt.push_back(std::move(u));
            else changed = true;
            continue;
        }
        changed = true;
        // An upload is dropped whole, not cut, when it has used up its allowed splits, when
        // nothing of it would remain, or when fewer than four slots are left for its parts.
        if (u.splits >= pack->config.max_vram_write_splits || contains(p, u.rect) || rebuilt.size() > kMaxUploads - 4)
            continue;
        const Rect &r = u.rect;
        // The overlap. It is not empty, because intersects passed above, so none of the unsigned
        // subtractions below can wrap.
        const uint32_t ix0 = std::max(r.x, p.x), iy0 = std::max(r.y, p.y);
        const uint32_t ix1 = std::min(r.x + r.w, p.x + p.w), iy1 = std::min(r.y + r.h, p.y + p.h);
        // Full-width strips above and below the overlap, then what is left and right of it. Upload
        // {0,0,64,64} cut by {16,16,16,16} gives {0,0,64,16}, {0,32,64,32}, {0,16,16,16} and
        // {32,16,32,16}; the parts do not overlap each other.
        const Rect parts[] = {{r.x, r.y, r.w, iy0 - r.y},
                              {r.x, iy1, r.w, r.y + r.h - iy1},
                              {r.x, iy0, ix0 - r.x, iy1 - iy0},
                              {ix1, iy0, r.x + r.w - ix1, iy1 - iy0}};
        // An overlap that reaches an edge leaves an empty strip there, which is skipped. The parts
        // share the uncut snapshot, so texture data is not copied, and each carries one more split
        // than its parent.
        for (const Rect &part : parts)
            if (part.w && part.h) rebuilt.push_back(Upload{u.source, part, u.splits + 1});
    }
    pack->uploads = std::move(rebuilt);
    return changed;
}

bool drop_pages_over(DuckTexturePack *pack, const Rect &p) {
    auto &pages = pack->page_sources;
    const size_t before = pages.size();
    // Just the page entries go here; their sources stay in pack->sources until retire_unused finds
    // them unreferenced.
    pages.erase(std::remove_if(pages.begin(), pages.end(), [&](const PageSource &e) { return page_touched(e, p); }),
                pages.end());
    return pages.size() != before;
}

// What was matched against the old uploads no longer holds.
void append_upload(DuckTexturePack *pack, std::shared_ptr<Source> source, const Rect &r, uint32_t splits) {
    pack->uploads.push_back(Upload{std::move(source), r, splits});
    pack->match_cache.clear();
}

// Joins a texture sent in consecutive strips into one source, so that it hashes as a whole. The
// newest upload alone is considered, and it must be uncut and not yet sampled. With a width limit
// of at least 16, source {0,0,16,256} followed by write {16,0,16,256} becomes {0,0,32,256}.
int track(DuckTexturePack *pack, const Rect &w, const uint16_t *vram) {
    if (!pack->uploads.empty()) {
        const Upload &last = pack->uploads.back();
        const Source &s = *last.source;
        const DuckTexturePackConfig &c = pack->config;
        const bool beside = c.max_vram_write_coalesce_width >= w.w && w.y == s.rect.y && w.h == s.rect.h &&
                            w.x == s.rect.x + s.rect.w;
        const bool below = c.max_vram_write_coalesce_height >= w.h && w.x == s.rect.x && w.w == s.rect.w &&
                           w.y == s.rect.y + s.rect.h;
        if (last.splits == 0 && !s.used && (beside || below)) {
            // Computed before the pop, since last and s refer to objects that the next two lines
            // may destroy.
            const Rect joined = bounding_box(s.rect, w);
            pack->uploads.pop_back();
            // Gives the earlier strip's bytes back to the budget before the larger snapshot asks
            // for them.
            retire_unused(pack);
            // Reads both strips afresh from VRAM, which must therefore already hold the new write.
            // If this fails, the earlier strip is no longer tracked either.
            std::shared_ptr<Source> source = capture_source(pack, joined, vram, KIND_TEXUPLOAD);
            if (!source) return 0;
            append_upload(pack, std::move(source), joined, 0);
            return 1;
        }
    }
    std::shared_ptr<Source> source = capture_source(pack, w, vram, KIND_TEXUPLOAD);
    if (!source) return 0;
    append_upload(pack, std::move(source), w, 0);
    return 1;
}

}  // namespace

std::shared_ptr<Source> capture_source(DuckTexturePack *pack, const Rect &r, const uint16_t *vram, uint8_t kind) {
    const uint64_t bytes = 2ull * r.w * r.h;
    // Refused up front: the loop below would otherwise retire every source and still not find
    // room.
    if (pack->snapshot_budget < bytes) {
        pack->dump_error = "upload snapshot exceeds bounded authoring budget";
        return {};
    }
    // Each pass either stores the snapshot or removes one source, so the loop ends.
    for (;;) {
        if (pack->snapshot_bytes + bytes <= pack->snapshot_budget && pack->uploads.size() < kMaxUploads &&
            pack->sources.size() < kMaxSources) {
            auto s = std::make_shared<Source>();
            s->rect = r;
            s->words.resize((size_t)r.w * r.h);
            // Packs the rows without gaps, so the hash depends on the rectangle's contents and not
            // on its place in VRAM.
            for (uint32_t row = 0; row < r.h; row++)
                std::copy_n(vram + (size_t)(r.y + row) * kVramWidth + r.x, r.w, s->words.data() + (size_t)row * r.w);
            s->hash = duck_texture_hash_words_le(s->words.data(), s->words.size());
            s->pack = pack;
            s->kind = kind;
            pack->snapshot_bytes += bytes;
            pack->sources.push_back(s);
            return s;
        }
        if (pack->sources.empty()) return {};
        // The oldest source makes room, dumped or not: a failed writer never stops tracking.
        const std::shared_ptr<Source> oldest = pack->sources.front();
        if (!finalize_source(pack, *oldest, false)) drop_records(pack, *oldest);
        // The local shared pointer keeps the source alive while its uploads, its page entries and
        // its place in the queue are removed.
        auto &u = pack->uploads;
        u.erase(std::remove_if(u.begin(), u.end(), [&](const Upload &e) { return e.source == oldest; }), u.end());
        auto &pages = pack->page_sources;
        pages.erase(std::remove_if(pages.begin(), pages.end(), [&](const PageSource &e) { return e.source == oldest; }),
                    pages.end());
        pack->snapshot_bytes -= bytes_of(*oldest);
        pack->sources.pop_front();
        // Cached matches may rest on the uploads just removed.
        pack->match_cache.clear();
    }
}

// Call it after uploads or page entries have been removed. A source shared by several split parts
// stays until the last of them is gone.
void retire_unused(DuckTexturePack *pack) {
    std::unordered_set<const Source *> referenced;
    for (const Upload &u : pack->uploads) referenced.insert(u.source.get());
    for (const PageSource &p : pack->page_sources) referenced.insert(p.source.get());
    for (auto it = pack->sources.begin(); it != pack->sources.end();) {
        Source &s = **it;
        if (referenced.count(&s)) {
            ++it;
        } else if (finalize_source(pack, s, false)) {
            pack->snapshot_bytes -= bytes_of(s);
            it = pack->sources.erase(it);
        } else {
            // The source stays, still counted in snapshot_bytes, so that a later call can try
            // again or capture_source can push it out. An earlier, more specific error text is
            // kept.
            if (pack->dump_error.empty()) pack->dump_error = "texture dump could not be finalized";
            ++it;
        }
    }
}

}  // namespace duck_pack

using namespace duck_pack;

int duck_texture_pack_track_upload(DuckTexturePack *pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                   const uint16_t *vram, size_t vram_words) {
    if (!pack) return 0;
    // Runs before the arguments are checked, so old tracking under the area goes even when the new
    // write cannot be tracked. The clamp keeps huge sizes positive as int32_t; a clamped 65535
    // exceeds VRAM and leads to a full reset, where a negative value would be ignored.
    duck_texture_pack_invalidate(pack, x, y, (int32_t)std::min<uint32_t>(w, 65535), (int32_t)std::min<uint32_t>(h, 65535));
    // A write across the VRAM edge, such as x = 1000 with w = 48, has been invalidated in wrapped
    // pieces above but gets no snapshot.
    if (!whole_vram(vram, vram_words) || !w || !h || x + w > kVramWidth || y + h > kVramHeight) return 0;
    try {
        return track(pack, Rect{x, y, w, h}, vram);
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

void duck_texture_pack_invalidate(DuckTexturePack *pack, uint32_t x, uint32_t y, int32_t w, int32_t h) {
    if (!pack || w <= 0 || h <= 0) return;
    // Larger than VRAM on either axis means everything may have changed. Exactly 1024 x 512 still
    // takes the piecewise path.
    if (w > (int32_t)kVramWidth || h > (int32_t)kVramHeight) return duck_texture_pack_reset_tracking(pack);
    const std::vector<Rect> pieces = wrapped_pieces(x, y, (uint32_t)w, (uint32_t)h);
    if (std::none_of(pieces.begin(), pieces.end(), [&](const Rect &p) { return touches_tracking(pack, p); })) return;
    pack->revision++;
    bool changed = false;
    for (const Rect &p : pieces) {
        // The |= evaluates its right side each time; a short-circuiting || would skip dropping
        // pages once an upload had been cut.
        changed |= cut_uploads(pack, p);
        changed |= drop_pages_over(pack, p);
        forget_hashes_over(pack, p);
        forget_matches_over(pack, p);
    }
    // Done once after all the pieces, as cutting uploads and dropping pages are the steps here
    // that can leave a source unreferenced.
    if (changed) retire_unused(pack);
}

// First half of a copy: call it before the copy changes VRAM, then call duck_texture_pack_end_copy
// afterwards if this returned 1.
int duck_texture_pack_begin_copy(DuckTexturePack *pack, uint32_t src_x, uint32_t src_y, uint32_t dst_x, uint32_t dst_y,
                                 uint32_t w, uint32_t h, const uint16_t *vram, size_t vram_words) {
    if (!pack || !whole_vram(vram, vram_words)) return 0;
    // Discards what an earlier begin without its end left behind.
    pack->pending_copies.clear();
    pack->copy_pending = false;
    const int32_t iw = (int32_t)std::min<uint32_t>(w, 65535), ih = (int32_t)std::min<uint32_t>(h, 65535);
    if (!w || !h || src_x + w > kVramWidth || src_y + h > kVramHeight || dst_x + w > kVramWidth ||
        dst_y + h > kVramHeight) {
        duck_texture_pack_invalidate(pack, dst_x, dst_y, iw, ih);
        return 0;
    }
    const Rect dst{dst_x, dst_y, w, h};
    try {
        // With this option, an upload that wholly holds the destination is remembered and captured
        // again after the copy, instead of being cut. For upload {0,0,64,64} and destination
        // {8,8,16,16}, the whole 64 x 64 stays one upload with its split count unchanged.
        if (pack->config.convert_copies_to_writes) {
            for (const Upload &u : pack->uploads) {
                if (!intersects(u.rect, dst)) continue;
                // Records are handed over before the copy, while they still belong to the contents
                // the draws sampled.
                if (!finalize_source(pack, *u.source, false)) return 0;
                if (contains(u.rect, dst)) pack->pending_copies.push_back(PendingCopy{u.source->rect, u.rect, u.splits});
            }
            // Must come before the invalidate below, which would otherwise cut these uploads
            // around the destination.
            auto &ups = pack->uploads;
            ups.erase(std::remove_if(ups.begin(), ups.end(), [&](const Upload &u) { return contains(u.rect, dst); }),
                      ups.end());
        }
    } catch (const std::bad_alloc &) {
        pack->pending_copies.clear();
        return 0;
    }
    duck_texture_pack_invalidate(pack, dst_x, dst_y, iw, ih);
    pack->copy_pending = true;
    return 1;
}

int duck_texture_pack_end_copy(DuckTexturePack *pack, const uint16_t *vram, size_t vram_words) {
    if (!pack || !pack->copy_pending || !whole_vram(vram, vram_words)) return 0;
    // Cleared first, so a failed end cannot be repeated; the next copy needs its own begin.
    pack->copy_pending = false;
    try {
        for (const PendingCopy &c : pack->pending_copies) {
            // Snapshots the whole former source rectangle as it stands after the copy, though just
            // upload_rect is marked live in it.
            std::shared_ptr<Source> source = capture_source(pack, c.source_rect, vram, KIND_TEXUPLOAD);
            if (!source) {
                pack->pending_copies.clear();
                return 0;
            }
            append_upload(pack, std::move(source), c.upload_rect, c.splits);
        }
    } catch (const std::bad_alloc &) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->pending_copies.clear();
    // Needed even though append_upload clears it too: the list of pending copies may be empty.
    pack->match_cache.clear();
    pack->revision++;
    return 1;
}

void duck_texture_pack_reset_tracking(DuckTexturePack *pack) {
    if (!pack) return;
    // Flushed while the sources still exist, because they hold the records to be dumped.
    const int flushed = duck_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->pending_copies.clear();
    pack->copy_pending = false;
    if (flushed != -1) {   // otherwise the undumped sources stay for a later flush, or make room
        pack->sources.clear();
        // Reset together with the sources it measures. When the flush fails, both stay, so the
        // kept snapshots still count against the budget.
        pack->snapshot_bytes = 0;
        pack->palette_record_count = 0;
    }
    pack->hash_cache.clear();
    pack->match_cache.clear();
    pack->revision++;
}

// Replaces the tracking of one pack with a copy of another's, for instance so that matching can go
// on without the writes being seen again.
int duck_texture_pack_copy_tracking(DuckTexturePack *to, const DuckTexturePack *from) {
    if (!to || !from) return 0;
    if (to == from) return 1;
    const bool same_root = to->root == from->root;
    try {
        std::unordered_map<const Source *, std::shared_ptr<Source>> clones;
        std::deque<std::shared_ptr<Source>> sources;
        uint64_t bytes = 0, records = 0;
        // Clones each source once, on first sight, so split parts that shared a snapshot still
        // share one and its bytes are counted once. Sources that no upload or page refers to are
        // not carried over.
        const auto clone_of = [&](const std::shared_ptr<Source> &s) {
            std::shared_ptr<Source> &clone = clones[s.get()];
            if (!clone) {
                clone = std::make_shared<Source>(*s);
                clone->pack = to;
                // Under another root these records have not been dumped yet, even if the original
                // source was already finalized.
                if (!same_root && !clone->records.empty()) clone->dirty = true;
                sources.push_back(clone);
                bytes += bytes_of(*clone);
                records += clone->records.size();
            }
            return clone;
        };
        std::vector<Upload> uploads;
        for (const Upload &u : from->uploads) uploads.push_back(Upload{clone_of(u.source), u.rect, u.splits});
        std::vector<PageSource> pages;
        for (const PageSource &p : from->page_sources) pages.push_back(PageSource{clone_of(p.source), p.mode, p.clut_x, p.clut_y});
        // The new state is complete in local variables by now, so a refusal here leaves the
        // target's uploads and pages in place. The flush saves the target's own records before its
        // sources are replaced.
        if (to->snapshot_budget < bytes || duck_texture_pack_flush_dumps(to, nullptr, 0) < 0) return 0;
        to->uploads = std::move(uploads);
        to->page_sources = std::move(pages);
        to->sources = std::move(sources);
        to->snapshot_bytes = bytes;
        to->palette_record_count = records;
        // Sharing the history lets each pack see the names the other has already dumped under the
        // common root.
        if (same_root) to->dump_history = from->dump_history;
    } catch (const std::bad_alloc &) {
        return 0;
    }
    to->pending_copies.clear();
    to->copy_pending = false;
    to->hash_cache.clear();
    to->match_cache.clear();
    to->revision++;
    return 1;
}
