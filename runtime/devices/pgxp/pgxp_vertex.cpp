// The draw path's precise-geometry surface (pgxp_render.h): precise vertices from the memory
// shadow or the geometry-correction cache, depths and projections of stored words, triangle
// statistics and ring, the switches and the projective scope of render passes.
#include <cmath>
#include <cstring>

#include "gte_precision.h"
#include "pgxp_internal.h"
#include "pgxp_render.h"
#include "psx_demand_zero.h"

namespace {
constexpr uint32_t kTriRing = 65536;
PgxpTriangleDetail (&s_tri_ring)[kTriRing] = psx_zero_table<PgxpTriangleDetail[kTriRing]>();   // demand-zero until triangles are noted
uint64_t s_tri_seq;

inline int32_t sext16(uint32_t v) { return int32_t(int16_t(uint16_t(v))); }

// The GPU draws the 11-bit sign extension of a half; a game that keeps flags in bits 11..15
// gets its precise value moved to the coordinate really drawn.
int32_t unwrap(int32_t p, int n, uint32_t half) {
    const int32_t h16 = sext16(half), h11 = int32_t(half << 21) >> 21;
    const uint32_t top = (half >> 11) & 0x1F;
    const bool uniform = top == ((half & 0x8000u) ? 0x1Fu : 0u);
    if (n == h11 && n != h16 && !uniform) return int32_t(int64_t(p) + int64_t(h11 - h16) * 65536);
    return p;
}

// Shared by the lookup and the probe; stats only when counting.
int precise_vertex(uint32_t address, uint32_t word, int x, int y, int32_t *ox, int32_t *oy, uint16_t *oz, bool count) {
    PgxpStats &st = s_pgxp.stats;
    if (count) st.lookups++;
    int kind = 0;
    int32_t px = 0, py = 0;
    uint16_t depth = 0, flags = 0;
    if (s_pgxp.enabled && address != 0xFFFFFFFFu) {
        const PGXPValue *s = pgxp_locate(address);
        if (s && pgxp_current(*s) && (s->flags & (PGXP_FLAG_X | PGXP_FLAG_Y))) {
            if (s->value == word && (s->flags & 3) == 3) {
                px = s->x;
                py = s->y;
                depth = (s->flags & PGXP_FLAG_Z) ? s->z : 0;
                flags = s->flags & (PGXP_FLAG_X_LOOSE | PGXP_FLAG_Y_LOOSE | PGXP_FLAG_UNCLAMPED);
                kind = 2;
            } else if (count) {
                st.value_mismatch++;
            }
        }
    }
    auto native = [&](uint16_t z) {
        if (count) st.native++;
        if (ox) *ox = x * 65536;
        if (oy) *oy = y * 65536;
        if (oz) *oz = z;
        return 0;
    };
    if (!kind) {
        const bool hit = s_pgxp.position_fallback &&
                         (count ? gte_geometry_correction_lookup(word, &px, &py) : gte_geometry_correction_lookup_probe(word, &px, &py));
        if (!hit) return native(0);
        kind = 1;
    }
    px = unwrap(px, x, word & 0xFFFFu);
    py = unwrap(py, y, word >> 16);
    if (!(s_pgxp.preserve_projection && (flags & PGXP_FLAG_UNCLAMPED))) {
        if (!pgxp_window_ok(px, x, x, uint16_t(word), (flags & PGXP_FLAG_X_LOOSE) != 0) ||
            !pgxp_window_ok(py, y, y, uint16_t(word >> 16), (flags & PGXP_FLAG_Y_LOOSE) != 0)) {
            if (count) st.trunc_reject++;
            return native(0);
        }
    }
    const float tol = s_pgxp.tolerance;
    if (!(tol < 0) && !std::isnan(tol)) {
        const float dx = float(int64_t(px) - int64_t(x) * 65536) / 65536.0f;
        const float dy = float(int64_t(py) - int64_t(y) * 65536) / 65536.0f;
        if (!pgxp_tolerance_ok(dx, (flags & PGXP_FLAG_X_LOOSE) != 0, tol) ||
            !pgxp_tolerance_ok(dy, (flags & PGXP_FLAG_Y_LOOSE) != 0, tol)) {
            if (count) st.tolerance_reject++;
            const bool keep = kind == 2 && depth;
            if (keep && count) st.depth_only++;
            return native(keep ? depth : 0);
        }
    }
    if (count) {
        (kind == 2 ? st.dataflow_hit : st.fallback_hit)++;
        if (depth) st.w_valid++;
    }
    if (ox) *ox = px;
    if (oy) *oy = py;
    if (oz) *oz = depth;
    return kind;
}

const PGXPValue *keyed(uint32_t address, uint32_t word) {
    const PGXPValue *s = pgxp_locate(address);
    return s && pgxp_current(*s) && s->value == word ? s : nullptr;
}
}  // namespace

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int x, int y, int32_t *out_x, int32_t *out_y,
                            uint16_t *out_z) {
    return precise_vertex(address, word, x, y, out_x, out_y, out_z, true);
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int x, int y) {
    return precise_vertex(address, word, x, y, nullptr, nullptr, nullptr, false);
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    if (!g_pgxp_active || !s_pgxp.preserve_projection) return 0.0f;
    const PGXPValue *s = keyed(address, word);
    const uint16_t need = PGXP_FLAG_Z | PGXP_FLAG_UNCLAMPED;
    return s && (s->flags & need) == need ? s->projection[2] : 0.0f;
}

int pgxp_load_projection(uint32_t address, uint32_t word, void *out) {
    if (!s_pgxp.enabled || !s_pgxp.projection_tracking) return 0;
    const PGXPValue *s = keyed(address, word);
    const uint16_t need = PGXP_FLAG_X | PGXP_FLAG_Y | PGXP_FLAG_PROJ;
    if (!s || (s->flags & need) != need) return 0;
    if (out) std::memcpy(out, s->projection, sizeof s->projection);
    return 1;
}

static int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *out_x, int32_t *out_y, uint16_t *out_z) {
    if (!s_pgxp.enabled) return 0;
    PgxpStats &st = s_pgxp.stats;
    st.word_lookups++;
    const PGXPValue *s = pgxp_locate(address);
    if (!s || !pgxp_current(*s)) {
        st.word_untracked++;
        pgxp_note_word_miss(address, word, s, 1);
        return 0;
    }
    if (s->value != word) {
        st.word_mismatch++;
        pgxp_note_word_miss(address, word, s, 2);
        return 0;
    }
    if ((s->flags & 3) != 3) {
        st.word_partial++;
        pgxp_note_word_miss(address, word, s, 3);
        return 0;
    }
    const uint16_t z = (s->flags & PGXP_FLAG_Z) ? s->z : 0;
    if (out_x) *out_x = s->x;
    if (out_y) *out_y = s->y;
    if (out_z) *out_z = z;
    if (z) {
        st.word_hit++;
        return 1;
    }
    st.word_no_z++;
    pgxp_note_word_miss(address, word, s, 4);
    return 0;
}

int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *out_x, int32_t *out_y, uint16_t *out_z) {
    if (gte_precision_speculative_active()) return 0;
    return pgxp_load_precise_word(address, word, out_x, out_y, out_z);
}

int gte_geometry_correction_enabled(void) { return gte_geometry_correction_on(); }

void pgxp_note_triangle(int precise) {
    PgxpStats &st = s_pgxp.stats;
    (precise >= 3 ? st.tri_precise : precise >= 1 ? st.tri_mixed : st.tri_native)++;
}

void pgxp_note_triangle_detail(const PgxpTriangleDetail *record) {
    if (!record) return;
    PgxpTriangleDetail &slot = s_tri_ring[s_tri_seq % kTriRing];
    slot = *record;
    slot.seq = s_tri_seq++;
    slot.pass = pgxp_checkpoint_open() ? 1 : 0;
}

uint64_t pgxp_tri_ring(PgxpTriangleDetail **out, uint32_t *out_capacity) {
    if (out) *out = s_tri_ring;
    if (out_capacity) *out_capacity = kTriRing;
    return s_tri_seq;
}

void pgxp_note_rect_bypass(int all_precise) { (all_precise ? s_pgxp.stats.rect_bypass : s_pgxp.stats.rect_partial)++; }

void pgxp_set_enabled(int on) { pgxp_core_set_enabled(on); }
void pgxp_set_projection_tracking(int on) { pgxp_core_set_projection_tracking(on); }

int pgxp_projective_scope_begin(PgxpProjectiveScope *scope) {
    if (!scope || scope->in_use) return 0;
    scope->enabled_before = s_pgxp.enabled;
    scope->cpu_mode_before = s_pgxp.cpu_mode;
    if (!s_pgxp.enabled) {
        if (!pgxp_alloc_on_enable()) return 0;
        s_pgxp.enabled = 1;
        pgxp_advance_generation();
        g_pgxp_active = s_pgxp.suppress_depth == 0;
    }
    s_pgxp.cpu_mode = 1;
    scope->in_use = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope *scope) {
    if (!scope || !scope->in_use) return;
    s_pgxp.cpu_mode = scope->cpu_mode_before;
    if (!scope->enabled_before && s_pgxp.enabled) {
        s_pgxp.enabled = 0;
        pgxp_advance_generation();
        g_pgxp_active = 0;
    }
    scope->in_use = 0;
}

void gte_fg_source_set(int on) { gte_fg_source_switch(on); }
int gte_fg_source_lookup(uint32_t packed_xy, GteFgSource out[2]) { return gte_fg_source_find(packed_xy, out); }
