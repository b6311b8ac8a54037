// The filters' per-row kernels: a scalar form, and an SSE2 form where the target has it (the
// scalar form is its oracle in the tests). Rows hold `count` 32-bit pixels.
#pragma once
#include <cstddef>
#include <cstdint>

// row = average(row, held); with keep_input held takes the unblended row.
void frame_blend_row_scalar(uint32_t *row, uint32_t *held, size_t count, bool keep_input);
// Bytes 0..2: held + ((row - held) * gain >> 8) into both; byte 3 of held from row.
void flash_damp_row_scalar(uint8_t *row, uint8_t *held, size_t count, int32_t gain);
// Averages of bytes 0..2 over every fourth pixel of every second row, from pixel 0 of row 0.
void flash_channel_averages(const uint8_t *base, int width, int height, size_t stride, int32_t out[3]);

#if defined(__SSE2__)
#define PSX_FRAME_KERNELS_SSE2 1
void frame_blend_row_sse2(uint32_t *row, uint32_t *held, size_t count, bool keep_input);
void flash_damp_row_sse2(uint8_t *row, uint8_t *held, size_t count, int32_t gain);
#endif

inline void frame_blend_row(uint32_t *row, uint32_t *held, size_t count, bool keep_input) {
#ifdef PSX_FRAME_KERNELS_SSE2
    frame_blend_row_sse2(row, held, count, keep_input);
#else
    frame_blend_row_scalar(row, held, count, keep_input);
#endif
}

inline void flash_damp_row(uint8_t *row, uint8_t *held, size_t count, int32_t gain) {
#ifdef PSX_FRAME_KERNELS_SSE2
    flash_damp_row_sse2(row, held, count, gain);
#else
    flash_damp_row_scalar(row, held, count, gain);
#endif
}
