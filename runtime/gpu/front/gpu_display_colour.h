// Display colour tables: each of the 32768 console colours mapped to 8-bit sRGB through a
// model of a television's transfer curve, primaries and black level.
#pragma once
#include <cstdint>

struct ColorLutParams {
    int32_t kind;       // 0 raw, 1 crt, 2 composite, 3 trinitron
    double strength;    // negative: the kind's default
    int32_t target;     // 1 Display P3, anything else sRGB
};

// 32768 RGB entries indexed by the 15-bit colour, then a flag byte (1 = pass-through table).
struct ColorLut {
    uint8_t rgb[32768 * 3];
    uint8_t passthrough;
};
static_assert(sizeof(ColorLut) == 98305);

// "raw", "crt", "composite", "trinitron" (exact, case-sensitive); false leaves kind untouched.
bool screen_kind_from_name(const char *name, int *kind);
ColorLut *color_lut_create(const ColorLutParams *p);   // null when memory runs out
void color_lut_destroy(ColorLut *t);
int color_lut_is_passthrough(const ColorLut *t);
void color_lut_map555(const ColorLut *t, uint32_t colour, uint8_t *r, uint8_t *g, uint8_t *b);

// The RGB-to-XYZ matrix of a colour space given as R x, R y, G x, G y, B x, B y, white x, y.
void rgb_to_xyz(const double chroma[8], double out[3][3]);
// 3 x 3 inverse by cofactors; false when the matrix is singular.
bool mat_inverse(const double m[3][3], double out[3][3]);
