// Reading "index.bin" of an HD movie, little-endian. Every field is checked before it sizes
// anything: the file is outside input.
#include "gpu_fmv_hd_internal.h"

#include <cstring>
#include <new>

namespace {

// Turns the raw bytes of a movie index into an FmvHdIndex, or refuses them as a whole. The two
// readers assemble integers byte by byte, so neither alignment nor host byte order matters. The
// parser checks the magic, the header fields, the table sizes and then the table order. It builds
// a local index and moves it to the caller last, so a refused file leaves *out as it was.
uint32_t u32_at(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
int32_t i32_at(const uint8_t *p) { return (int32_t)u32_at(p); }

}  // namespace

int fmv_hd_parse_index(const uint8_t *data, size_t size, bool legacy, uint64_t room, FmvHdIndex *out) {
    if (!data || !out || size < kFmvHdHeaderV2) return 0;
    const bool v3 = std::memcmp(data, "FMVHD003", 8) == 0;
    if (!v3 && !(legacy && std::memcmp(data, "FMVHD002", 8) == 0)) return 0;
    if (v3 && size < kFmvHdHeaderV3) return 0;
    FmvHdIndex ix;
    ix.v3 = v3;
    ix.frames = u32_at(data + 8), ix.grid_w = u32_at(data + 12), ix.grid_h = u32_at(data + 16);
    ix.hd_per_src = u32_at(data + 20), ix.rate_num = u32_at(data + 24), ix.rate_den = u32_at(data + 28);
    ix.sample_w = u32_at(data + 32), ix.sample_h = u32_at(data + 36), ix.ref_w = u32_at(data + 40), ix.ref_h = u32_at(data + 44);
    ix.left = i32_at(data + 48), ix.top = i32_at(data + 52);
    if (ix.frames < 1 || ix.grid_w < 1 || ix.grid_w > 64 || ix.grid_h < 1 || ix.grid_h > 64) return 0;
    // The 64-bit product cannot wrap, and its limit also keeps frames within int, which
    // fmv_hd_closest casts it to.
    if (ix.hd_per_src < 1 || ix.hd_per_src > 0x3FFFFFFF || (uint64_t)ix.frames * ix.hd_per_src > 0x7FFFFFDF) return 0;
    if (ix.sample_w > 8192 || ix.sample_h > 8192 || ix.ref_w > 8192 || ix.ref_h > 8192) return 0;
    // -1 is let through because fmv_hd_signature takes a negative left or top as "centre the
    // sample".
    if (ix.left < -1 || ix.left > 8192 || ix.top < -1 || ix.top > 8192) return 0;
    const size_t header = v3 ? kFmvHdHeaderV3 : kFmvHdHeaderV2;
    if (v3) {
        ix.first_lba = i32_at(data + 56), ix.last_lba = i32_at(data + 60);
        if (ix.first_lba < 0 || ix.last_lba < ix.first_lba) return 0;
    }
    const uint64_t sig_bytes = (uint64_t)ix.frames * ix.grid_w * ix.grid_h;
    const uint64_t table_bytes = v3 ? (uint64_t)ix.frames * 4 : 0;
    if (sig_bytes > kFmvHdMaxFile - header || sig_bytes + table_bytes > kFmvHdMaxFile - header) return 0;
    // Bytes after the tables are tolerated; room counts the tables without the header.
    if (size < header + sig_bytes + table_bytes || sig_bytes + table_bytes > room) return 0;
    const uint8_t *table = data + header + sig_bytes;
    int64_t previous = -1;
    for (uint32_t j = 0; v3 && j < ix.frames; j++) {
        const int32_t lba = i32_at(table + 4 * (size_t)j);
        // Strict ascent gives each frame a non-empty sector range in fmv_hd_closest; starting from
        // -1 lets the first entry be 0.
        if (lba < 0 || lba > 0x40000000 || lba <= previous) return 0;
        previous = lba;
    }
    try {
        ix.signatures.assign(data + header, data + header + sig_bytes);
        for (uint32_t j = 0; v3 && j < ix.frames; j++) ix.lbas.push_back(i32_at(table + 4 * (size_t)j));
    } catch (const std::bad_alloc &) {
        return 0;
    }
    std::memset(ix.header, 0, sizeof ix.header);
    std::memcpy(ix.header, data, header);
    *out = std::move(ix);
    return 1;
}
