#include "psx_utf8.h"

#include <cstring>

size_t psx_utf8_decode(std::string_view t, size_t i, uint32_t *code_point) {
    const unsigned char c = (unsigned char)t[i];
    if (c < 0x80) {
        *code_point = c;
        return 1;
    }
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1Fu;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0Fu;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07u;
    else return 0;
    if (t.size() - i < n) return 0;
    for (size_t k = 1; k < n; k++) {
        const unsigned char b = (unsigned char)t[i + k];
        if ((b & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b & 0x3Fu);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *code_point = cp;
    return n;
}

size_t psx_utf8_sequence_length(std::string_view t, size_t i) {
    uint32_t cp;
    return psx_utf8_decode(t, i, &cp);
}

bool psx_utf8_valid(std::string_view t) {
    for (size_t i = 0; i < t.size();) {
        const size_t n = psx_utf8_sequence_length(t, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

void psx_utf8_copy(char *out, size_t size, std::string_view text) {
    if (!out || size == 0) return;
    size_t n = text.size();
    if (n >= size) {
        n = size - 1;
        while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;  // a character cut in two goes
    }
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}
