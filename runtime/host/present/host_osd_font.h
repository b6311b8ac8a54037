// The built-in 8 x 8 font for 0x20..0x7F: eight bytes per glyph, one per row from the top,
// bit 0 of each byte the leftmost pixel.
#pragma once
#include <cstdint>

extern const uint8_t FONT8X8[96][8];

// The glyph of a character (a Unicode code point): the printable ASCII ones of FONT8X8 and the
// few others the program's messages use; null when the font has none.
const uint8_t *host_osd_glyph(uint32_t code_point);
