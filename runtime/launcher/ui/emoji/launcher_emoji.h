// Colour emoji in the launcher's text: the scanner that finds emoji sequences in UTF-8, the
// picture sources (the colour emoji font through HarfBuzz and FreeType, and the optional flag
// sheet), and the sprite cache that turns each sequence into one private-use character of the
// main font (U+F0000 + sprite index) whose glyph is the sequence's picture. Launcher
// (user-interface) thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct ImGuiInputTextCallbackData;

// One picture: width x height straight-alpha RGBA pixels, rows top to bottom, owned until
// zorvek_emoji_free.
struct EmojiImage {
    int32_t width, height;
    uint8_t *pixels;
};

enum {
    ZORVEK_EMOJI_SPRITE_BASE = 0xF0000,   // sprite i is U+F0000 + i
    ZORVEK_EMOJI_SPRITE_MAX = 1024,
    ZORVEK_EMOJI_SPRITE_BYTES = 0x7FFFFF,  // no new sprite once the pixels pass 8 MiB - 1
    ZORVEK_EMOJI_MAX_SIDE = 1024,          // pixels per side of one picture
};

// One character of text at s (len bytes, len > 0): its code point and byte length; anything
// that is not well-formed UTF-8 is U+FFFD of one byte.
uint32_t utf8_decode(const char *s, size_t len, int *bytes);
// 1 and the first emoji sequence at or after start (offset and length in bytes), else 0.
int zorvek_emoji_scan(const char *text, size_t len, size_t start, size_t *out_offset, size_t *out_len);

// A picture of one sequence at a pixel height: the flag sheet for a flag it has, else the colour
// emoji font. out is zeroed first; 0 without a picture.
int zorvek_emoji_render(const char *seq, size_t len, int px, EmojiImage *out);
void zorvek_emoji_free(EmojiImage *img);
// The back end probe (U+1F600 at 16 pixels, once per process): "freetype" when the colour emoji
// font renders, else "none".
bool zorvek_emoji_backend_available(void);
const char *zorvek_emoji_backend_name(void);
// The colour emoji font through HarfBuzz and FreeType: one picture of px rows (1..1024, as wide as
// the shaped sequence), 0 when the font is missing or lacks a glyph of the sequence.
int zorvek_emoji_render_freetype(const char *seq, size_t len, int px, EmojiImage *out);
const char *zorvek_emoji_freetype_name(void);
// The font file the renderer opens (Debian's fonts-noto-color-emoji by default); a new path
// closes the old face and runs the probe again.
void zorvek_emoji_set_font_path(const char *path);
// Forgets the probe's answer, so the next call probes again.
void zorvek_emoji_probe_reset(void);

// The flag sheet: a 26 x 26 grid of flag cells, row by first letter, column by second.
int zorvek_emoji_flags_load(const char *path);
bool zorvek_emoji_flags_available(void);
bool zorvek_emoji_flags_has(char a, char b);
// 1 when seq is exactly two regional indicators, with their letters (each output optional).
int zorvek_emoji_flags_code(const char *seq, size_t len, char *a, char *b);
int zorvek_emoji_flags_render(char a, char b, int px, EmojiImage *out);
// Forgets the sheet (tests).
void zorvek_emoji_flags_unload(void);

// One cached sequence and its picture (ok: rendering succeeded; a failed one is not tried again).
struct EmojiSprite {
    char seq[64];
    uint32_t codepoint;
    int32_t width, height;
    uint8_t *pixels;
    bool ok;
};

// The display form of a stored text: every emoji sequence with a rendered sprite becomes the
// sprite's code point (new sequences are rendered once, within the caps). Always terminated.
void emoji_display(const char *text, char *out, size_t size);
// The stored form of a display text: sprite code points back to their sequences (at most
// size - 1 bytes, a piece that does not fit is left out).
void emoji_restore(const char *text, char *out, size_t size);
// Text-field edit callback: keeps the field in display form with the cursor after the same text.
int emoji_input_callback(ImGuiInputTextCallbackData *data);
// Text from the network loses every code point of U+F0000..U+FFFFD (in place), so that a peer
// can neither show nor expand one of our sprites.
void emoji_strip_private(char *text);

// The sprite registry for the font set-up.
int emoji_sprite_count(void);
EmojiSprite *emoji_sprite(int index);
// Sets the pixel size of the sprites; a new size renders every sprite again in registry order
// within the byte budget.
void emoji_set_pixel_size(int px);
size_t emoji_sprite_bytes(void);
// A sprite was rendered since the fonts last took the set.
bool emoji_atlas_dirty(void);
void emoji_clear_atlas_dirty(void);
// Empties the cache and the pixel size (tests).
void emoji_sprites_reset(void);
