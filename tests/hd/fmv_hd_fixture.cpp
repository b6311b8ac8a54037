/*
 * Builds HD movie folders and matching test pictures from one deterministic cell hash, so a test
 * can predict which frame a lookup should find. The hash fills a signature per frame, the
 * signatures go into the index bytes, and the movie writer stores those beside one-colour PNGs.
 * The picture builder runs the other way, spreading a signature over pixels.
 */
#include "fmv_hd_fixture.h"

#include <cstdio>

#include "hd_test_images.h"

namespace {
void put32(std::string &s, uint32_t v) {
    // Low byte first, whatever the host's byte order: 0x0102 becomes 02 01 00 00.
    for (int i = 0; i < 4; i++) s += (char)(v >> (8 * i) & 255);
}
}  // namespace

// A hash of the cell's place: two frames lie about 85 apart on average, never under 27.
uint8_t fmv_hd_test_cell(uint32_t k, uint32_t i, uint32_t j) {
    // Places stay distinct while i and j are below 64; the + 1 keeps cell (0, 0) of frame 0 from
    // hashing to 0.
    uint32_t x = (k * 4096 + j * 64 + i + 1) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (uint8_t)x;
}

std::vector<uint8_t> fmv_hd_test_signature(uint32_t k, uint32_t grid_w, uint32_t grid_h) {
    std::vector<uint8_t> s;
    for (uint32_t j = 0; j < grid_h; j++)
        for (uint32_t i = 0; i < grid_w; i++) s.push_back(fmv_hd_test_cell(k, i, j));
    return s;
}

std::string fmv_hd_test_index(const FmvHdTestMovie &m) {
    std::string s = m.version == 3 ? "FMVHD003" : "FMVHD002";
    for (uint32_t v : {m.frames, m.grid_w, m.grid_h, m.hd_per_src, m.rate_num, m.rate_den, m.sample_w, m.sample_h, m.ref_w,
                       m.ref_h, (uint32_t)m.left, (uint32_t)m.top})
        put32(s, v);
    // These two words lengthen the header from 56 bytes to 64.
    if (m.version == 3) put32(s, (uint32_t)m.first_lba), put32(s, (uint32_t)m.last_lba);
    if (!m.signatures.empty()) {
        // Copied without a size check, so the caller must supply frames * grid_h * grid_w bytes.
        s.append(m.signatures.begin(), m.signatures.end());
    } else {
        for (uint32_t k = 0; k < m.frames; k++) {
            const auto sig = fmv_hd_test_signature(k, m.grid_w, m.grid_h);
            s.append(sig.begin(), sig.end());
        }
    }
    // A non-empty lbas needs at least one entry per frame.
    if (m.version == 3)
        for (uint32_t k = 0; k < m.frames; k++) put32(s, m.lbas.empty() ? k : (uint32_t)m.lbas[k]);
    return s;
}

// Red holds the low byte of n and green the next, so colours differ for n from 0 to 65535: 300
// gives 0xFF2C015A.
uint32_t fmv_hd_test_colour(int n) { return 0xFF000000u | (uint32_t)(n & 255) << 16 | (uint32_t)(n >> 8 & 255) << 8 | 0x5A; }

void fmv_hd_test_write_movie(const std::filesystem::path &dir, const FmvHdTestMovie &m, const std::vector<int> &hd_frames,
                             uint32_t width, uint32_t height) {
    hd_test_write_file(dir / "index.bin", fmv_hd_test_index(m));
    for (int n : hd_frames) {
        HdTestImage img;
        img.width = width, img.height = height;
        const uint32_t c = fmv_hd_test_colour(n);
        for (uint32_t p = 0; p < width * height; p++) {
            img.rgba.push_back((uint8_t)(c >> 16)), img.rgba.push_back((uint8_t)(c >> 8));
            img.rgba.push_back((uint8_t)c), img.rgba.push_back(255);
        }
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", n);
        hd_test_write_file(dir / "frames" / name, hd_test_png(img));
    }
}

std::vector<uint32_t> fmv_hd_test_picture(const std::vector<uint8_t> &signature, uint32_t grid_w, uint32_t grid_h,
                                          int width, int height) {
    // The cells as the signature cuts them: cell i spans i * width / grid_w up to the next one.
    const auto cell_of = [](int p, int size, uint32_t grid) {
        // Rounding makes p * grid / size wrong here: with 240 rows in 9 cells, cell 1 starts at
        // row 26, yet 26 * 9 / 240 gives 0.
        uint32_t c = 0;
        while (c + 1 < grid && (int64_t)(c + 1) * size / grid <= p) c++;
        return c;
    };
    std::vector<uint32_t> px((size_t)width * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint32_t i = cell_of(x, width, grid_w), j = cell_of(y, height, grid_h);
            const uint32_t v = signature[j * grid_w + i];
            px[(size_t)y * width + x] = 0xFF000000u | v << 16 | v << 8 | v;
        }
    return px;
}
