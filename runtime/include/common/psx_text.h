// Small text helpers of the file and settings code.
#pragma once
#include <string>

// The text without leading and trailing blanks (space, tab, line ends, vertical tab, form feed).
std::string trim_copy(const std::string &text);
// ASCII upper-casing, byte by byte.
std::string uppercase_ascii(std::string text);
// a equals b ignoring ASCII case (two nulls are equal, a null and a text are not).
bool lps_streq_ci(const char *a, const char *b);
