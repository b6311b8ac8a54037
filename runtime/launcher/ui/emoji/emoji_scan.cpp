// The emoji scanner: elements (keycaps, flag pairs, emoji-presentation characters with their
// variation selector, skin tone and tag run, text-presentation characters with U+FE0F) joined by
// U+200D into one sequence.
#include <algorithm>

#include "launcher_emoji.h"

namespace {

// Walks UTF-8 text and reports where the next emoji sequence starts and how many bytes it has.
// zorvek_emoji_scan moves from character to character: scan_element measures one emoji there by
// looking its first character up in the two range tables, whose bounds are inclusive, and adding
// the modifiers that may follow, and the scan then extends the match over joiners. Characters are
// read through utf8_decode, which uses at least one byte, so the walk moves forward on malformed
// text too. Element lengths are in bytes, 0 means no match, and no state is kept between calls.
struct Range {
    uint32_t lo, hi;
};

// Characters that are emoji by themselves (sorted).
const Range kPresentation[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Characters that are emoji only with U+FE0F after them (sorted).
const Range kTextPresentation[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

constexpr uint32_t kVs16 = 0xFE0F, kKeycap = 0x20E3, kZwj = 0x200D, kCancelTag = 0xE007F;

template <size_t N>
bool in(const Range (&table)[N], uint32_t c) {
    const Range *end = table + N;
    // The search finds the first range whose hi is not below c, so the ranges must stay sorted and
    // apart. For 0x23F1 in kPresentation that is 0x23F3..0x23F3, whose lo is above it, so the
    // answer is false.
    const Range *r = std::lower_bound(table, end, c, [](const Range &x, uint32_t v) { return x.hi < v; });
    return r != end && c >= r->lo;
}

bool regional(uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool skin_tone(uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool tag(uint32_t c) { return c >= 0xE0020 && c <= 0xE007E; }

// The character at s[at] (at < len) and its byte length.
uint32_t at(const char *s, size_t len, size_t pos, int *bytes) { return utf8_decode(s + pos, len - pos, bytes); }

// Bytes of the optional c at pos, 0 when absent.
size_t take(const char *s, size_t len, size_t pos, bool (*want)(uint32_t)) {
    if (pos >= len) return 0;
    int n = 0;
    return want(at(s, len, pos, &n)) ? (size_t)n : 0;
}

// A complete tag run at pos (tags ended by the cancel tag), else 0.
size_t tag_run(const char *s, size_t len, size_t pos) {
    size_t p = pos;
    int n = 0;
    size_t tags = 0;
    while (p < len) {
        const uint32_t c = at(s, len, p, &n);
        // A cancel tag with no tag before it counts for nothing, and text that ends before the
        // cancel tag gives 0, so an unfinished run stays outside the emoji.
        if (c == kCancelTag) return tags ? p + (size_t)n - pos : 0;
        if (!tag(c)) return 0;
        p += (size_t)n;
        ++tags;
    }
    return 0;
}

// The emoji element at pos, in bytes; 0 for none.
size_t scan_element(const char *s, size_t len, size_t pos) {
    if (pos >= len) return 0;
    int n = 0;
    const uint32_t c = at(s, len, pos, &n);
    size_t p = pos + (size_t)n;
    // A digit, # or * is an emoji only when the keycap mark follows, with or without the selector:
    // 1, U+FE0F, U+20E3 gives 1 + 3 + 3 = 7 bytes, while a plain 1 gives 0.
    if (c == '#' || c == '*' || (c >= '0' && c <= '9')) {
        p += take(s, len, p, [](uint32_t x) { return x == kVs16; });
        const size_t cap = take(s, len, p, [](uint32_t x) { return x == kKeycap; });
        return cap ? p + cap - pos : 0;
    }
    // Pairs are taken from the left: two indicators make one element of 8 bytes, a third starts
    // the next, and a lone one is an element of 4.
    if (regional(c)) return p + take(s, len, p, regional) - pos;
    if (in(kPresentation, c)) {
        p += take(s, len, p, [](uint32_t x) { return x == kVs16; });
        // The skin tones lie inside 0x1F300..0x1F64F themselves, so without this test a lone tone
        // would swallow a second one after it.
        if (!skin_tone(c)) p += take(s, len, p, skin_tone);
        p += tag_run(s, len, p);
        return p - pos;
    }
    if (in(kTextPresentation, c)) {
        // Only U+FE0F makes it an emoji; a skin tone may follow the selector.
        const size_t vs = take(s, len, p, [](uint32_t x) { return x == kVs16; });
        if (!vs) return 0;
        return p + vs + take(s, len, p + vs, skin_tone) - pos;
    }
    return 0;
}

}  // namespace

uint32_t utf8_decode(const char *text, size_t len, int *bytes) {
    const unsigned char *s = (const unsigned char *)text;
    const unsigned char b = s[0];
    int need = 0;
    uint32_t c = 0;
    if (b < 0x80) {
        *bytes = 1;
        return b;
    }
    if ((b & 0xE0) == 0xC0) need = 1, c = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) need = 2, c = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) need = 3, c = b & 0x07;
    // A stray continuation byte leaves need at 0, and a character cut off by the end of the text
    // needs more bytes than len; testing here keeps the loop below inside the text.
    if (need == 0 || (size_t)need + 1 > len) {
        *bytes = 1;
        return 0xFFFD;
    }
    for (int i = 1; i <= need; ++i) {
        // A failure uses up one byte, not need + 1, so a valid character that begins inside the
        // broken one is still found.
        if ((s[i] & 0xC0) != 0x80) {
            *bytes = 1;
            return 0xFFFD;
        }
        // Each following byte adds six bits: F0 9F 98 80 goes 0, 0x1F, 0x7D8, 0x1F600.
        c = (c << 6) | (s[i] & 0x3F);
    }
    *bytes = need + 1;
    return c;
}

int zorvek_emoji_scan(const char *text, size_t len, size_t start, size_t *out_offset, size_t *out_len) {
    if (!text || !out_offset || !out_len) return 0;
    size_t pos = start;
    while (pos < len) {
        size_t el = scan_element(text, len, pos);
        if (el) {
            size_t end = pos + el;
            int n = 0;
            // A joiner is added only together with an element after it: 4 + 3 + 4 bytes for two
            // four-byte emoji, while a trailing joiner stays outside the sequence.
            while (end < len && at(text, len, end, &n) == kZwj) {
                const size_t next = scan_element(text, len, end + (size_t)n);
                if (!next) break;
                end += (size_t)n + next;
            }
            *out_offset = pos;
            *out_len = end - pos;
            return 1;
        }
        int n = 0;
        at(text, len, pos, &n);
        pos += (size_t)n;
    }
    return 0;
}
