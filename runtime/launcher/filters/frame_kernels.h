// The frame blend's per-row kernel: a scalar form, and an SSE2 form where the target has it (the
// scalar form is its oracle in the tests). Rows hold `count` 32-bit pixels.
#pragma once
#include <cstddef>
#include <cstdint>

// row = average(row, held); with keep_input held takes the unblended row.
void frame_blend_row_scalar(uint32_t *row, uint32_t *held, size_t count, bool keep_input);

#if defined(__SSE2__)
#define PSX_FRAME_KERNELS_SSE2 1
void frame_blend_row_sse2(uint32_t *row, uint32_t *held, size_t count, bool keep_input);
#endif

inline void frame_blend_row(uint32_t *row, uint32_t *held, size_t count, bool keep_input) {
#ifdef PSX_FRAME_KERNELS_SSE2
    frame_blend_row_sse2(row, held, count, keep_input);
#else
    frame_blend_row_scalar(row, held, count, keep_input);
#endif
}
