// Primitive lists, the key hash, and the matching of 2-D primitives between two frames.
#include "frame_gen_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Keeps growable arrays of screen triangles and pairs the flat ones of two frames. fg_prims_add
// fills a list that fg_prims_reset empties for reuse. fg_hud_lerp walks list a in order, looks for
// each flat primitive in b by key and view, and writes blended corners into position arrays the
// caller has already filled. fg_hud_match runs that same blend on scratch arrays and flags the
// entries whose corners changed.
uint32_t fg_hash(uint32_t seed, const void *words, int count) {
    if (count <= 0) return seed;
    const uint8_t *b = static_cast<const uint8_t *>(words);
    uint32_t h = seed;
    // Count is in 32-bit words, hence four bytes each. An earlier result passed as the seed
    // continues that hash.
    for (int i = 0; i < 4 * count; ++i) {
        h ^= b[i];
        h *= 0x01000193u;
    }
    return h;
}

// Array and capacity stay, so the next fill needs no allocation until it outgrows them.
void fg_prims_reset(FgPrimList *list) { list->count = 0; }

int fg_prims_add(FgPrimList *list, const FgPrim *prim) {
    if (list->count == list->cap) {
        uint32_t cap = list->cap ? list->cap * 2 : 1024;
        // Doubling 2^31 wraps to 0 in 32 bits; the add is then refused and the list is unchanged.
        if (cap <= list->cap) return 0;
        void *grown = std::realloc(list->p, (size_t)cap * sizeof(FgPrim));
        if (!grown) return 0;   // the old array stays
        list->p = static_cast<FgPrim *>(grown);
        list->cap = cap;
    }
    list->p[list->count++] = *prim;
    return 1;
}

void fg_prims_free(FgPrimList *list) {
    std::free(list->p);
    *list = FgPrimList{nullptr, 0, 0};
}

static int is_2d(const FgPrim &p) { return !p.src[0] && !p.src[1] && !p.src[2]; }

void fg_hud_lerp(const FgPrimList *a, const FgPrimList *b, double t, float *px, float *py, float tol) {
    if (!a || !b || !(t > 0 && t < 1)) return;
    // The search resumes after the last match, so pairs keep draw order and no entry of b is used
    // twice. A primitive without a match leaves pos where it was.
    uint32_t pos = 0;
    for (uint32_t i = 0; i < a->count; ++i) {
        const FgPrim &pa = a->p[i];
        if (!is_2d(pa)) continue;
        const FgPrim *match = nullptr;
        int misses = 0;
        // Only flat primitives with another key or view count as misses; those with a 3-D source
        // are passed over freely.
        for (uint32_t j = pos; j < b->count && misses < 8; ++j) {
            const FgPrim &pb = b->p[j];
            if (!is_2d(pb)) continue;
            if (pb.key == pa.key && pb.view == pa.view) {
                match = &pb;
                pos = j + 1;
                break;
            }
            misses++;
        }
        if (!match) continue;
        int within = 1, moved = 0;
        for (int k = 0; k < 3; ++k) {
            float ox = match->sx[k] - pa.sx[k], oy = match->sy[k] - pa.sy[k];
            // One corner beyond tol on either axis rejects the whole triangle, so it is never bent
            // by a partial move.
            within &= std::fabs(ox) <= tol && std::fabs(oy) <= tol;
            moved |= ox != 0 || oy != 0;
        }
        if (!within || !moved) continue;
        for (int k = 0; k < 3; ++k) {
            // A corner going from 100 to 110 at t = 0.25 lands on 102.5. Primitives that are
            // skipped keep the caller's values.
            px[3 * i + k] = pa.sx[k] + (float)((match->sx[k] - pa.sx[k]) * t);
            py[3 * i + k] = pa.sy[k] + (float)((match->sy[k] - pa.sy[k]) * t);
        }
    }
}

// Kept for generation by replay, which moves the HUD primitives that moved.
void fg_hud_match(const FgPrimList *a, const FgPrimList *b, float tol, uint8_t *moved) {
    if (!a) return;
    std::memset(moved, 0, a->count);
    if (!b || !a->count) return;
    float *px = static_cast<float *>(std::malloc(sizeof(float) * 3 * a->count));
    float *py = static_cast<float *>(std::malloc(sizeof(float) * 3 * a->count));
    // If either allocation fails, the flags stay 0 and nothing counts as moved.
    if (px && py) {
        for (uint32_t i = 0; i < a->count; ++i)
            for (int k = 0; k < 3; ++k) {
                px[3 * i + k] = a->p[i].sx[k];
                py[3 * i + k] = a->p[i].sy[k];
            }
        fg_hud_lerp(a, b, 0.5, px, py, tol);
        for (uint32_t i = 0; i < a->count; ++i) {
            const FgPrim &p = a->p[i];
            float x0 = std::fmin(std::fmin(p.sx[0], p.sx[1]), p.sx[2]), x1 = std::fmax(std::fmax(p.sx[0], p.sx[1]), p.sx[2]);
            float y0 = std::fmin(std::fmin(p.sy[0], p.sy[1]), p.sy[2]), y1 = std::fmax(std::fmax(p.sy[0], p.sy[1]), p.sy[2]);
            // Triangles wider or taller than 48 pixels keep flag 0 even when they were matched and
            // moved.
            if (x1 - x0 > 48 || y1 - y0 > 48) continue;
            int changed = 0;
            for (int k = 0; k < 3; ++k) changed |= px[3 * i + k] != p.sx[k] || py[3 * i + k] != p.sy[k];
            moved[i] = (uint8_t)changed;
        }
    }
    std::free(px);
    std::free(py);
}
