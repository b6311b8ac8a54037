// The native text catalogue: translated messages by id from a JSON catalogue, their encoding
// into the game's own 16-bit glyph-code stream with word wrap and line and page breaks, and
// accented glyphs composed into the game's 4-bit font atlas. An offered interface: plain
// functions on the caller's values, no shared state; each value used by one thread at a time.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace PSXZorvekV4 {

struct NativeTextEntry {
    std::string id;
    std::string original;
    std::string translation;
    std::string source_sha256;   // 64 lower-case hex digits
};

class NativeTextCatalog {
public:
    // Schema 1 in the selected language (any when empty); replaced only on success, empty after
    // a failure, with the reason in error.
    bool load(const std::string &json, const std::string &language, std::string &error);
    const NativeTextEntry *find(const std::string &id) const;
    size_t size() const { return entries_.size(); }

private:
    std::map<std::string, NativeTextEntry> entries_;
};

struct NativeTextLayout {
    uint32_t line_width;       // glyphs per line, 1..1024
    uint32_t lines_per_page;   // 1..128
    uint16_t space_code;
    uint16_t line_break_bits;  // OR-ed into the last code of a line
    uint16_t page_break_bits;  // ... of a page
    uint16_t end_bits;         // ... of the message
    uint16_t code_bits_a;      // OR-ed into every code
    uint16_t code_bits_b;
};

// 4 bits a pixel, the even pixel in the low nibble, rows of width pixels; cells numbered row by row.
struct NativeFontAtlas {
    uint32_t width;
    uint32_t height;
    uint32_t cell_width;
    uint32_t cell_height;
    std::vector<uint8_t> pixels;   // width * height / 2 bytes
};

enum NativeGlyphMark : uint32_t {
    NATIVE_MARK_ACUTE = 0,
    NATIVE_MARK_TILDE = 1,
    NATIVE_MARK_DIAERESIS = 2,   // and any value above 6
    NATIVE_MARK_INVERTED = 3,    // the glyph turned by 180 degrees
    NATIVE_MARK_GRAVE = 4,
    NATIVE_MARK_CIRCUMFLEX = 5,
    NATIVE_MARK_CEDILLA = 6,
};

// Strict UTF-8 to code points.
bool native_text_utf8(const std::string &text, std::vector<uint32_t> &out, std::string &error);
// The message as glyph codes; out is replaced only on success.
bool native_text_encode(const std::string &message, const std::map<uint32_t, uint16_t> &glyphs,
                        const NativeTextLayout &layout, std::vector<uint16_t> &out, std::string &error);
// The source cell copied into the blank destination cell with the mark drawn (the first
// clear_rows rows of the copy blanked first); the atlas is unchanged on failure.
bool native_font_compose(NativeFontAtlas &atlas, uint16_t source, uint16_t destination, NativeGlyphMark mark,
                         std::string &error, uint32_t clear_rows);

}  // namespace PSXZorvekV4
