// Texture dumps of a name-keyed pack: draws record which palettes sampled which part of each
// tracked source, and finalizing turns every record into one PNG job for the pack's worker,
// named as a replacement for it would be. Runs on the thread that drives the pack; only the
// hand-over to the worker takes its lock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "duckstation_texture_pack_internal.h"

namespace duck_pack {

namespace {

constexpr size_t kMaxHistory = 8192;
constexpr uint64_t kMaxPaletteRecords = 8192;
constexpr size_t kMaxWaitingDumps = 8;
constexpr uint64_t kMaxWaitingBytes = 33554432;

int fail_with(char *error, size_t error_size, const std::string &text) {
    if (error && error_size) std::snprintf(error, error_size, "%s", text.c_str());
    return -1;
}

bool same_rect(const Rect &a, const Rect &b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

Rect overlap(const Rect &a, const Rect &b) {
    const uint32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const uint32_t x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

// The palette index of texel j of a snapshot word.
uint32_t index_of(uint16_t word, uint32_t j, uint32_t t) {
    return t == 4 ? (word >> (4 * (j % 4))) & 0xF : (word >> (8 * (j % 2))) & 0xFF;
}

// 5-bit channel to 8 bits, rounded.
uint8_t widen(uint32_t v) { return (uint8_t)((v * 255 + 15) / 31); }

// The key of a record's region G of the source; the palette range reduced when the options say so.
DuckTextureKey key_of(const DuckTexturePack *pack, const Source &s, const PaletteRecord &e, const Rect &g) {
    const uint32_t t = texels_per_halfword(e.mode);
    DuckTextureKey k{};
    k.texture_hash = s.kind == KIND_TEXPAGE ? snapshot_hash(s, g) : s.hash;
    k.palette_hash = e.palette_hash;
    k.source_width = (uint16_t)s.rect.w;
    k.source_height = (uint16_t)s.rect.h;
    k.region_x = (uint16_t)(t * g.x);
    k.region_y = (uint16_t)g.y;
    k.region_width = (uint16_t)(t * g.w);
    k.region_height = (uint16_t)g.h;
    k.kind = s.kind;
    k.format = e.mode;
    k.semi_transparent = e.semi_transparent && !pack->config.dump_texture_force_alpha_channel;
    if (e.mode == FORMAT_C16) return k;
    k.palette_max = e.mode == FORMAT_P4 ? 15 : 255;
    if (!pack->config.reduce_palette_range || e.palette_count == 0) return k;
    uint32_t lo = 255, hi = 0;
    for (uint32_t row = g.y; row < g.y + g.h; row++)
        for (uint32_t col = g.x; col < g.x + g.w; col++) {
            const uint16_t word = s.words[(size_t)row * s.rect.w + col];
            for (uint32_t j = 0; j < t; j++) {
                const uint32_t i = index_of(word, j, t);
                lo = std::min(lo, i);
                hi = std::max(hi, i);
            }
        }
    lo = std::min<uint32_t>(lo, e.palette_count - 1u);
    hi = std::min<uint32_t>(hi, e.palette_count - 1u);
    k.palette_min = (uint8_t)lo;
    k.palette_max = (uint8_t)hi;
    k.palette_hash = duck_texture_hash_words_le(e.palette, hi - lo + 1);
    return k;
}

std::shared_ptr<Image> image_of(const DuckTexturePack *pack, const Source &s, const PaletteRecord &e, const Rect &g,
                                bool semi) {
    const uint32_t t = texels_per_halfword(e.mode);
    auto image = std::make_shared<Image>();
    image->width = t * g.w;
    image->height = g.h;
    image->rgba.resize((size_t)image->width * image->height * 4);
    const bool force_alpha = pack->config.dump_texture_force_alpha_channel;
    uint8_t *out = image->rgba.data();
    for (uint32_t i = 0; i < g.h; i++)
        for (uint32_t j = 0; j < image->width; j++, out += 4) {
            const uint16_t word = s.words[(size_t)(g.y + i) * s.rect.w + g.x + j / t];
            const uint16_t colour = e.mode == FORMAT_C16 ? word : e.palette[index_of(word, j, t)];
            out[0] = widen(colour & 31);
            out[1] = widen(colour >> 5 & 31);
            out[2] = widen(colour >> 10 & 31);
            out[3] = force_alpha ? 255 : colour == 0 ? 0 : (colour & 0x8000) && semi ? 143 : 255;
        }
    return image;
}

}  // namespace

bool hand_over_dump(DuckTexturePack *pack, const std::string &name, std::shared_ptr<const Image> image) {
    Worker &w = pack->worker;
    const uint64_t bytes = image->rgba.size();
    std::unique_lock<std::mutex> lock(w.mutex);
    start_worker(w);
    for (;;) {
        if (!w.last_dump_error.empty()) {
            pack->dump_error = w.last_dump_error;
            return false;
        }
        if (w.dump_queue.size() < kMaxWaitingDumps && w.pending_dump_bytes + bytes <= kMaxWaitingBytes) break;
        w.cond.wait(lock);
    }
    DumpHistory &history = *pack->dump_history;
    if (history.order.size() >= kMaxHistory) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    history.names.insert(name);
    history.order.push_back(name);
    w.dump_queue.push_back(Dump{pack->dumps_dir / (name + ".png"), std::move(image)});
    w.pending_dump_bytes += bytes;
    pack->dumps_queued++;
    lock.unlock();
    w.cond.notify_one();
    return true;
}

namespace {

// The page entry for the draw's mode and CLUT, captured when there is none; null when the
// capture fails.
Source *page_source_for(DuckTexturePack *pack, const HdTextureDrawQuery &q) {
    for (const PageSource &p : pack->page_sources) {
        const Rect &r = p.source->rect;
        if (p.mode != q.mode || r.x != q.page_x || r.y != q.page_y) continue;
        if (q.mode == FORMAT_C16 || (p.clut_x == q.clut_x && p.clut_y == q.clut_y)) return p.source.get();
    }
    const Rect page{q.page_x, q.page_y, 256 / texels_per_halfword(q.mode), 256};
    std::shared_ptr<Source> source = capture_source(pack, page, q.vram, KIND_TEXPAGE);
    if (!source) return nullptr;
    pack->page_sources.push_back(PageSource{source, q.mode, q.clut_x, q.clut_y});
    return source.get();
}

// Finalizes every dirty source (checkpoint) or every source (flush); false when any failed.
bool finalize_all(DuckTexturePack *pack, bool keep_records) {
    bool all = true;
    for (const auto &source : pack->sources)
        if (!keep_records || source->dirty) all &= finalize_source(pack, *source, keep_records);
    return all;
}

}  // namespace

bool record_usage(DuckTexturePack *pack, Source &s, const Rect &r, const HdTextureDrawQuery &q, bool semi) {
    s.used = true;
    PaletteRecord rec;
    rec.rect = Rect{r.x - s.rect.x, r.y - s.rect.y, r.w, r.h};
    rec.clut_x = q.clut_x;
    rec.clut_y = q.clut_y;
    rec.page_x = q.page_x;
    rec.page_y = q.page_y;
    rec.mode = q.mode;
    rec.semi_transparent = semi;
    if (q.mode != FORMAT_C16) {
        if (q.clut_x % 16 || q.clut_x >= kVramWidth || q.clut_y >= kVramHeight) return false;
        rec.palette_count = (uint16_t)std::min<uint32_t>(q.mode == FORMAT_P4 ? 16 : 256, kVramWidth - q.clut_x);
        std::memcpy(rec.palette, q.vram + (size_t)q.clut_y * kVramWidth + q.clut_x, rec.palette_count * 2u);
        rec.palette_hash = duck_texture_hash_words_le(rec.palette, rec.palette_count);
    }
    for (PaletteRecord &e : s.records) {
        if (e.mode != rec.mode || e.palette_hash != rec.palette_hash ||
            std::memcmp(e.palette, rec.palette, sizeof rec.palette) != 0)
            continue;
        if (rec.mode != FORMAT_C16 && (e.clut_x != rec.clut_x || e.clut_y != rec.clut_y)) continue;
        const Rect wider = bounding_box(e.rect, rec.rect);
        const bool changed = !same_rect(wider, e.rect) || (semi && !e.semi_transparent);
        e.rect = wider;
        e.semi_transparent |= semi;
        s.dirty |= changed;
        return changed;
    }
    // Room among the records: the oldest sources are dumped and forget theirs. A source that
    // cannot be dumped loses its records all the same, so tracking never stops.
    for (auto it = pack->sources.begin(); pack->palette_record_count >= kMaxPaletteRecords && it != pack->sources.end(); ++it) {
        Source &old = **it;
        if (old.pack != pack || old.records.empty()) continue;
        if (!finalize_source(pack, old, false)) drop_records(pack, old);
    }
    if (pack->palette_record_count >= kMaxPaletteRecords) {
        pack->dump_error = "palette record budget exhausted";
        return false;
    }
    s.records.push_back(rec);
    pack->palette_record_count++;
    s.dirty = true;
    return true;
}

void drop_records(DuckTexturePack *pack, Source &s) {
    pack->palette_record_count -= std::min<uint64_t>(s.records.size(), pack->palette_record_count);
    pack->dumps_lost += s.records.size();
    s.records.clear();
    s.dirty = false;
}

bool finalize_source(DuckTexturePack *pack, Source &s, bool keep_records) {
    if (s.pack != pack) return true;
    const DuckTexturePackConfig &c = pack->config;
    bool failed = false;
    for (const PaletteRecord &e : s.records) {
        const uint32_t t = texels_per_halfword(e.mode);
        Rect g = e.rect;
        if (s.kind == KIND_TEXPAGE && c.dump_full_texture_pages) g = Rect{0, 0, s.rect.w, s.rect.h};
        if (e.mode == FORMAT_C16 && !c.dump_c16_textures) continue;
        if (t * g.w < c.dump_texture_width_threshold || g.h < c.dump_texture_height_threshold) continue;
        const DuckTextureKey key = key_of(pack, s, e, g);
        char name[kMaxNameBytes];
        if (!duck_texture_format_name(&key, name, sizeof name) || !name[0]) continue;
        if (pack->dump_history->names.count(name)) continue;
        if (!hand_over_dump(pack, name, image_of(pack, s, e, g, key.semi_transparent))) failed = true;
    }
    if (failed) return false;
    s.dirty = false;
    if (!keep_records) {
        pack->palette_record_count -= std::min<uint64_t>(s.records.size(), pack->palette_record_count);
        s.records.clear();
    }
    return true;
}

}  // namespace duck_pack

using namespace duck_pack;

int duck_texture_pack_dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!pack || !query) return -1;
    Rect drawn;
    if (!query_rect(query, drawn)) return 0;
    try {
        {
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            if (!pack->worker.last_dump_error.empty()) return fail_with(error, error_size, pack->worker.last_dump_error);
        }
        const bool semi = semi_transparent != 0;
        for (const Upload &u : pack->uploads)
            if (intersects(u.rect, drawn)) u.source->used = true;
        if (query->mode == FORMAT_C16 && !pack->config.dump_c16_textures) return 0;
        bool result = false;
        if (!pack->config.dump_texture_pages) {
            // Sources are held by the list while records are made: room making may evict uploads.
            std::vector<std::pair<std::shared_ptr<Source>, Rect>> touched;
            for (const Upload &u : pack->uploads)
                if (intersects(u.rect, drawn)) touched.emplace_back(u.source, overlap(u.rect, drawn));
            for (const auto &[source, r] : touched) result |= record_usage(pack, *source, r, *query, semi);
        } else if (Source *page = page_source_for(pack, *query)) {
            result = record_usage(pack, *page, drawn, *query, semi);
        }
        if (!pack->dump_error.empty()) return fail_with(error, error_size, pack->dump_error);
        if ((++pack->dump_draw_calls & 0xFF) == 0) {
            const auto now = pack->clock();
            if (now >= pack->next_checkpoint) {
                if (duck_texture_pack_checkpoint_dumps(pack, error, error_size) < 0) return -1;
                pack->next_checkpoint = now + std::chrono::seconds(1);
            }
        }
        return result ? 1 : 0;
    } catch (const std::exception &e) {
        return fail_with(error, error_size, e.what());
    } catch (...) {
        return fail_with(error, error_size, "texture dump allocation failed");
    }
}

int duck_texture_pack_checkpoint_dumps(DuckTexturePack *pack, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!pack) return -1;
    try {
        if (finalize_all(pack, true)) return 1;
        return fail_with(error, error_size, pack->dump_error);
    } catch (const std::exception &e) {
        return fail_with(error, error_size, e.what());
    } catch (...) {
        return fail_with(error, error_size, "texture dump checkpoint allocation failed");
    }
}

int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *error, size_t error_size) {
    if (error && error_size) error[0] = 0;
    if (!pack) return -1;
    try {
        const bool all = finalize_all(pack, false);
        Worker &w = pack->worker;
        std::unique_lock<std::mutex> lock(w.mutex);
        w.cond.wait(lock, [&w] { return w.dump_queue.empty() && !w.dump_busy; });
        if (!w.last_dump_error.empty()) return fail_with(error, error_size, w.last_dump_error);
        lock.unlock();
        return all ? 1 : fail_with(error, error_size, pack->dump_error);
    } catch (const std::exception &e) {
        return fail_with(error, error_size, e.what());
    } catch (...) {
        return fail_with(error, error_size, "texture dump finalization allocation failed");
    }
}

void duck_texture_pack_clear_dump_errors(DuckTexturePack *pack) {
    if (!pack) return;
    pack->dump_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.last_dump_error.clear();
}

// Kept for a caller to come (a control that starts dumping afresh): every name may be dumped again.
void duck_texture_pack_reset_dump(DuckTexturePack *pack) {
    if (!pack) return;
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<DumpHistory>();
    duck_texture_pack_clear_dump_errors(pack);
}
