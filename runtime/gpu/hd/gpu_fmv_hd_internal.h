// The parts of HD movie frames that the module's tests, benchmark and fuzz target reach: the
// index reader, the signature of a picture and the byte distance.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint64_t kFmvHdMaxFile = 0x4000000;   // 64 MiB: a larger file is unreadable
constexpr size_t kFmvHdHeaderV2 = 56, kFmvHdHeaderV3 = 64;

struct FmvHdIndex {
    uint8_t header[64];   // as read (version 2: the last 8 bytes zero)
    bool v3 = false;
    uint32_t frames = 0, grid_w = 0, grid_h = 0, hd_per_src = 0, rate_num = 0, rate_den = 0;
    uint32_t sample_w = 0, sample_h = 0, ref_w = 0, ref_h = 0;
    int32_t left = 0, top = 0, first_lba = 0, last_lba = 0;
    std::vector<uint8_t> signatures;   // frames x grid_h x grid_w
    std::vector<int32_t> lbas;         // version 3: each frame's first delivered LBA
};

// 1 with *out filled when the bytes are an index this build accepts ("FMVHD002" only with
// legacy set) and its tables fit in room bytes; 0 otherwise.
int fmv_hd_parse_index(const uint8_t *data, size_t size, bool legacy, uint64_t room, FmvHdIndex *out);

// The mean-luma grid of a picture for a movie at vertical offset dy (reference rows), from the
// picture's luma bytes (`width` to a row, `active` columns used): 0 when the offset does not fit.
int fmv_hd_signature(const FmvHdIndex &movie, const uint8_t *luma, int width, int active, int height, int dy,
                     uint8_t *out);

// The stored frame of lo..hi nearest to sig (the first of equals), skipping version-3 frames
// whose sector range does not hold delivered_lba: its number and *dist, or -1.
int fmv_hd_closest(const FmvHdIndex &movie, const uint8_t *sig, int lo, int hi, int32_t delivered_lba, uint32_t *dist);

// The sum of absolute differences of n bytes: vectorised, and the plain loop it must equal.
uint32_t fmv_hd_sad(const uint8_t *a, const uint8_t *b, size_t n);
uint32_t fmv_hd_sad_scalar(const uint8_t *a, const uint8_t *b, size_t n);
