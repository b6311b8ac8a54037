/*
 * Converts bytes to lowercase hex, high digit first, and back, accepting either case when
 * decoding. The byte 0x2F becomes "2f".
 */
#include "psx_hex.h"

static const char k_digits[] = "0123456789abcdef";

// Needs two characters per byte plus the NUL, so 4 bytes take 9; with less room it returns 0 and
// writes nothing.
int psx_hex_encode(const uint8_t *data, size_t n, char *out, size_t out_size) {
    if (out_size < 2 * n + 1) return 0;
    for (size_t i = 0; i < n; i++) {
        out[2 * i] = k_digits[data[i] >> 4];
        out[2 * i + 1] = k_digits[data[i] & 15];
    }
    out[2 * n] = '\0';
    return 1;
}

std::string psx_hex_string(const uint8_t *data, size_t n) {
    std::string s(2 * n, '0');
    for (size_t i = 0; i < n; i++) {
        s[2 * i] = k_digits[data[i] >> 4];
        s[2 * i + 1] = k_digits[data[i] & 15];
    }
    return s;
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text must be exactly 2 * n characters. A bad digit returns 0 with the bytes before it
// already written to out.
int psx_hex_decode(const char *text, size_t text_len, uint8_t *out, size_t n) {
    if (text_len != 2 * n) return 0;
    for (size_t i = 0; i < n; i++) {
        int hi = hex_value(text[2 * i]), lo = hex_value(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return 0;
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return 1;
}
