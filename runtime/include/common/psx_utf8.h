// UTF-8 checks for text that comes from outside (file contents, paths given by the caller).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

// Length of the UTF-8 sequence at t[i] (1 to 4), or 0 when it is not one: stray continuation
// bytes, overlong forms, surrogates and code points above U+10FFFF are refused.
size_t psx_utf8_sequence_length(std::string_view t, size_t i);
// The same, with the sequence's code point in *code_point when it is one.
size_t psx_utf8_decode(std::string_view t, size_t i, uint32_t *code_point);

// True when the whole text is well-formed UTF-8.
bool psx_utf8_valid(std::string_view t);
