// The menu image's built-in 5 x 7 font.
#pragma once
#include <cstdint>

// The glyph of code 32..95 (space blank; other codes: the question mark).
uint64_t zorvek_ui_font_table(int code);
// The glyph a text byte below 128 draws: a to z as A to Z, codes without a shape of their own
// (below 32, 96, 123..127 and a few symbols) as the question mark.
uint64_t zorvek_ui_glyph(unsigned char c);
