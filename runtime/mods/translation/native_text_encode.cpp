// A translated message as the game's text engine takes it: one 16-bit glyph code a character,
// words wrapped at the line width, the break and end bits OR-ed into the last code of a line,
// a page and the message.
#include <cstdio>

#include "native_text.h"

namespace PSXZorvekV4 {
namespace {

constexpr size_t kMaxCodes = 32768;
constexpr const char *kWordTooLong = "A translated word exceeds the native line width";
constexpr const char *kEndsEmpty = "Translation ends with an empty line/page";

bool is_break(uint32_t c) { return c == 10 || c == 12; }

// Counts code points up to the next space, break or end of text; 0 when one of these stands at
// from itself.
size_t word_length(const std::vector<uint32_t> &cps, size_t from) {
    size_t n = 0;
    while (from + n < cps.size() && cps[from + n] != 32 && !is_break(cps[from + n])) n++;
    return n;
}

}  // namespace

bool native_text_encode(const std::string &message, const std::map<uint32_t, uint16_t> &glyphs,
                        const NativeTextLayout &layout, std::vector<uint16_t> &out, std::string &error) {
    error.clear();
    if (layout.line_width == 0 || layout.line_width > 1024 || layout.lines_per_page < 1 || layout.lines_per_page > 128)
        return (error = "Invalid native text layout", false);
    std::vector<uint32_t> cps;
    if (!native_text_utf8(message, cps, error)) return false;
    if (cps.empty()) return (error = "Empty translated message", false);
    const uint16_t bits = layout.code_bits_a | layout.code_bits_b;
    std::vector<uint16_t> codes;
    uint32_t line = 0, page_line = 0;
    // Ends the current line by marking its last code, so a break takes no code of its own. With
    // lines_per_page 3, the third line end in a row becomes a page break even if a plain line
    // break was asked for. Both callers make sure that line is above 0, so codes.back() exists.
    auto line_break = [&](bool page) {
        page_line++;
        if (!page && page_line < layout.lines_per_page) {
            codes.back() |= layout.line_break_bits;
        } else {
            page_line = 0;
            codes.back() |= layout.page_break_bits;
        }
        line = 0;
    };
    auto emit = [&](uint16_t code) {
        if (codes.size() >= kMaxCodes) return (error = "Translated message exceeds native buffer limit", false);
        codes.push_back(code);
        return true;
    };
    for (size_t i = 0; i < cps.size(); i++) {
        const uint32_t c = cps[i];
        if (c == 32) {
            // Wrapping is decided at the space, by looking ahead at the length of the word after
            // it.
            const size_t word = word_length(cps, i + 1);
            if (word > layout.line_width) return (error = kWordTooLong, false);
            // Spaces at the start of a line are dropped, but one that ends the message there is an
            // error.
            if (line == 0) {
                if (i + 1 == cps.size()) return (error = kEndsEmpty, false);
                continue;
            }
            // The break replaces the space. At width 10 with 6 glyphs on the line, a word of 3
            // still fits (6 + 1 + 3 = 10), while one of 4 goes to the next line.
            if (line + 1 + word > layout.line_width) {
                line_break(false);
                continue;
            }
            if (!emit(layout.space_code | bits)) return false;
            line++;
        } else if (is_break(c)) {
            if (codes.empty() || line == 0) return (error = "Empty translated line/page", false);
            line_break(c == 12);
        } else {
            // Catches a word with no space before it to measure it, such as the first of the
            // message or one right after an explicit break.
            if (line >= layout.line_width) return (error = kWordTooLong, false);
            auto it = glyphs.find(c);
            if (it == glyphs.end()) {
                char u[16];
                std::snprintf(u, sizeof u, "U+%04X", c);
                return (error = std::string("Unsupported native glyph ") + u, false);
            }
            if (!emit(bits | it->second)) return false;
            line++;
        }
    }
    if (codes.empty() || line == 0) return (error = kEndsEmpty, false);
    // The message's last code closes its page as well, so it carries both sets of bits.
    codes.back() |= layout.end_bits | layout.page_break_bits;
    out = std::move(codes);
    return true;
}

}  // namespace PSXZorvekV4
