// Which replacements of a name-keyed pack apply to one textured draw, and which part of the
// sampled area each covers. Texupload keys follow tracked writes; texpage keys are found by the
// hash of the page region under them. The work one draw may cause is bounded, and outcomes are
// cached until tracking says VRAM under them changed.
#include <algorithm>
#include <new>
#include <stdexcept>

#include "duckstation_texture_pack_internal.h"

namespace duck_pack {

// Turns the sampled texels into a VRAM rectangle, widened to whole halfwords. At four texels a
// halfword, u 5..10 starts at page_x + 1 and is 10/4 + 1 - 5/4 = 2 halfwords wide.
bool query_rect(const HdTextureDrawQuery *q, Rect &out) {
    if (!q || !q->vram || q->vram_words < kVramWords || q->mode > 2 || q->u_max < q->u_min || q->v_max < q->v_min) return false;
    if (q->page_x % 64 || q->page_x >= kVramWidth || (q->page_y != 0 && q->page_y != 256)) return false;
    const uint32_t t = texels_per_halfword(q->mode);
    // With the page known to end inside VRAM, pages() can lay key regions on it without a bounds
    // test of its own.
    if (q->page_x + 256 / t > kVramWidth) return false;
    out = Rect{q->page_x + q->u_min / t, (uint32_t)q->page_y + q->v_min, q->u_max / t + 1 - q->u_min / t,
               (uint32_t)q->v_max - q->v_min + 1};
    return out.x + out.w <= kVramWidth && out.y + out.h <= kVramHeight;
}

namespace {

constexpr size_t kMaxExamined = 4096;
constexpr size_t kMaxCandidates = 256;
constexpr size_t kMaxGroups = 4096;
// A region of 64 by 256 halfwords costs 32768 bytes, so one draw may newly hash the equal of 128
// of them.
constexpr uint64_t kMaxHashBytes = 4u << 20;
constexpr size_t kMaxParts = 64;
constexpr size_t kMaxCachedOutcomes = 256;

// The CLUT is hashed over the key's own index range, so keys with different ranges can match the
// same CLUT. A palette that cannot be read counts as no match, not as an error.
bool colour_matches(const DuckTextureKey &k, const HdTextureDrawQuery &q) {
    if (q.mode == FORMAT_C16) return k.palette_hash == 0;
    if (k.palette_min > k.palette_max || (q.mode == FORMAT_P4 && k.palette_max > 15)) return false;
    if (q.clut_x >= kVramWidth || q.clut_x % 16 || q.clut_y >= kVramHeight) return false;
    uint64_t h;
    return palette_hash(q.vram, q.clut_x, q.clut_y, q.mode, k.palette_min, k.palette_max, &h) && h == k.palette_hash;
}

// Tells pages() beforehand whether a region's hash will cost work; the answer feeds the byte
// budget and nothing else.
bool cached(const DuckTexturePack *pack, const uint16_t *vram, const Rect &r) {
    for (const HashCacheEntry &e : pack->hash_cache)
        if (e.vram == vram && e.x == r.x && e.y == r.y && e.w == r.w && e.h == r.h) return true;
    return false;
}

// Gathers the candidates of one draw. Both passes share the counters, and once over is set the
// whole collection is given up, since a partial list could miss an ambiguous or better entry.
struct Collector {
    DuckTexturePack *pack;
    const HdTextureDrawQuery &q;
    const Rect &sampled;
    std::vector<DuckTextureMatch> candidates;
    size_t examined = 0;
    bool over = false;

    // The clipped part of one entry; x0..x1 and y0..y1 already hold every bound but the sampled range's.
    void add(uint32_t entry, int32_t origin_x, int32_t origin_y, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        const Entry &e = pack->entries[entry];
        x0 = std::max<int32_t>(x0, q.u_min);
        // The query's maxima are inclusive and the bounds here half-open: an entry over 0..64
        // sampled at u 10..20 gives x 10 and width 11.
        x1 = std::min<int32_t>(x1, q.u_max + 1);
        y0 = std::max<int32_t>(y0, q.v_min);
        y1 = std::min<int32_t>(y1, q.v_max + 1);
        // Empty when an upload piece and a region both touch the sampled area but not each other,
        // such as rows 0..10 and 20..30 of a draw sampling 0..40.
        if (x0 >= x1 || y0 >= y1) return;
        // The id is one above the index, so 0 names no entry. The path points into the pack's
        // entry, so matches, cached ones too, hold only while the entries stay as they are.
        candidates.push_back(DuckTextureMatch{e.key, (uint64_t)entry + 1, e.path.c_str(), origin_x, origin_y,
                                              e.key.region_width, e.key.region_height, x0, y0, (uint16_t)(x1 - x0),
                                              (uint16_t)(y1 - y0)});
    }

    // False when the budget ends the collection.
    bool count_entry() {
        if (++examined > kMaxExamined) over = true;
        return !over;
    }

    // Asked before the palette is hashed, so a full list ends the collection even if the next
    // entry would have failed on colour.
    bool room_for_candidate() {
        if (candidates.size() >= kMaxCandidates) over = true;
        return !over;
    }

    // Looks up each tracked upload under the sampled area by its source's hash. The source
    // rectangle fixes where the image lies; the upload's own rectangle limits what may be shown of
    // it.
    void uploads() {
        const uint32_t t = texels_per_halfword(q.mode);
        const int32_t px = q.page_x, py = q.page_y;
        for (const Upload &u : pack->uploads) {
            if (!intersects(u.rect, sampled)) continue;
            Source &s = *u.source;
            // Set before the lookup, so a source counts as used even when no replacement bears its
            // hash.
            s.used = true;
            const auto found = pack->by_upload_hash[q.mode].find(s.hash);
            if (found == pack->by_upload_hash[q.mode].end()) continue;
            for (const uint32_t entry : found->second) {
                if (!count_entry()) return;
                const DuckTextureKey &k = pack->entries[entry].key;
                // The hash covers a run of words and not their shape: 64 by 2 and 32 by 4 can hold
                // the same words, so the size is compared as well.
                if (k.source_width != s.rect.w || k.source_height != s.rect.h) continue;
                // These divisions are exact, because valid_key refuses paletted regions that start
                // or end inside a halfword.
                const Rect region{s.rect.x + k.region_x / t, s.rect.y + k.region_y, k.region_width / t, k.region_height};
                if (!intersects(region, sampled)) continue;
                if (!room_for_candidate()) return;
                if (!colour_matches(k, q)) continue;
                // Signed, since a source may begin left of the page: at four texels a halfword, a
                // source at 320 under a page at 384 puts region_x 0 at -256 and region_x 256 at 0.
                const int32_t ox = k.region_x + ((int32_t)s.rect.x - px) * (int32_t)t;
                const int32_t oy = k.region_y + (int32_t)s.rect.y - py;
                add(entry, ox, oy, std::max(ox, ((int32_t)u.rect.x - px) * (int32_t)t),
                    std::min(((int32_t)(u.rect.x + u.rect.w) - px) * (int32_t)t, ox + k.region_width),
                    std::max(oy, (int32_t)u.rect.y - py), std::min((int32_t)(u.rect.y + u.rect.h) - py, oy + k.region_height));
            }
        }
    }

    // Keys with the same page rectangle share one group, so their region is hashed once and the
    // result looked up among all their texture hashes.
    void pages() {
        const uint32_t t = texels_per_halfword(q.mode);
        size_t groups = 0;
        uint64_t bytes = 0;
        for (const auto &[packed, g] : pack->by_page_rect[q.mode]) {
            const Rect region{q.page_x + g.x / t, q.page_y + g.y, g.width / t, g.height};
            if (!intersects(region, sampled)) continue;
            // Charged before hashing, so the region that would break the budget is never hashed.
            // Regions already in the hash cache cost nothing.
            if (!cached(pack, q.vram, region)) bytes += 2ull * region.w * region.h;
            if (++groups > kMaxGroups || bytes > kMaxHashBytes) {
                over = true;
                return;
            }
            const auto found = g.by_texture_hash.find(cached_rect_hash(pack, q.vram, region));
            if (found == g.by_texture_hash.end()) continue;
            for (const uint32_t entry : found->second) {
                if (!count_entry() || !room_for_candidate()) return;
                const DuckTextureKey &k = pack->entries[entry].key;
                if (!colour_matches(k, q)) continue;
                // Key regions are measured from the page origin here, so the region itself serves
                // as origin and bounds.
                add(entry, (int32_t)g.x, (int32_t)g.y, (int32_t)g.x, (int32_t)(g.x + g.width), (int32_t)g.y,
                    (int32_t)(g.y + g.height));
            }
        }
    }
};

// The "ST" mark, entry and path are not compared, so a plain file and its marked twin meet as one
// part in deduplicated().
bool same_part(const DuckTextureMatch &a, const DuckTextureMatch &b) {
    return a.key.kind == b.key.kind && a.key.format == b.key.format && a.key.texture_hash == b.key.texture_hash &&
           a.key.palette_hash == b.key.palette_hash && a.key.palette_min == b.key.palette_min &&
           a.key.palette_max == b.key.palette_max && a.origin_x == b.origin_x && a.origin_y == b.origin_y &&
           a.region_width == b.region_width && a.region_height == b.region_height && a.x == b.x && a.y == b.y &&
           a.width == b.width && a.height == b.height;
}

// One of each group of the same part, in the place of the first; the one whose "ST" mark fits the
// draw wins.
std::vector<DuckTextureMatch> deduplicated(const std::vector<DuckTextureMatch> &candidates, bool semi) {
    std::vector<DuckTextureMatch> kept;
    for (const DuckTextureMatch &c : candidates) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const DuckTextureMatch &k) { return same_part(k, c); });
        // The held part gives way only when its mark is wrong and the newcomer's is right. A lone
        // part stays even if its mark does not fit the draw.
        if (same == kept.end()) kept.push_back(c);
        else if ((c.key.semi_transparent != 0) == semi && (same->key.semi_transparent != 0) != semi) *same = c;
    }
    return kept;
}

// Page parts first, then larger regions, earlier entries, then top to bottom and left to right.
bool draws_first(const DuckTextureMatch &a, const DuckTextureMatch &b) {
    if (a.key.kind != b.key.kind) return a.key.kind == KIND_TEXPAGE;
    const uint32_t area_a = (uint32_t)a.region_width * a.region_height, area_b = (uint32_t)b.region_width * b.region_height;
    // Larger regions go first so that smaller ones are drawn over them.
    if (area_a != area_b) return area_a > area_b;
    // std::sort keeps no order between equals; the id and then the position settle ties, so the
    // same draw gets the same order each time.
    if (a.entry_id != b.entry_id) return a.entry_id < b.entry_id;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
}

// Returns the codes of match_parts, and fills parts only for 1.
int32_t outcome(DuckTexturePack *pack, const HdTextureDrawQuery &q, const Rect &sampled, bool semi,
                std::vector<DuckTextureMatch> *parts) {
    Collector c{pack, q, sampled, {}, 0, false};
    c.uploads();
    if (!c.over) c.pages();
    if (c.over) {
        // The note is written once per pack, or a heavy scene would fill the notes with the same
        // line.
        if (!pack->budget_noted) {
            note(pack, "page candidate geometry/hash budget exceeded");
            pack->budget_noted = true;
        }
        return -1;
    }
    std::vector<DuckTextureMatch> kept = deduplicated(c.candidates, semi);
    if (kept.empty()) return 0;
    if (kept.size() > kMaxParts) return -1;
    // Checked after deduplication, so an ambiguous entry that lost its place to a better mark does
    // not spoil the draw.
    for (const DuckTextureMatch &m : kept)
        if (pack->entries[m.entry_id - 1].ambiguous) return 2;
    std::sort(kept.begin(), kept.end(), draws_first);
    *parts = std::move(kept);
    return 1;
}

// Compares the VRAM pointer, not its contents. A cached outcome therefore stays right only if
// forget_matches_over is told of changes to the words below it.
bool same_query(const MatchCache &m, const HdTextureDrawQuery &q, uint32_t semi) {
    return m.semi_transparent == semi && m.vram == q.vram && m.page_x == q.page_x && m.page_y == q.page_y &&
           m.mode == q.mode && m.clut_x == q.clut_x && m.clut_y == q.clut_y && m.u_min == q.u_min &&
           m.u_max == q.u_max && m.v_min == q.v_min && m.v_max == q.v_max;
}

int deliver(const MatchCache &m, DuckTextureMatch *out, size_t capacity, size_t *out_count) {
    // Nothing is copied when the room is short, but the outcome stays cached, so a second call
    // with a larger array finds it at once.
    if (capacity < m.parts.size()) return -1;
    std::copy(m.parts.begin(), m.parts.end(), out);
    *out_count = m.parts.size();
    return m.result;
}

// The whole page counts, not just the sampled part, because a key's region may reach beyond the
// sampled texels and its hash covers all of it.
Rect page_area(const MatchCache &m) { return Rect{m.page_x, m.page_y, 256 / texels_per_halfword(m.mode), 256}; }

}  // namespace

bool match_depends_on(const MatchCache &m, const Rect &area) {
    if (intersects(page_area(m), area)) return true;
    if (m.mode == FORMAT_C16 || m.clut_x >= kVramWidth) return false;
    // The row is cut at the right edge: in a VRAM 1024 halfwords wide, an 8-bit CLUT at 832 leaves
    // 192 entries.
    const Rect clut_row{m.clut_x, m.clut_y, std::min<uint32_t>(m.mode == FORMAT_P4 ? 16 : 256, kVramWidth - m.clut_x), 1};
    return intersects(clut_row, area);
}

void forget_matches_over(DuckTexturePack *pack, const Rect &area) {
    auto &cache = pack->match_cache;
    // remove_if keeps the survivors in order, so the front of the cache is still the oldest
    // outcome, which match_parts evicts first.
    cache.erase(std::remove_if(cache.begin(), cache.end(), [&](const MatchCache &m) { return match_depends_on(m, area); }),
                cache.end());
}

}  // namespace duck_pack

using namespace duck_pack;

int duck_texture_pack_match_parts(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                  DuckTextureMatch *out, size_t capacity, size_t *out_count) {
    if (!out_count) return -1;
    *out_count = 0;
    // A null array is accepted with capacity 0; the call then fails only if there are parts to
    // deliver.
    if (!pack || !query || (!out && capacity > 0)) return -1;
    Rect sampled;
    if (!query_rect(query, sampled)) return 0;
    // Reduced to 0 or 1 so that different non-zero flags find the same cached outcome.
    const uint32_t semi = semi_transparent ? 1 : 0;
    try {
        for (const MatchCache &m : pack->match_cache)
            if (same_query(m, *query, semi)) return deliver(m, out, capacity, out_count);
        const HdTextureDrawQuery &q = *query;
        MatchCache m{q.page_x, q.page_y, q.mode, q.u_min, q.u_max, q.v_min, q.v_max, q.clut_x, q.clut_y, q.vram,
                     q.vram_words, semi, 0, {}};
        // Outcomes of 0, 2 and -1 are cached too, so a draw that broke the budget does not repeat
        // the work every time. If an allocation throws here, nothing is cached.
        m.result = outcome(pack, q, sampled, semi != 0, &m.parts);
        if (pack->match_cache.size() >= kMaxCachedOutcomes) pack->match_cache.erase(pack->match_cache.begin());
        pack->match_cache.push_back(std::move(m));
        return deliver(pack->match_cache.back(), out, capacity, out_count);
    } catch (const std::bad_alloc &) {
        return -1;
    } catch (const std::length_error &) {
        return -1;
    }
}

int duck_texture_pack_match_draw(DuckTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 DuckTextureMatch *out) {
    if (!out) return -1;
    *out = DuckTextureMatch{};
    if (!pack || !query) return -1;
    // Sized to the most parts outcome() lets through, so the call below cannot fail for lack of
    // room.
    DuckTextureMatch parts[kMaxParts];
    size_t count = 0;
    const int rc = duck_texture_pack_match_parts(pack, query, semi_transparent, parts, kMaxParts, &count);
    if (rc != 1) return rc;
    const DuckTextureMatch *covering = nullptr;
    for (size_t i = 0; i < count; i++) {
        const DuckTextureMatch &p = parts[i];
        // The part's end is exclusive and u_max inclusive: for u 0..63 a part at 0 needs width 64,
        // as with 63 the test 0 + 63 <= 63 skips it.
        if (p.x > query->u_min || p.y > query->v_min || p.x + p.width <= query->u_max || p.y + p.height <= query->v_max)
            continue;
        if (covering) return 2;
        covering = &p;
    }
    // Parts that cover the range only together give 0 here, and *out stays zeroed.
    if (!covering) return 0;
    *out = *covering;
    return 1;
}

// Kept for callers that can use only one image per draw and know no semi-transparency.
int duck_texture_pack_match(DuckTexturePack *pack, const HdTextureDrawQuery *query, DuckTextureMatch *out) {
    return duck_texture_pack_match_draw(pack, query, 0, out);
}
