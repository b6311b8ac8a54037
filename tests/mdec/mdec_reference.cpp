// The tests' own MDEC model (see mdec_reference.h).
#include "mdec_reference.h"

#include <algorithm>
#include <array>

namespace mdec_ref {
namespace {

// Row-major 8x8 positions visited by the transposed zigzag scan: the JPEG order walks the
// anti-diagonals alternately; transposing swaps row and column.
std::array<int, 64> scan_order() {
    std::array<int, 64> order{};
    int k = 0;
    for (int s = 0; s < 15; s++) {
        for (int i = 0; i <= s; i++) {
            int row = (s % 2 == 0) ? s - i : i;   // JPEG: even diagonals go up-right
            int col = s - row;
            if (row > 7 || col > 7) continue;
            order[k++] = col * 8 + row;           // transposed
        }
    }
    return order;
}

int64_t floor_shift(int64_t v, int s) { return v >= 0 ? v >> s : -((-v + (1ll << s) - 1) >> s); }
int64_t clampv(int64_t v, int64_t lo, int64_t hi) { return std::min(hi, std::max(lo, v)); }
int64_t signed_bits(int64_t v, int bits) {
    int64_t m = 1ll << bits, low = ((v % m) + m) % m;
    return low >= m / 2 ? low - m : low;
}

struct Reader {
    const std::vector<uint16_t> &h;
    size_t at = 0;
    bool more() const { return at < h.size(); }
};

int64_t scaled(int64_t a, int64_t m) {
    int64_t adj = a < 0 ? 8 : (a > 0 ? -8 : 0);
    return m != 0 ? floor_shift(a * m, 3) * 16 + adj : a * 32;
}

// Run-length block into coefficient matrix c (row-major); false when no halfword starts it
// (filler before a block is passed over, so filler at the end starts none).
bool read_block(Reader &r, const uint8_t *q, int64_t c[64]) {
    static const std::array<int, 64> order = scan_order();
    while (r.more() && r.h[r.at] == 0xFE00) r.at++;
    if (!r.more()) return false;
    uint16_t dc = r.h[r.at++];
    for (int i = 0; i < 64; i++) c[i] = 0;
    int64_t qscale = dc >> 10, a = signed_bits(dc & 0x3FF, 10);
    int64_t adj = a < 0 ? 8 : (a > 0 ? -8 : 0);
    // Quantiser 0: the raw mode of the public documentation, values times 2 (in these units
    // 32) and the coefficients in row order, not zigzag.
    const bool raw = qscale == 0;
    c[0] = clampv(q[0] && !raw ? a * q[0] * 16 + adj : a * 32, -16384, 16383);
    int pos = 0;
    while (r.more() && pos != 63) {
        uint16_t v = r.h[r.at++];
        if (v == 0xFE00) break;
        pos += (v >> 10) + 1;
        if (pos > 63) break;
        const int at = raw ? (pos % 8) * 8 + pos / 8 : order[pos];
        c[at] = clampv(scaled(signed_bits(v & 0x3FF, 10), (int64_t)q[pos] * qscale), -16384, 16383);
    }
    return true;
}

// Stored scale table: entry (row i%8, column i/8) holds received value i divided by 8.
int64_t stored_scale(const Tables &t, int row, int col) { return floor_shift(t.scale_rows[col * 8 + row], 3); }

int64_t wrap32(int64_t v) { return signed_bits(v, 32); }

void idct(const Tables &t, const int64_t c[64], int out[64]) {
    int64_t mid[8][8];   // mid[x][r]
    for (int r = 0; r < 8; r++) {
        bool empty = std::all_of(c + r * 8, c + r * 8 + 8, [](int64_t v) { return v == 0; });
        for (int x = 0; x < 8; x++) {
            int64_t sum = 0;
            for (int n = 0; n < 8; n++) sum += c[r * 8 + n] * stored_scale(t, x, n);
            mid[x][r] = empty ? 0 : signed_bits(floor_shift(wrap32(wrap32(sum) + 0x4000), 15), 16);
        }
    }
    for (int x = 0; x < 8; x++) {
        bool empty = std::all_of(mid[x], mid[x] + 8, [](int64_t v) { return v == 0; });
        for (int y = 0; y < 8; y++) {
            int64_t sum = 0;
            for (int r = 0; r < 8; r++) sum += mid[x][r] * stored_scale(t, y, r);
            int64_t v = signed_bits(floor_shift(wrap32(wrap32(sum) + 0x4000), 15), 9);
            out[x * 8 + y] = empty ? 0 : (int)clampv(v, -128, 127);
        }
    }
}

uint8_t byte_of(int v, bool is_signed) { return (uint8_t)(is_signed ? (v & 0xFF) : v + 128); }

}  // namespace

void colour(int y, int cr, int cb, int rgb[3]) {
    int64_t r = floor_shift(359ll * cr + 128, 8);
    int64_t g_cb = -88ll * cb, g_cr = -183ll * cr;
    g_cb -= ((g_cb % 32) + 32) % 32;   // low 5 bits cleared
    g_cr -= ((g_cr % 8) + 8) % 8;      // low 3 bits cleared
    int64_t g = floor_shift(g_cb + g_cr + 128, 8);
    int64_t b = floor_shift(454ll * cb + 128, 8);
    rgb[0] = (int)clampv(signed_bits(y + r, 9), -128, 127);
    rgb[1] = (int)clampv(signed_bits(y + g, 9), -128, 127);
    rgb[2] = (int)clampv(signed_bits(y + b, 9), -128, 127);
}

uint16_t colour15(int y, int cr, int cb, bool is_signed, bool bit15) {
    int rgb[3];
    colour(y, cr, cb, rgb);
    unsigned px = 0;
    for (int i = 0; i < 3; i++) {
        int unsigned_byte = rgb[i] + 128;
        int field = std::min(31, (unsigned_byte + 4) / 8);
        if (is_signed) field ^= 0x10;
        px |= (unsigned)field << (5 * i);
    }
    return (uint16_t)(px | (bit15 ? 0x8000 : 0));
}

Decoded decode(const Tables &t, const std::vector<uint16_t> &halfwords, int depth, bool is_signed, bool bit15) {
    Decoded d;
    Reader r{halfwords};
    int64_t c[64];
    if (depth < 2) {
        while (read_block(r, t.quant_y, c)) {
            int px[64];
            idct(t, c, px);
            d.blocks++;
            d.units++;
            if (depth == 1) {
                for (int v : px) d.bytes.push_back(byte_of(v, is_signed));
            } else {
                for (int i = 0; i < 64; i += 2)
                    d.bytes.push_back((uint8_t)((byte_of(px[i], is_signed) >> 4) | ((byte_of(px[i + 1], is_signed) >> 4) << 4)));
            }
        }
        d.result = 1;
        d.consumed = (uint32_t)r.at;
        return d;
    }
    d.result = 1;
    while (r.more()) {
        int blk[6][64];   // Cr, Cb, Y1, Y2, Y3, Y4
        int got = 0;
        for (; got < 6; got++) {
            if (!read_block(r, got < 2 ? t.quant_c : t.quant_y, c)) break;
            idct(t, c, blk[got]);
            d.blocks++;
        }
        if (got > 0 && got < 6) d.result = 2 + got;
        if (got < 6) break;
        d.units++;
        for (int i = 0; i < 16; i++)
            for (int j = 0; j < 16; j++) {
                int yb = 2 + (i >= 8 ? 2 : 0) + (j >= 8 ? 1 : 0);
                int y = blk[yb][(i % 8) * 8 + (j % 8)];
                int cr = blk[0][(i / 2) * 8 + j / 2], cb = blk[1][(i / 2) * 8 + j / 2];
                if (depth == 2) {
                    int rgb[3];
                    colour(y, cr, cb, rgb);
                    for (int k = 0; k < 3; k++) d.bytes.push_back(byte_of(rgb[k], is_signed));
                } else {
                    uint16_t px = colour15(y, cr, cb, is_signed, bit15);
                    d.bytes.push_back((uint8_t)px);
                    d.bytes.push_back((uint8_t)(px >> 8));
                }
            }
    }
    d.consumed = (uint32_t)r.at;
    return d;
}

}  // namespace mdec_ref
