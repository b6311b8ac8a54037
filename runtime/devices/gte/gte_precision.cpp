// The GTE's precision timeline: geometry generation and speculation, the geometry-correction
// cache, checkpoints of render passes, frame-generation sources and the replay sandbox.
#include "gte_precision.h"

#include <cstdlib>
#include <cstring>

#include "gte_gpu_hooks.h"
#include "gte_hooks.h"
#include "gte_nclip_exact.h"
#include "pgxp_gte.h"
#include "pgxp_internal.h"
#include "psx_machine.h"

using PSXZorvek::GTE::GTEState;

namespace {
// One cell for each screen position the GTE can output, -1024 to 1023 on both axes.
constexpr uint32_t kGrid = 2048;
constexpr uint32_t kCells = kGrid * kGrid;
// Must stay a power of two: sequence numbers are masked with kFgRing - 1 to find their record.
constexpr uint32_t kFgRing = 131072;

// A cell counts only while its generation equals the current one, so a bump empties the whole
// cache without touching its four million cells.
struct GeomCell {
    int32_t x, y;
    uint32_t generation, ambiguous;
};
// The stamp holds the frame number shifted left by one, and its low bit says that more distinct
// points met here than the cell can hold. Primary and secondary are sequence numbers, with 0 for
// none.
struct FgCell {
    uint32_t primary, secondary, stamp;
};
struct FgRecord {
    // Compared with the number kept in a cell, this shows whether the ring has since reused the
    // record.
    uint32_t seq;
    GteFgSource src;
};
struct CacheLogEntry {
    GeomCell *cell;
    GeomCell saved;
};

// Starts at 1, so a zeroed cell is never current.
uint32_t s_geom_generation = 1;
GeomCell *s_geom_cache;
uint32_t s_geom_enabled;
uint32_t s_lookups, s_hits, s_unrecorded, s_ambiguous;
uint32_t s_speculative_depth, s_spec_invalidated;

// The undo log of one outermost checkpoint. The bitmap has a bit for each cell already logged, and
// lossy means that the log cannot restore the cache in full.
struct {
    uint32_t depth;
    uint8_t *bitmap;
    GeomCell *cache;
    uint32_t generation, spec_depth, spec_flag;
    CacheLogEntry *log;
    uint32_t count, capacity;
    uint32_t lossy;
} s_ck;

FgCell *s_fgsrc;
FgRecord *s_fgsrc_ring;
uint32_t s_fgsrc_seq;

uint32_t s_gte_replay_sandbox;
uint32_t s_saved_caller_ra;

// The projection watch as PGXP keeps it for the compiled commands, after each of its inputs
// changes.
void refresh_watch(void) {
    pgxp_set_projection_watch(s_gte_replay_sandbox || s_fgsrc, !s_speculative_depth && s_geom_enabled && s_geom_cache);
}

int32_t sx_of(uint32_t w) { return int32_t(int16_t(uint16_t(w))); }
int32_t sy_of(uint32_t w) { return int32_t(int16_t(uint16_t(w >> 16))); }
bool on_grid(int32_t sx, int32_t sy) { return sx >= -1024 && sx <= 1023 && sy >= -1024 && sy <= 1023; }
// Row by row from the top left: (-1024, -1024) is cell 0 and (0, 0) is 1024 * 2048 + 1024 =
// 2098176.
uint32_t cell_index(int32_t sx, int32_t sy) { return uint32_t(sy + 1024) * kGrid + uint32_t(sx + 1024); }

int cache_lookup(uint32_t sxy, int32_t *x, int32_t *y, bool count) {
    const int32_t sx = sx_of(sxy), sy = sy_of(sxy);
    // Refusals here are not counted, so lookups equals the sum of hits, unrecorded and ambiguous.
    // On a return of 0, x and y are left as they were.
    if (s_speculative_depth || !s_geom_enabled || !s_geom_cache || !on_grid(sx, sy)) return 0;
    if (count) s_lookups++;
    const GeomCell &c = s_geom_cache[cell_index(sx, sy)];
    if (c.generation != s_geom_generation) {
        if (count) s_unrecorded++;
        return 0;
    }
    if (c.ambiguous) {
        if (count) s_ambiguous++;
        return 0;
    }
    if (x) *x = c.x;
    if (y) *y = c.y;
    if (count) s_hits++;
    return 1;
}

// Must run before the cell is written, since it saves the present content.
void journal_cell(GeomCell *cell) {
    if (!s_ck.depth) return;
    // The log and bitmap belong to the cache that existed when the checkpoint began; for another
    // one the change cannot be logged, and the rollback falls back to a new generation.
    if (s_ck.cache != s_geom_cache || !s_ck.bitmap) {
        s_ck.lossy = 1;
        return;
    }
    const uint32_t i = uint32_t(cell - s_geom_cache);
    // Only the first change is saved, which is the value the cell had when the checkpoint began.
    if (s_ck.bitmap[i >> 3] & (1u << (i & 7))) return;
    if (s_ck.count == s_ck.capacity) {
        // Starts at 16384 entries and doubles. The old log is freed only after the copy, so a
        // failed allocation leaves the entries so far usable for the rollback.
        const uint32_t cap = s_ck.capacity ? s_ck.count * 2 : 0x4000;
        auto *grown = static_cast<CacheLogEntry *>(pgxp_big_alloc(cap, sizeof(CacheLogEntry)));
        if (!grown) {
            s_ck.lossy = 1;
            return;
        }
        if (s_ck.log) std::memcpy(grown, s_ck.log, s_ck.count * sizeof(CacheLogEntry));
        std::free(s_ck.log);
        s_ck.log = grown;
        s_ck.capacity = cap;
    }
    s_ck.log[s_ck.count++] = CacheLogEntry{cell, *cell};
    s_ck.bitmap[i >> 3] |= uint8_t(1u << (i & 7));
}

uint32_t fnv1a(const uint32_t words[4]) {
    uint32_t h = 0x811C9DC5u;
    for (int k = 0; k < 4; k++)
        for (int b = 0; b < 4; b++) h = (h ^ ((words[k] >> (8 * b)) & 0xFF)) * 0x01000193u;
    return h ? h : 1;
}

// Points within two view units on each axis count as the same one.
bool near(const GteFgSource &a, const GteFgSource &b) {
    return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2 && std::abs(a.z - b.z) <= 2;
}
}  // namespace

uint32_t gte_geometry_generation(void) { return s_geom_generation; }

void gte_geometry_generation_bump(void) {
    const uint32_t old = s_geom_generation++;
    gte_nclip_clear_latches();
    // After the wrap to 0, the old numbers would come round again and make stale cells look
    // current, so the cache is cleared and counting restarts at 1.
    if (old == 0xFFFFFFFFu) {
        if (s_geom_cache) std::memset(s_geom_cache, 0, sizeof(GeomCell) * kCells);
        s_geom_generation = 1;
    }
}

void gte_test_set_geometry_generation(uint32_t g) { s_geom_generation = g; }
int gte_test_geometry_cache_allocated(void) { return s_geom_cache != nullptr; }

void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    // During speculation the bump is put off, and however many invalidations arrive, the outermost
    // end makes one bump for them.
    if (s_speculative_depth) s_spec_invalidated = 1;
    else gte_geometry_generation_bump();
}

void gte_precision_speculative_begin(void) {
    // Only the outermost begin clears the flag, so an invalidation seen before a nested begin is
    // kept.
    if (s_speculative_depth++ == 0) s_spec_invalidated = 0;
    refresh_watch();
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An end without a begin is ignored, which also keeps PGXP's suppression count paired.
    if (!s_speculative_depth) return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_spec_invalidated) {
        gte_geometry_generation_bump();
        s_spec_invalidated = 0;
    }
    refresh_watch();
}

int gte_precision_speculative_active(void) { return s_speculative_depth != 0; }

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    // Data registers 12 to 15 are the screen position FIFO and its mirror; stores of other
    // registers carry no position to track.
    if (reg >= 12 && reg <= 15 && !s_gte_replay_sandbox) pgxp_store_gte_reg(address, reg);
}

void gte_geometry_correction_set(int on) {
    s_lookups = s_hits = s_unrecorded = s_ambiguous = 0;
    if (on) {
        s_geom_enabled = 1;
        // The cache is kept when correction is turned off and reused when it comes back; the bump
        // below makes its old cells stale.
        if (!s_geom_cache) s_geom_cache = static_cast<GeomCell *>(pgxp_big_alloc(kCells, sizeof(GeomCell)));
        // Without memory for the cache the correction stays off, and gte_geometry_correction_on
        // reports that.
        if (!s_geom_cache) s_geom_enabled = 0;
    } else {
        s_geom_enabled = 0;
    }
    refresh_watch();
    gte_geometry_generation_bump();
    // The GPU's draw options may keep PGXP on too; without them it follows geometry correction.
    if (gte_gpu_hooks().pgxp_rederive) gte_gpu_hooks().pgxp_rederive();
    else pgxp_set_enabled(s_geom_enabled ? 1 : 0);
}

int gte_geometry_correction_on(void) { return s_geom_enabled != 0; }

void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *unrecorded, uint32_t *ambiguous) {
    if (lookups) *lookups = s_lookups;
    if (hits) *hits = s_hits;
    if (unrecorded) *unrecorded = s_unrecorded;
    if (ambiguous) *ambiguous = s_ambiguous;
}

int gte_geometry_correction_lookup(uint32_t sxy, int32_t *x, int32_t *y) { return cache_lookup(sxy, x, y, true); }
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t *x, int32_t *y) { return cache_lookup(sxy, x, y, false); }

void gte_geometry_correction_record(uint32_t sxy, int64_t x, int64_t y) {
    if (s_gte_replay_sandbox || s_speculative_depth || !s_geom_enabled || !s_geom_cache || !s_pgxp.position_fallback)
        return;
    const int32_t sx = sx_of(sxy), sy = sy_of(sxy);
    // Narrower than the grid by one on each side: a word at -1024 or 1023 may be a clamped point,
    // which has no single precise position.
    if (sx < -1023 || sx > 1022 || sy < -1023 || sy > 1022) return;
    GeomCell *c = &s_geom_cache[cell_index(sx, sy)];
    journal_cell(c);
    const int32_t X = int32_t(uint32_t(uint64_t(x))), Y = int32_t(uint32_t(uint64_t(y)));
    // The first point in a generation sets the cell and an identical one changes nothing. A
    // different position on the same pixel makes the cell ambiguous until the generation changes,
    // so lookups refuse it rather than pick one.
    if (c->generation != s_geom_generation) *c = GeomCell{X, Y, s_geom_generation, 0};
    else if (c->x != X || c->y != Y) c->ambiguous = 1;
}

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    // Nested checkpoints are only counted here; the log and the saved state belong to the
    // outermost one.
    if (s_ck.depth++) return;
    if (s_geom_cache && !s_ck.bitmap) s_ck.bitmap = static_cast<uint8_t *>(pgxp_big_alloc(kCells / 8, 1));
    s_ck.cache = s_geom_cache;
    s_ck.count = 0;
    // With a cache but no bitmap nothing can be logged, so the rollback must discard the cache
    // instead.
    s_ck.lossy = s_geom_cache && !s_ck.bitmap;
    s_ck.generation = s_geom_generation;
    s_ck.spec_depth = s_speculative_depth;
    s_ck.spec_flag = s_spec_invalidated;
}

void gte_precision_checkpoint_rollback(void) {
    if (s_ck.depth > 1) s_ck.depth--;
    else if (s_ck.depth == 1) {
        s_ck.depth = 0;
        // Each logged cell gets its old content back and its bitmap bit cleared. That leaves the
        // bitmap empty for the next checkpoint without wiping all 512 KiB of it.
        for (uint32_t i = s_ck.count; i-- > 0;) {
            CacheLogEntry &e = s_ck.log[i];
            *e.cell = e.saved;
            const uint32_t bit = uint32_t(e.cell - s_ck.cache);
            s_ck.bitmap[bit >> 3] &= uint8_t(~(1u << (bit & 7)));
        }
        s_ck.count = 0;
        s_speculative_depth = s_ck.spec_depth;
        s_spec_invalidated = s_ck.spec_flag;
        refresh_watch();
        // Some changed cells may not have been undone, so a new generation drops them all.
        if (s_ck.lossy || s_ck.cache != s_geom_cache) {
            gte_geometry_generation_bump();
            // A number below the saved one means that counting has started over since. It moves on
            // from there instead of going back, so after a saved 0xFFFFFFFE a current 1 becomes 2.
            s_ck.lossy = 0;
        } else if (s_geom_generation < s_ck.generation) {
            s_geom_generation++;
            gte_nclip_clear_latches();
        } else {
            // Going back makes the cells recorded before the checkpoint valid again. Those written
            // since were undone above, so none can carry a number that will be handed out later.
            s_geom_generation = s_ck.generation;
        }
    }
    pgxp_checkpoint_rollback();
}

void gte_fg_source_switch(int on) {
    if (on) {
        if (s_fgsrc) return;
        s_fgsrc = static_cast<FgCell *>(pgxp_big_alloc(kCells, sizeof(FgCell)));
        s_fgsrc_ring = static_cast<FgRecord *>(pgxp_big_alloc(kFgRing, sizeof(FgRecord)));
        if (s_fgsrc && s_fgsrc_ring) {
            refresh_watch();
            return;
        }
    }
    // Reached when switching off or when either allocation failed: the two buffers exist together
    // or not at all, so testing s_fgsrc covers both.
    std::free(s_fgsrc);
    std::free(s_fgsrc_ring);
    s_fgsrc = nullptr;
    s_fgsrc_ring = nullptr;
    refresh_watch();
}

int gte_fg_source_enabled(void) { return s_fgsrc != nullptr; }

void gte_fg_source_note(const GTEState *g, int vertex, uint32_t sxy, uint32_t site) {
    if (!s_fgsrc) return;
    const int32_t sx = sx_of(sxy), sy = sy_of(sxy);
    if (!on_grid(sx, sy)) return;
    // Skips 0 on wrapping, since a 0 in a cell means that there is no record.
    s_fgsrc_seq = s_fgsrc_seq == 0xFFFFFFFFu ? 1 : s_fgsrc_seq + 1;
    const uint32_t seq = s_fgsrc_seq;
    FgRecord &r = s_fgsrc_ring[seq & (kFgRing - 1)];
    const int16_t *v = g->v[vertex];
    const uint32_t hw[4] = {site, uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])};
    r.seq = seq;
    r.src.hash = fnv1a(hw);
    r.src.site = site;
    int32_t view[3];
    for (int i = 0; i < 3; i++) {
        // The matrix has 12 fraction bits, so the translation is raised to match before the sum is
        // shifted back. With 4096 on the diagonal, a translation of 50 and a coordinate of 100
        // give 150.
        int64_t s = int64_t(g->tr[i]) * 4096;
        for (int j = 0; j < 3; j++) s += int64_t(g->rt[3 * i + j]) * v[j];
        view[i] = int32_t(s >> 12);
    }
    r.src.x = view[0];
    r.src.y = view[1];
    r.src.z = view[2];
    r.src.h = gte_h_scaled(g->h);
    FgCell &c = s_fgsrc[cell_index(sx, sy)];
    // One is added so that frame 0 does not match a zero stamp; 31 bits remain because the stamp's
    // low bit is the crowding flag.
    const uint32_t f = uint32_t(psx_frame_count() + 1) & 0x7FFFFFFFu;
    // The first point on this pixel in a new frame replaces whatever the cell held.
    if ((c.stamp >> 1) != f) {
        c = FgCell{seq, 0, f << 1};
        return;
    }
    const FgRecord &P = s_fgsrc_ring[c.primary & (kFgRing - 1)];
    // The same point projected again keeps the record with the smaller hash, so the choice between
    // the two does not hang on which came first.
    if (P.seq == c.primary && near(P.src, r.src)) {
        if (r.src.hash < P.src.hash) c.primary = seq;
        return;
    }
    if (!c.secondary) {
        c.secondary = seq;
        return;
    }
    const FgRecord &S = s_fgsrc_ring[c.secondary & (kFgRing - 1)];
    if (S.seq == c.secondary && near(S.src, r.src)) {
        if (r.src.hash < S.src.hash) c.secondary = seq;
        return;
    }
    // A third distinct point: the cell can no longer say which one a pixel came from, and
    // gte_fg_source_find refuses it for the rest of the frame.
    c.stamp |= 1;
}

int gte_fg_source_find(uint32_t sxy, GteFgSource out[2]) {
    const int32_t sx = sx_of(sxy), sy = sy_of(sxy);
    if (!s_fgsrc || !on_grid(sx, sy)) return 0;
    const FgCell &c = s_fgsrc[cell_index(sx, sy)];
    if (!c.primary || (c.stamp & 1)) return 0;
    // The stamp holds the frame plus one, so a point noted in frame 10 and sought in frame 12 has
    // age 12 - 11 + 1 = 2. Points up to four frames old are accepted.
    const uint32_t age = (uint32_t(psx_frame_count()) - (c.stamp >> 1) + 1) & 0x7FFFFFFFu;
    if (age > 4) return 0;
    int n = 0;
    const FgRecord &P = s_fgsrc_ring[c.primary & (kFgRing - 1)];
    // A record overwritten by the ring is left out, so out[0] may be the secondary; the return
    // value says how many entries were filled.
    if (P.seq == c.primary) out[n++] = P.src;
    if (c.secondary) {
        const FgRecord &S = s_fgsrc_ring[c.secondary & (kFgRing - 1)];
        if (S.seq == c.secondary) out[n++] = S.src;
    }
    return n;
}

int gte_replay_side_effects_begin(void) {
    // A nested begin returns 0, and its caller must not call the end, which would close the outer
    // sandbox.
    if (s_gte_replay_sandbox) return 0;
    s_gte_replay_sandbox = 1;
    refresh_watch();
    // Each replayed command notes its own return address, so the real one is kept here and put
    // back at the end.
    s_saved_caller_ra = gte_caller_return_address();
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void) {
    if (!s_gte_replay_sandbox) return;
    pgxp_suppress_end();
    s_gte_replay_sandbox = 0;
    refresh_watch();
    gte_note_caller_return_address(s_saved_caller_ra);
}

int gte_replay_sandbox_active(void) { return s_gte_replay_sandbox != 0; }

// Kept for the debug server's GTE ring dumps (gte_ring_dump).
uint32_t gte_rtp_ring_total(void) { return 0; }
// Kept for the debug server's GTE ring dumps (gte_latch_dump).
uint32_t gte_latch_total(void) { return 0; }
// Kept for the debug server's GTE ring dumps (gte_intpl_dump).
uint32_t gte_intpl_ring_total(void) { return 0; }
uint32_t gte_get_exec_count(void) { return 0; }
namespace {
int empty_json(char *buffer, int size) {
    if (buffer && size) buffer[0] = 0;
    return 0;
}
}  // namespace
// Kept for the debug server's GTE ring dumps (gte_ring_dump).
int gte_rtp_ring_dump_json(char *b, int n) { return empty_json(b, n); }
// Kept for the debug server's GTE ring dumps (gte_latch_dump).
int gte_latch_dump_json(char *b, int n) { return empty_json(b, n); }
// Kept for the debug server's GTE ring dumps (gte_intpl_dump).
int gte_intpl_ring_dump_json(char *b, int n) { return empty_json(b, n); }
// Kept for the debug server's GTE ring dumps (gte_frame_stats).
int gte_fstat_dump_json(char *b, int n) { return empty_json(b, n); }
