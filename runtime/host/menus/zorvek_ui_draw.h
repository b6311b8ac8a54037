// Drawing primitives of the menu image: filled and blended rectangles, frames and bitmap text,
// each clipped to the image. Pixels are 0xAARRGGBB; every pixel written gets alpha 0xFF.
#pragma once
#include <cstddef>
#include <cstdint>

struct ZorvekCanvas {
    uint32_t *pixels;
    int width, height;
    size_t stride_words;   // row to row, in pixels
};

// A filled rectangle: alpha 255 writes rgb, below it each channel becomes
// (colour x alpha + old x (255 - alpha)) / 255, truncated; alpha 0 leaves the image as it was.
void zorvek_ui_rect(const ZorvekCanvas &c, int x, int y, int w, int h, uint32_t rgb, int alpha);
// An opaque frame of the given thickness lying inside the rectangle's edges.
void zorvek_ui_outline(const ZorvekCanvas &c, int x, int y, int w, int h, int thickness, uint32_t rgb);
// Text from (x, y) at scale s (advance 6s), stopping before a glyph that would pass right;
// bytes of 128 and above are skipped without advancing.
void zorvek_ui_text(const ZorvekCanvas &c, int x, int y, const char *text, uint32_t rgb, int right, int s);
// The same for the first n bytes (or up to the end of the text).
void zorvek_ui_text_n(const ZorvekCanvas &c, int x, int y, const char *text, size_t n, uint32_t rgb, int right, int s);
// 6s per byte below 128, of the whole text or its first n bytes.
int zorvek_ui_text_width(const char *text, int s);
int zorvek_ui_text_width_n(const char *text, size_t n, int s);
