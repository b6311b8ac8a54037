#include "debug_trace_rings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace {

const char *skip_space(const char *p) {
    while (*p && isspace((unsigned char)*p)) p++;
    return p;
}

// One number (no sign), or null.
const char *read_number(const char *p, uint32_t *out) {
    if (*p == '-' || *p == '+') return nullptr;
    errno = 0;
    char *end = nullptr;
    unsigned long v = strtoul(p, &end, 0);
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFul) return nullptr;
    *out = (uint32_t)v;
    return end;
}

}  // namespace

int psx_debug_parse_trace_ranges(const char *text, TraceRange *out, int max) {
    if (!text || !out || max < 0) return -1;
    const char *p = skip_space(text);
    if (!*p) return 0;
    int n = 0;
    for (;;) {
        uint32_t lo, hi;
        p = read_number(skip_space(p), &lo);
        if (!p) return -1;
        p = skip_space(p);
        if (*p != ',') return -1;
        p = read_number(skip_space(p + 1), &hi);
        if (!p) return -1;
        lo &= 0x1FFFFFFFu;
        hi &= 0x1FFFFFFFu;
        if (lo >= hi) return -1;
        if (n >= max) return -2;
        out[n++] = {lo, hi};
        p = skip_space(p);
        if (!*p) return n;
        if (*p != ';') return -1;
        p++;
        if (!*skip_space(p)) return -1;
    }
}
