// The 8 x 8 upper-case font of the save-state overlays, and text drawn with it into an ARGB
// image. One glyph per character 32..90, a byte per row from the top, bit 0 the leftmost
// pixel; lower case is drawn upper case, any other character as '?'.
#pragma once
#include <cstdint>

extern const uint8_t FONT8[59][8];

// Draws text with its top-left at (x, y), each font pixel a scale x scale block, advancing
// 8 * scale per character. Set bits take color; clear bits and pixels outside the image are
// left alone.
void psx_font8_draw(uint32_t *image, int width, int height, int x, int y, const char *text, uint32_t color,
                    int scale = 1);
