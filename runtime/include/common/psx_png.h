// The project's PNG writer: 8-bit RGB or RGBA, one IDAT holding a zlib stream of stored deflate
// blocks (no compression library). Debug images and texture dumps both use it; callable from any
// thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// pixels: height rows of channels * width bytes, top to bottom; channels 3 (RGB) or 4 (RGBA).
// 1 unless the stream failed, the buffers could not be had or the arguments are unusable.
int png_write_channels(FILE *f, const uint8_t *pixels, uint32_t width, uint32_t height, uint32_t channels);
// The same image made row by row: row(ctx, y, out) fills channels * width bytes at out, and may
// store up to 4 bytes past them.
typedef void (*PngRowFn)(void *ctx, uint32_t y, uint8_t *out);
int png_write_rows(FILE *f, uint32_t width, uint32_t height, uint32_t channels, PngRowFn row, void *ctx);
// The Adler-32 of a zlib stream, continued over n bytes (start with 1).
uint32_t png_adler32(uint32_t adler, const uint8_t *p, size_t n);
