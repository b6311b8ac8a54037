// The flash guard's kernels: a scalar form, and an SSE2 form where the target has it (the scalar
// form is its oracle in the tests). Rows hold `count` 32-bit pixels; the samples are bytes
// 0..2 of every fourth pixel, from pixel 0, of every second row, from row 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct FlashKernels {
    // Adds the frame's samples to sums[0..2].
    void (*sample_frame)(const uint8_t *base, int width, int height, size_t stride, uint64_t sums[3]);
    // Bytes 0..2: held + ((row - held) * gain >> 8) into both; byte 3 of held from row. With
    // sums, the row's samples of the result are added to them (the result measured in the same
    // pass).
    void (*damp_row)(uint8_t *row, uint8_t *held, size_t count, int32_t gain, uint64_t *sums);
};

void flash_sample_frame_scalar(const uint8_t *base, int width, int height, size_t stride, uint64_t sums[3]);
void flash_damp_row_scalar(uint8_t *row, uint8_t *held, size_t count, int32_t gain, uint64_t *sums);

#if defined(__SSE2__)
#define PSX_FLASH_KERNELS_SSE2 1
void flash_sample_frame_sse2(const uint8_t *base, int width, int height, size_t stride, uint64_t sums[3]);
void flash_damp_row_sse2(uint8_t *row, uint8_t *held, size_t count, int32_t gain, uint64_t *sums);
#endif

// The SSE2 form when `vector` is set and the target has it, else the scalar form.
const FlashKernels &flash_kernels(bool vector);

// The channel averages from the frame's sample sums (integer division, rounding down).
void flash_averages_from_sums(const uint64_t sums[3], int width, int height, int32_t out[3]);
// The frame's channel averages: the averages of its samples.
void flash_channel_averages(const FlashKernels &k, const uint8_t *base, int width, int height, size_t stride,
                            int32_t out[3]);
