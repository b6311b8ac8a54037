// Display colour tables and the screen kind the displayed-pixel readers use.
#include "gpu_display_colour.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gpu.h"
#include "gpu_internal.h"

namespace {
// All four sets end in the same white point, so converting from one to another keeps white neutral
// and shifts only the colours.
const double kSrgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const double kDisplayP3[8] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
const double kCrtPrimaries[8] = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
const double kTrinitronPrimaries[8] = {0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329};

// peak scales the linear light before conversion; lift is the light left at black, added after it.
struct ScreenModel {
    const double *primaries;
    double gamma, peak, lift;
};

// Kind 3 has fixed values and ignores s. For the others s moves gamma from 2.4 at 0 to 2.8 at 1
// and above; a negative s picks the default, which gives composite 2.4 + 0.4 * 0.25 = 2.5.
ScreenModel model_of(int kind, double s) {
    if (kind == 3) return {kTrinitronPrimaries, 2.35, 0.95, 0.002};
    if (s < 0) s = kind == 2 ? 0.25 : 0.0;
    const double gamma = 2.4 + 0.4 * (s < 1 ? s : 1);
    return kind == 2 ? ScreenModel{kCrtPrimaries, gamma, 0.9, 0.012} : ScreenModel{kCrtPrimaries, gamma, 0.92, 0.004};
}

uint8_t encode_srgb(double v) {
    // Small and negative values take the linear branch, so pow does not see a negative base.
    // Linear 0.5 encodes to about 0.735 and, rounded, to 188.
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    if (v < 0) return 0;
    return (uint8_t)((v < 1 ? v : 1) * 255 + 0.5);
}

uint32_t s_screen_kind_cfg;
// Needed beside the pointer, because a null table is also the settled result for raw colours.
int s_screen_lut_init;
uint32_t s_screen_lut_generation;
ColorLut *s_screen_lut;

void rebuild_screen_lut(void) {
    // Set before any early return, so a raw kind or a failed allocation is not tried again for
    // each pixel.
    s_screen_lut_init = 1;
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int kind = (int)s_screen_kind_cfg;
    // A recognised name in the environment overrides the configured kind; a missing or unknown one
    // leaves it as it is.
    screen_kind_from_name(getenv("PSX_SCREEN"), &kind);   // read at every rebuild
    if (kind == 0) return;
    const ColorLutParams p{kind, -1.0, 0};
    s_screen_lut = color_lut_create(&p);
    if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = nullptr;
    }
}
}  // namespace

void rgb_to_xyz(const double c[8], double out[3][3]) {
    // Each column is a primary's XYZ at unit luminance, found by dividing through by y, so no y
    // may be 0.
    double p[3][3];
    for (int k = 0; k < 3; k++) {
        const double x = c[2 * k], y = c[2 * k + 1];
        p[0][k] = x / y;
        p[1][k] = 1.0;
        p[2][k] = (1 - x - y) / y;
    }
    const double xw = c[6], yw = c[7];
    const double white[3] = {xw / yw, 1.0, (1 - xw - yw) / yw};
    double inv[3][3];
    // Solving p * scale = white makes RGB (1, 1, 1) land exactly on the white point. If the
    // primaries have no inverse, the factors stay 1.
    double scale[3] = {1, 1, 1};
    if (mat_inverse(p, inv))
        for (int i = 0; i < 3; i++) scale[i] = inv[i][0] * white[0] + inv[i][1] * white[1] + inv[i][2] * white[2];
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) out[r][k] = p[r][k] * scale[k];
}

// out must not be the same array as m, since elements of m are still read after the first results
// are stored. A singular matrix leaves out untouched.
bool mat_inverse(const double m[3][3], double out[3][3]) {
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0) return false;
    out[0][0] = c00 / det;
    out[1][0] = c01 / det;
    out[2][0] = c02 / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return true;
}

bool screen_kind_from_name(const char *name, int *kind) {
    static const char *const kNames[4] = {"raw", "crt", "composite", "trinitron"};
    if (!name || !kind) return false;
    for (int i = 0; i < 4; i++)
        if (std::strcmp(name, kNames[i]) == 0) {
            *kind = i;
            return true;
        }
    return false;
}

ColorLut *color_lut_create(const ColorLutParams *p) {
    ColorLut *t = new (std::nothrow) ColorLut;
    if (!t) return nullptr;
    // A null p or a kind outside 1 to 3 still yields a usable table, one that only widens the
    // channels.
    if (!p || p->kind <= 0 || p->kind > 3) {
        for (uint32_t i = 0; i < 32768; i++)
            for (int ch = 0; ch < 3; ch++) {
                const uint32_t c = (i >> (5 * ch)) & 31;
                // The top bits are repeated at the bottom so the range is filled: 31 becomes 255,
                // and 16 becomes 128 | 4 = 132.
                t->rgb[3 * i + ch] = (uint8_t)(c << 3 | c >> 2);
            }
        t->passthrough = 1;
        return t;
    }
    const ScreenModel m = model_of(p->kind, p->strength);
    double src[3][3], dst[3][3], dst_inv[3][3], conv[3][3];
    rgb_to_xyz(m.primaries, src);
    rgb_to_xyz(p->target == 1 ? kDisplayP3 : kSrgb, dst);
    if (!mat_inverse(dst, dst_inv)) std::memset(dst_inv, 0, sizeof dst_inv);
    // Goes from screen RGB to XYZ and on to target RGB in one matrix.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            conv[r][c] = dst_inv[r][0] * src[0][c] + dst_inv[r][1] * src[1][c] + dst_inv[r][2] * src[2][c];
    // A channel has just 32 levels, so the power curve is worked out 32 times here and looked up
    // for each of the 32768 colours.
    double linear[32];
    for (int c = 0; c < 32; c++) {
        const double l = std::pow(c / 31.0, m.gamma) * m.peak;
        linear[c] = l < 1 ? l : 1;
    }
    for (uint32_t i = 0; i < 32768; i++) {
        const double in[3] = {linear[i & 31], linear[(i >> 5) & 31], linear[(i >> 10) & 31]};
        for (int r = 0; r < 3; r++) {
            double v = conv[r][0] * in[0] + conv[r][1] * in[1] + conv[r][2] * in[2];
            // Colours outside the target's range come out below 0 or above 1 and are clipped per
            // channel before the black level is added.
            v = v < 0 ? 0 : v > 1 ? 1 : v;
            // Maps 0 to lift and keeps 1 at 1. For composite, black becomes linear 0.012, which
            // encodes to 29 instead of 0.
            t->rgb[3 * i + r] = encode_srgb(v * (1 - m.lift) + m.lift);
        }
    }
    t->passthrough = 0;
    return t;
}

void color_lut_destroy(ColorLut *t) { delete t; }
int color_lut_is_passthrough(const ColorLut *t) { return t ? t->passthrough : 0; }

void color_lut_map555(const ColorLut *t, uint32_t colour, uint8_t *r, uint8_t *g, uint8_t *b) {
    // Bit 15 is not part of the colour and is masked off, which also bounds the index. The table
    // and all three outputs must be non-null.
    const uint8_t *e = t->rgb + 3 * (colour & 0x7FFF);
    *r = e[0];
    *g = e[1];
    *b = e[2];
}

void gpu_set_screen_kind(uint32_t kind) {
    if (kind >= 4) kind = 0;
    // Setting the same kind again changes nothing. A real change only marks the table stale, for
    // the next lookup to rebuild, and raises the generation so that holders of mapped pixels can
    // tell.
    if (kind == s_screen_kind_cfg) return;
    s_screen_kind_cfg = kind;
    s_screen_lut_init = 0;
    s_screen_lut_generation++;
}

uint32_t gpu_screen_map_generation(void) { return s_screen_lut_generation; }

bool gpu_screen_map555(uint16_t pixel, uint8_t *r, uint8_t *g, uint8_t *b) {
    if (!s_screen_lut_init) rebuild_screen_lut();
    // False leaves r, g and b unwritten; the caller then has to convert the pixel itself.
    if (!s_screen_lut) return false;
    color_lut_map555(s_screen_lut, pixel, r, g, b);
    return true;
}
