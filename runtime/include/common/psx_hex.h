// Lower-case hexadecimal text, as used for content hashes and digests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Writes 2*n lower-case digits and a terminator into out (out_size >= 2*n + 1).
// Returns 1, or 0 (out untouched) when out is too small.
int psx_hex_encode(const uint8_t *data, size_t n, char *out, size_t out_size);
std::string psx_hex_string(const uint8_t *data, size_t n);

// Parses exactly 2*n hex digits (either case) into out. Returns 1, or 0 on a bad digit or length.
int psx_hex_decode(const char *text, size_t text_len, uint8_t *out, size_t n);
