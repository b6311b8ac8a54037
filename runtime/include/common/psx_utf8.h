// UTF-8 checks for text that comes from outside (file contents, paths given by the caller), and
// the copy of a text into a fixed field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Length of the UTF-8 sequence at t[i] (1 to 4), or 0 when it is not one: stray continuation
// bytes, overlong forms, surrogates and code points above U+10FFFF are refused.
size_t psx_utf8_sequence_length(std::string_view t, size_t i);
// The same, with the sequence's code point in *code_point when it is one.
size_t psx_utf8_decode(std::string_view t, size_t i, uint32_t *code_point);

// True when the whole text is well-formed UTF-8.
bool psx_utf8_valid(std::string_view t);

// text into out: at most size - 1 bytes, cut before a character that would not fit whole, always
// NUL-terminated (nothing for a zero size). For texts a field may shorten (names, notes).
void psx_utf8_copy(char *out, size_t size, std::string_view text);
template <size_t N>
void psx_utf8_copy(char (&out)[N], std::string_view text) {
    psx_utf8_copy(out, N, text);
}
// One record's field into another's: a field without a NUL ends at its last byte.
template <size_t N, size_t M>
void psx_utf8_copy(char (&out)[N], const char (&field)[M]) {
    psx_utf8_copy(out, N, std::string_view(field, strnlen(field, M)));
}
