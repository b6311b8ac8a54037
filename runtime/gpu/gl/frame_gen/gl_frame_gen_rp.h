// What the two files of generation by reprojection share: the classification of a list's
// triangles into z-pass vertices (gl_frame_gen_rp_zpass.cpp) for the drawing
// (gl_frame_gen_reproject.cpp).
#pragma once
#include <cstdint>

#include "frame_gen.h"

// Classes of the z pass: static, warped, kept, needle, far background (warped).
enum { RP_STATIC = 0, RP_WARP = 1, RP_KEEP = 2, RP_NEEDLE = 3, RP_FAR = 4 };
enum { RP_VERTEX_FLOATS = 5 };

// The pair being reprojected: the newer list (the fit's source, whose vertex records are marks),
// the other list (may be null), the fit, and per view its estimate (centre x, centre y, scale,
// valid) and whether its box is big (at least 0.15 of the largest).
struct RpPair {
    const FgList *newer, *other;
    const FgFit *fit;
    const FgMark *marks;
    float x_off;
    float est[4][4];
    int big[4];
    float largest;
};

void rp_estimates(RpPair &p);
// The newer list's z-pass vertices (the needles marked first) and its static overlays, then
// those of the other list; 0 when an array cannot grow. *count: vertices.
int rp_build_primary(RpPair &p, uint32_t *count);
// The other list's z-pass vertices against the newer list's vertex records; 0 when the table
// or the array cannot grow.
int rp_build_secondary(RpPair &p, uint32_t *count);
// Two static triangles over the rectangle (z-target pixels); 0 when the array cannot grow.
int rp_push_quad(uint32_t *count, float x0, float y0, float x1, float y1);
int rp_float_cmp(const void *a, const void *b);   // ascending floats
int rp_vm_cmp(const void *a, const void *b);      // source-key entries by key, unsigned
const float *rp_vertices(void);
float rp_pz_scale(const FgList &l);
float rp_last_pz_scale(void);
void rp_zpass_free(void);
