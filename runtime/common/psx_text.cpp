/*
 * Trims and compares text by ASCII rules alone, so the locale has no effect and bytes above 127
 * stay as they are.
 */
#include "psx_text.h"

std::string trim_copy(const std::string &text) {
    const char *ws = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(ws);
    return text.substr(first, last - first + 1);
}

std::string uppercase_ascii(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return text;
}

namespace {
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }
}  // namespace

bool lps_streq_ci(const char *a, const char *b) {
    if (!a || !b) return a == b;
    for (; *a && *b; ++a, ++b)
        if (lower_ascii(*a) != lower_ascii(*b)) return false;
    // Equal only if both ended together: "ab" against "abc" compares NUL with 'c' and fails.
    return *a == *b;
}
